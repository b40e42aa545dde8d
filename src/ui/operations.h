#pragma once
// The root widget's operation entry: navigation requests and attachment imports that reach the
// chat from outside the widget (command search, assistive technology, agents) as encoded
// ChatOperations. Operations change only the view state, never the document. UI thread.

#include "platform/actions/encoded_action.h"
#include "platform/actions/resource.h"
#include "ui/chat_state.h"

#include <string>

namespace chat::ui {

enum class OperationOutcome : std::uint8_t {
    Handled,
    // Not a chat operation, or offered under a type the chat does not take; the framework may
    // offer it elsewhere.
    NotHandled,
    Error,
};

struct OperationResult {
    OperationOutcome outcome = OperationOutcome::Handled;
    std::string message; // the short error text of an Error

    static OperationResult handled() { return {OperationOutcome::Handled, {}}; }
    static OperationResult not_handled() { return {OperationOutcome::NotHandled, {}}; }
    static OperationResult error(std::string message)
    {
        return {OperationOutcome::Error, std::move(message)};
    }

    bool operator==(const OperationResult&) const = default;
};

// Performs `encoded` when it is a "chat.operation". Navigation needs a View operation,
// ImportAttachment an Effect one. The targets are checked against what the view knows (the
// projection of the last frame, and the document for messages and people); a failed check
// returns its error text and leaves the view state as it was. A payload that does not decode
// returns the decoder's message.
OperationResult perform_operation(ChatState& state, ruvo_actions::resource::OperationType type,
                                  const ruvo_actions::action::EncodedAction& encoded);

} // namespace chat::ui
