/*
 * Turns a chat action into an ActionDescription, a label plus the kind, id, address and display
 * name of its subject, by visiting the action with one overload per alternative. The description
 * can then be turned into an action context stamped with this app's source id and name. A separate
 * check reports whether an action deletes something.
 */
#include "actions/action_description.h"

namespace chat::actions {

namespace {

// Each kind prefixes the subject address; the message kind also swaps the subject's display name
// for the word "Message".
constexpr std::string_view message_kind = "chat.message";
constexpr std::string_view channel_kind = "chat.channel";
constexpr std::string_view category_kind = "chat.category";
constexpr std::string_view call_kind = "chat.call";

// For example, ("Rename channel", channel_kind, "c_random") gives address "chat.channel:c_random"
// and name "c_random", while a message id gets the name "Message" instead.
ActionDescription description(std::string_view label, std::string_view kind, std::string_view id)
{
    ActionDescription out;
    out.label = label;
    out.subject_kind = kind;
    out.subject_id = id;
    out.subject_address = std::string(kind) + ":" + std::string(id);
    // The kind is compared by value, so any view equal to "chat.message" counts as a message, not
    // just this constant.
    out.subject_name = kind == message_kind ? std::string("Message") : std::string(id);
    return out;
}

// Picks the label for actions that toggle a state, so one overload covers both directions.
std::string_view pick(bool flag, std::string_view when_true, std::string_view when_false)
{
    return flag ? when_true : when_false;
}

// std::visit needs an overload here for every ChatAction alternative, or describe() fails to
// compile; adding an action means adding its case here.
struct Describer {
    ActionDescription operator()(const SendMessage& a) const
    {
        return description("Send message", message_kind, a.id);
    }
    ActionDescription operator()(const EditMessage& a) const
    {
        return description("Edit message", message_kind, a.id);
    }
    ActionDescription operator()(const DeleteMessage& a) const
    {
        return description("Delete message", message_kind, a.id);
    }
    ActionDescription operator()(const AddReaction& a) const
    {
        // Reactions, pins and agent work take the message from the msg field rather than id.
        return description("Add reaction", message_kind, a.msg);
    }
    ActionDescription operator()(const RemoveReaction& a) const
    {
        return description("Remove reaction", message_kind, a.msg);
    }
    ActionDescription operator()(const PinMessage& a) const
    {
        return description(pick(a.pinned, "Pin message", "Unpin message"), message_kind, a.msg);
    }
    ActionDescription operator()(const CreateChannel& a) const
    {
        return description("Create channel", channel_kind, a.id);
    }
    ActionDescription operator()(const CreateCategory& a) const
    {
        return description("Create category", category_kind, a.id);
    }
    ActionDescription operator()(const RenameCategory& a) const
    {
        return description("Rename category", category_kind, a.id);
    }
    ActionDescription operator()(const DeleteCategory& a) const
    {
        return description("Delete category", category_kind, a.id);
    }
    ActionDescription operator()(const SetCategoryCollapsed& a) const
    {
        return description(pick(a.collapsed, "Collapse category", "Expand category"), category_kind,
                           a.id);
    }
    ActionDescription operator()(const ReorderChannel& a) const
    {
        return description(pick(a.up, "Move channel up", "Move channel down"), channel_kind, a.id);
    }
    ActionDescription operator()(const RenameChannel& a) const
    {
        return description("Rename channel", channel_kind, a.id);
    }
    ActionDescription operator()(const DeleteChannel& a) const
    {
        return description("Delete channel", channel_kind, a.id);
    }
    ActionDescription operator()(const ArchiveChannel& a) const
    {
        return description(pick(a.archived, "Archive channel", "Unarchive channel"), channel_kind,
                           a.id);
    }
    ActionDescription operator()(const MarkRead& a) const
    {
        // Marking read names its subject by the channel field, under the channel kind.
        return description("Mark channel read", channel_kind, a.channel);
    }
    ActionDescription operator()(const SetAgentWork& a) const
    {
        return description("Update agent work", message_kind, a.msg);
    }
    ActionDescription operator()(const JoinCall& a) const
    {
        // Call actions have no call id of their own: the subject is the channel, so the address
        // reads "chat.call:" plus the channel id.
        return description("Join call", call_kind, a.channel);
    }
    ActionDescription operator()(const LeaveCall& a) const
    {
        return description("Leave call", call_kind, a.channel);
    }
    ActionDescription operator()(const SetCallState& a) const
    {
        return description("Update call state", call_kind, a.channel);
    }
    ActionDescription operator()(const SetScreenShare& a) const
    {
        return description(pick(a.sharing, "Start presenting", "Stop presenting"), call_kind,
                           a.channel);
    }
    ActionDescription operator()(const SetCallTicket& a) const
    {
        return description("Update call connection", call_kind, a.channel);
    }
};

} // namespace

ActionDescription describe(const ChatAction& action)
{
    return std::visit(Describer{}, action);
}

ruvo_actions::context::ActionContext action_context(const ActionDescription& description)
{
    // Only the label, address and name carry over; the subject kind and id are left behind.
    ruvo_actions::context::ActionContext context;
    context.app_id = action_source_id;
    context.app_name = action_source_name;
    context.label = description.label;
    context.subject_address = description.subject_address;
    context.subject_name = description.subject_name;
    return context;
}

// Only the three delete actions count; archiving, leaving a call or removing a reaction does not.
bool is_destructive(const ChatAction& action)
{
    return std::holds_alternative<DeleteMessage>(action) ||
           std::holds_alternative<DeleteCategory>(action) ||
           std::holds_alternative<DeleteChannel>(action);
}

} // namespace chat::actions
