#pragma once
// Runs an encoded action: finds the handler registered for its payload kind and lets it write
// the action into the document. UI thread (the document's owner).

#include "platform/actions/action_context.h"
#include "platform/actions/action_registry.h"
#include "platform/actions/encoded_action.h"
#include "platform/crdt/document.h"

#include <cstdint>
#include <expected>
#include <vector>

namespace ruvo_actions::executor {

// The replica a dispatch was prepared against: the heads it saw and the document's actor.
struct LocalTransport {
    std::vector<crdt::ChangeHash> heads;
    std::vector<std::uint8_t> actor;

    bool operator==(const LocalTransport&) const = default;
};

// The heads and actor of `doc` as they are now.
LocalTransport local_transport(const crdt::Document& doc);

// An unknown kind is an error naming the kind; otherwise the handler's answer.
std::expected<void, action::ActionError> dispatch_by(const ActionRegistry& registry,
                                                     const action::EncodedAction& encoded,
                                                     crdt::Document& doc);

// As dispatch_by, with the context handed to the handler. Refuses, before the handler runs, a
// dispatch prepared for another replica (another actor) or against heads the document has moved
// past since.
std::expected<void, action::ActionError>
dispatch_by_with_context(const ActionRegistry& registry, const action::EncodedAction& encoded,
                         crdt::Document& doc, const LocalTransport& transport,
                         const context::ActionContext& context);

} // namespace ruvo_actions::executor
