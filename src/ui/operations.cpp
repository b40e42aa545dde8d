/*
 * Decodes chat operations that arrive from outside the widget, checks their targets against the
 * projection and the document, and applies them to the view state. perform_operation screens the
 * encoded kind, the JSON payload and the operation type in that order, then visits the decoded
 * variant with Performer. Each Performer overload checks its target before writing anything, so a
 * failure returns one of the fixed messages and leaves the state as it was. The open overloads
 * share select and reset_view, while RevealMessage and OpenPerson set the fields themselves
 * because they keep or set values that reset_view would clear.
 */
#include "ui/operations.h"

#include "actions/chat_operation.h"
#include "actions/record_codec.h"
#include "doc/queries.h"
#include "ui/attachment_sharing.h"

#include <algorithm>

namespace chat::ui {

using ruvo_actions::resource::OperationType;

namespace {

constexpr std::string_view navigation_needs_view = "Chat navigation requires a View operation";
constexpr std::string_view import_needs_effect = "attachment import requires an Effect operation";
constexpr std::string_view empty_attachment_path = "attachment path is empty";
constexpr std::string_view conversation_missing = "conversation no longer exists";
constexpr std::string_view message_missing = "message no longer exists";
constexpr std::string_view person_missing = "person no longer exists";
constexpr std::string_view category_missing = "category no longer exists";
constexpr std::string_view workspace_missing = "workspace no longer exists";
constexpr std::string_view import_refused = "attachment import was not accepted";

// Whether `range` holds an element whose projection equals `value`.
template <typename Range, typename Value, typename Projection = std::identity>
bool contains(const Range& range, const Value& value, Projection projection = {})
{
    return std::ranges::find(range, value, projection) != std::ranges::end(range);
}

OperationResult fail(std::string_view message)
{
    return OperationResult::error(std::string(message));
}

// Looks up a channel by id in the last frame's projection and returns a pointer into its channel
// list, or null when the id is not there.
const doc::ChannelRecord* find_conversation(const ChatState& state, std::string_view channel)
{
    const auto& channels = state.projection().channels;
    auto it = std::ranges::find(channels, channel, &doc::ChannelRecord::id);
    return it == channels.end() ? nullptr : &*it;
}

// A channel that exists but belongs to another workspace counts as missing, so
// OpenChannel{"ws_acme", "c_kernel"} fails the same way an unknown id does.
const doc::ChannelRecord* find_conversation(const ChatState& state, std::string_view workspace,
                                            std::string_view channel)
{
    const auto* found = find_conversation(state, channel);
    return found && found->workspace == workspace ? found : nullptr;
}

bool workspace_exists(const ChatState& state, std::string_view workspace)
{
    return contains(state.projection().workspaces, workspace, &doc::WorkspaceRecord::id);
}

// With a document, any channel's messages are loaded from it. Without one, only the selected
// channel's messages are known (the projection holds them), and every other channel yields an
// empty list.
std::vector<doc::MessageRecord> messages_of(const ChatState& state, std::string_view channel)
{
    if (state.doc)
        return doc::load_messages(*state.doc, channel);
    if (state.selection.channel == channel)
        return state.projection().messages;
    return {};
}

// The shown workspace and the rail's highlighted workspace are both moved to the target.
void select(ChatState& state, std::string_view workspace, std::string_view channel)
{
    state.selection.workspace = workspace;
    state.selection.rail_workspace = workspace;
    state.selection.channel = channel;
}

// What opening a workspace, a conversation or a category leaves behind: the top of a fresh
// conversation, following new messages, with nothing revealed or open beside it.
void reset_view(ChatState& state)
{
    state.inbox_mode = false;
    state.selection.thread_open.reset();
    state.jump_target.reset();
    state.jump_pending = false;
    state.selected_person.reset();
    state.scroll_offset = 0;
    state.stick_to_latest = true;
    state.thread_composer_focused = false;
}

// A person is involved as the author, as the user of any mention, or as a user in any reaction
// group.
bool involves(const doc::MessageRecord& message, std::string_view person)
{
    if (message.author == person)
        return true;
    if (contains(message.mentions, person, &actions::Mention::user))
        return true;
    return std::ranges::any_of(message.reactions, [&](const doc::ReactionGroup& group) {
        return contains(group.users, person);
    });
}

// The first conversation, in the order the view lists them (workspaces, then their channels),
// with a message the person wrote, is mentioned in or reacted to.
const doc::ChannelRecord* first_conversation_involving(const ChatState& state,
                                                       std::string_view person)
{
    // The outer loop follows the projection's workspace order and the inner one filters all
    // channels by that workspace, so a channel whose workspace is missing from the projection is
    // never returned. Messages come through messages_of, so without a document only the selected
    // channel can match.
    const auto& projection = state.projection();
    for (const auto& workspace : projection.workspaces)
        for (const auto& channel : projection.channels)
            if (channel.workspace == workspace.id &&
                std::ranges::any_of(
                    messages_of(state, channel.id),
                    [&](const doc::MessageRecord& m) { return involves(m, person); }))
                return &channel;
    return nullptr;
}

// The document's people list is preferred because OpenPerson must accept people that the
// projection does not list.
bool person_exists(const ChatState& state, std::string_view person)
{
    if (state.doc)
        return contains(doc::list_people(*state.doc), person, &doc::PersonRecord::id);
    return contains(state.projection().people, person, &doc::PersonRecord::id);
}

// Has one overload per ChatOperation alternative, and std::visit calls the one matching the
// decoded variant. It holds a reference to the state it changes.
struct Performer {
    ChatState& state;

    OperationResult operator()(const actions::OpenWorkspace& open) const
    {
        if (!workspace_exists(state, open.workspace))
            return fail(workspace_missing);
        select(state, open.workspace, "");
        reset_view(state);
        return OperationResult::handled();
    }

    OperationResult operator()(const actions::OpenChannel& open) const
    {
        if (!find_conversation(state, open.workspace, open.channel))
            return fail(conversation_missing);
        select(state, open.workspace, open.channel);
        reset_view(state);
        return OperationResult::handled();
    }

    OperationResult operator()(const actions::OpenCategory& open) const
    {
        // The category must exist in the named workspace. The same id existing under another
        // workspace fails.
        const auto& categories = state.projection().categories;
        if (std::ranges::none_of(categories, [&](const doc::CategoryRecord& category) {
                return category.id == open.category && category.workspace == open.workspace;
            }))
            return fail(category_missing);
        // Picks the unarchived channel of the category with the lowest order. Because the
        // comparison is strict, a tie keeps the channel that comes first in the projection. When
        // no channel qualifies, the workspace is selected with an empty channel.
        const doc::ChannelRecord* first = nullptr;
        for (const auto& channel : state.projection().channels)
            if (channel.workspace == open.workspace && channel.category == open.category &&
                !channel.archived && (!first || channel.order < first->order))
                first = &channel;
        select(state, open.workspace, first ? std::string_view(first->id) : std::string_view());
        reset_view(state);
        return OperationResult::handled();
    }

    OperationResult operator()(const actions::RevealMessage& reveal) const
    {
        if (!find_conversation(state, reveal.workspace, reveal.channel))
            return fail(conversation_missing);
        if (!contains(messages_of(state, reveal.channel), reveal.message, &doc::MessageRecord::id))
            return fail(message_missing);
        // Unlike reset_view, this leaves a pending jump to the message and turns stick_to_latest
        // off, so the list moves to the message and does not follow new ones.
        select(state, reveal.workspace, reveal.channel);
        state.inbox_mode = false;
        state.selection.thread_open = reveal.parent;
        state.jump_target = reveal.message;
        state.jump_pending = true;
        state.selected_person.reset();
        state.scroll_offset = 0;
        state.stick_to_latest = false;
        // A reply opens its parent's thread, focuses the thread composer and forces the details
        // pane shown. A top-level message leaves the pane override as it was.
        const bool thread_open = reveal.parent.has_value();
        state.thread_composer_focused = thread_open;
        if (thread_open)
            state.details_pane.override_shown = true;
        return OperationResult::handled();
    }

    OperationResult operator()(const actions::OpenPerson& open) const
    {
        if (!person_exists(state, open.user))
            return fail(person_missing);
        // The selection moves only when the projection lacks the person, and then only if some
        // conversation involves them. Scroll offset and stick_to_latest are left untouched.
        if (!contains(state.projection().people, open.user, &doc::PersonRecord::id))
            if (const auto* channel = first_conversation_involving(state, open.user))
                select(state, channel->workspace, channel->id);
        state.inbox_mode = false;
        state.selection.thread_open.reset();
        state.jump_target.reset();
        state.jump_pending = false;
        state.selected_person = open.user;
        state.thread_composer_focused = false;
        state.details_pane.override_shown = true;
        return OperationResult::handled();
    }

    OperationResult operator()(const actions::ImportAttachment& import) const
    {
        // The path is checked before the conversation. The importer itself can then refuse: the
        // tests show it refusing while an import is pending and without the ChangeWorkspace
        // capability.
        if (import.path.empty())
            return fail(empty_attachment_path);
        if (!find_conversation(state, import.channel))
            return fail(conversation_missing);
        if (!start_attachment_import(state, import.channel, std::filesystem::path(import.path)))
            return fail(import_refused);
        return OperationResult::handled();
    }
};

} // namespace

// The kind is checked before decoding, so other actions pass through untouched. Decoding precedes
// the type check, so a malformed payload is an error even under a type the chat does not take.
OperationResult perform_operation(ChatState& state, OperationType type,
                                  const ruvo_actions::action::EncodedAction& encoded)
{
    if (encoded.kind != actions::chat_operation_kind)
        return OperationResult::not_handled();
    auto operation = actions::from_json<actions::ChatOperation>(encoded.json);
    if (!operation)
        return OperationResult::error(operation.error().message);
    // Types other than View and Effect belong to other hosts.
    if (type != OperationType::View && type != OperationType::Effect)
        return OperationResult::not_handled();

    // The type rule runs before any target check, so an import offered as View fails on its type
    // even when its path is empty.
    const bool import = std::holds_alternative<actions::ImportAttachment>(*operation);
    if (import && type != OperationType::Effect)
        return fail(import_needs_effect);
    if (!import && type != OperationType::View)
        return fail(navigation_needs_view);
    return std::visit(Performer{state}, *operation);
}

} // namespace chat::ui
