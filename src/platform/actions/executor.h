#pragma once
// Runs an encoded action: finds the handler registered for its payload kind and lets it write
// the action into the document. UI thread (the document's owner).

#include <expected>

#include "platform/actions/action_registry.h"
#include "platform/actions/encoded_action.h"

namespace ruvo_actions::executor {

// An unknown kind is an error naming the kind; otherwise the handler's answer.
std::expected<void, action::ActionError> dispatch_by(const ActionRegistry& registry,
                                                     const action::EncodedAction& encoded,
                                                     crdt::Document& doc);

} // namespace ruvo_actions::executor
