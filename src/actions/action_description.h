#pragma once
// How a ChatAction presents itself when it is dispatched: a label and the resource it touches.
// It becomes the dispatch's action context. Pure; any thread.

#include "actions/chat_action.h"
#include "platform/actions/action_context.h"

#include <string>
#include <string_view>

namespace chat::actions {

// The reverse-domain identifier under which chat actions act (not the application's id).
inline constexpr std::string_view action_source_id = "org.ruvo.chat";
inline constexpr std::string_view action_source_name = "Chat";

struct ActionDescription {
    std::string label;           // "Delete message"
    std::string subject_kind;    // "chat.message"
    std::string subject_id;      // "m_concept"
    std::string subject_address; // "chat.message:m_concept"
    std::string subject_name;    // "Message" for messages, else the subject id

    bool operator==(const ActionDescription&) const = default;
};

ActionDescription describe(const ChatAction& action);

// The description as the context of a dispatch by the chat application.
ruvo_actions::context::ActionContext action_context(const ActionDescription& description);

// Whether the action removes something for good (the three delete alternatives).
bool is_destructive(const ChatAction& action);

} // namespace chat::actions
