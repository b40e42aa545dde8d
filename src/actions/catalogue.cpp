/*
 * Builds the action lists the chat offers on workspaces, channels, categories, people, calls,
 * messages, reactions and attachments, from small fact records rather than the document. Each spec
 * carries an encoded payload: chat actions go out untyped under the chat action kind, while
 * operations are wrapped with an explicit View or Effect type under the chat operation kind. Text
 * actions capture copies of the facts they need and build their record only when the framework
 * invokes them with the collected text, so ids and timestamps are drawn at invocation, not when
 * the list is built. Which member of each toggle pair appears depends on the current fact, such as
 * archived or pinned.
 */
#include "actions/catalogue.h"

#include "actions/action_description.h"
#include "actions/record_codec.h"
#include "actions/text_rules.h"
#include "platform/actions/action_args.h"

namespace chat::actions::catalogue {

using ruvo_actions::action::EncodedAction;
using ruvo_actions::resource::enforce_operation_type;
using ruvo_actions::resource::Invocation;
using ruvo_actions::resource::OperationType;

namespace {

// Untyped, so the invocation carries no operation type; the tests expect it to be empty for every
// chat action.
Invocation encoded_action(const ChatAction& action)
{
    return ruvo_actions::resource::untyped(
        EncodedAction{std::string(chat_action_kind), encode_chat_action(action)});
}

// Tags the JSON-encoded operation with `type`; operation_spec always passes View, and only
// "attach" passes Effect.
Invocation encoded_operation(const ChatOperation& operation, OperationType type)
{
    return enforce_operation_type(
        EncodedAction{std::string(chat_operation_kind), to_json(operation)}, chat_operation_kind,
        type);
}

std::string trimmed(std::string_view text)
{
    return std::string(trim(text));
}

// Falls back when the trimmed text is empty, e.g. "   " gives "new-channel", while " Design  Crit
// " keeps its inner spaces as "Design  Crit".
std::string trimmed_or(std::string_view text, std::string_view fallback)
{
    auto name = trim(text);
    return std::string(name.empty() ? fallback : name);
}

// Keeps the thread parent, so revealing a reply can open it under its parent message.
RevealMessage reveal(const MessageFacts& message)
{
    return RevealMessage{message.workspace, message.channel, message.id, message.parent};
}

} // namespace

// Destructiveness comes from the record, not the id: a "delete" spec holding a non-delete record
// stays unmarked until mark_deletes_destructive sweeps the tree.
ActionSpec chat_action_spec(std::string id, std::string label, const ChatAction& action)
{
    auto spec = ActionSpec::with_payload(std::move(id), std::move(label), encoded_action(action));
    return is_destructive(action) ? std::move(spec).destructive() : spec;
}

ActionSpec operation_spec(std::string id, std::string label, const ChatOperation& operation)
{
    return ActionSpec::with_payload(std::move(id), std::move(label),
                                    encoded_operation(operation, OperationType::View));
}

// The builder runs on each invocation; a missing "value" argument reaches it as the empty string,
// which trimmed_or then replaces with its fallback.
ActionSpec text_spec(std::string id, std::string label, TextParameter parameter,
                     std::function<Invocation(std::string_view)> build)
{
    return ActionSpec::with_text_parameter(
        std::move(id), std::move(label), std::move(parameter),
        [build = std::move(build)](const ruvo_actions::params::ActionArgs& args) {
            return build(args.text(ruvo_actions::params::value_key).value_or(""));
        });
}

void mark_deletes_destructive(Resource& root)
{
    ruvo_actions::resource::mark_destructive_in_subtree(root, "delete");
}

// Mentions are found in the untrimmed text that is sent, so their positions refer to the stored
// text; each call draws a new message id.
SendMessage build_send_message(std::string_view channel, std::string_view author,
                               std::string_view text, const std::vector<MentionCandidate>& people,
                               std::int64_t ts)
{
    SendMessage send;
    send.channel = channel;
    send.id = new_id(message_id_prefix);
    send.author = author;
    send.ts = ts;
    send.text = text;
    send.mentions = extract_mentions(text, people);
    return send;
}

std::vector<ActionSpec> workspace_actions(std::string_view workspace)
{
    // Copied because the lambdas below outlive the caller's string_view.
    const std::string ws(workspace);
    return {
        operation_spec("open", "Open workspace", OpenWorkspace{ws}),
        text_spec("new-channel", "New channel", {"Name", "channel name…"},
                  [ws](std::string_view text) {
                      // The empty category places the new channel in no category; each invocation
                      // makes a fresh channel id.
                      return encoded_action(CreateChannel{ws, "", new_id(channel_id_prefix),
                                                          trimmed_or(text, "new-channel"),
                                                          ChannelKind::Text});
                  }),
        text_spec("new-category", "New category", {"Name", "category name…"},
                  [ws](std::string_view text) {
                      return encoded_action(CreateCategory{ws, new_id(category_id_prefix),
                                                           trimmed_or(text, "New Category")});
                  }),
    };
}

std::vector<ActionSpec> channel_actions(const ChannelFacts& channel, std::string_view me,
                                        std::vector<MentionCandidate> people)
{
    // Copies are captured by the builders, which run after `channel` may be gone; `people` is
    // moved in for the same reason.
    const std::string id = channel.id;
    const std::string author(me);
    std::vector<ActionSpec> specs;
    specs.push_back(
        operation_spec("open", "Open conversation", OpenChannel{channel.workspace, id}));
    specs.push_back(text_spec("post", "Post message", {"Message", "type a message…"},
                              [id, author, people = std::move(people)](std::string_view text) {
                                  // The timestamp is read when the message is posted, not when the
                                  // list is built.
                                  return encoded_action(
                                      build_send_message(id, author, text, people,
                                                         unix_now(catalogue_clock_fallback)));
                              }));
    specs.push_back(text_spec(
        "attach", "Attach file", {"File path", "/var/workspace/report.pdf"},
        [id](std::string_view text) {
            // An Effect operation, unlike the View operations of the "open" specs.
            return encoded_operation(ImportAttachment{id, trimmed(text)}, OperationType::Effect);
        }));
    specs.push_back(text_spec("rename", "Rename channel", {"Name", "channel name…"},
                              [id](std::string_view text) {
                                  // Plain trim without fallback: invoking with no argument yields
                                  // an empty name.
                                  return encoded_action(RenameChannel{id, trimmed(text)});
                              }));
    // Offers only the action that changes the current state: an archived channel gets "unarchive"
    // with false.
    if (channel.archived)
        specs.push_back(
            chat_action_spec("unarchive", "Unarchive channel", ArchiveChannel{id, false}));
    else
        specs.push_back(chat_action_spec("archive", "Archive channel", ArchiveChannel{id, true}));
    // The count is the one known when the list was built; a message arriving later is not covered.
    specs.push_back(chat_action_spec("mark-read", "Mark as read",
                                     MarkRead{id, author, channel.top_level_messages}));
    specs.push_back(chat_action_spec("delete", "Delete channel", DeleteChannel{id}));
    return specs;
}

std::vector<ActionSpec> category_actions(const CategoryFacts& category)
{
    const std::string id = category.id;
    std::vector<ActionSpec> specs;
    specs.push_back(operation_spec("open", "Open category", OpenCategory{category.workspace, id}));
    specs.push_back(text_spec("rename", "Rename category", {"Name", "category name…"},
                              [id](std::string_view text) {
                                  return encoded_action(RenameCategory{id, trimmed(text)});
                              }));
    // Same single-of-pair rule as archiving: collapsed gives "expand" with false.
    if (category.collapsed)
        specs.push_back(
            chat_action_spec("expand", "Expand category", SetCategoryCollapsed{id, false}));
    else
        specs.push_back(
            chat_action_spec("collapse", "Collapse category", SetCategoryCollapsed{id, true}));
    specs.push_back(chat_action_spec("delete", "Delete category", DeleteCategory{id}));
    return specs;
}

std::vector<ActionSpec> person_actions(std::string_view person)
{
    return {operation_spec("open", "Open person", OpenPerson{std::string(person)})};
}

std::vector<ActionSpec> call_actions(const CallFacts& call, std::string_view me)
{
    const std::string user(me);
    std::vector<ActionSpec> specs;
    specs.push_back(operation_spec("open", "Open call conversation",
                                   OpenChannel{call.workspace, call.channel}));
    // Outside the call only "open" and "join" are offered.
    if (!call.me) {
        specs.push_back(chat_action_spec("join", "Join call", JoinCall{call.channel, user}));
        return specs;
    }
    const CallPresence& now = *call.me;
    // Keeps the current talking flag and takes the three toggles as given, so each spec flips
    // exactly one. E.g. muted=true, deafened=false gives "unmute" with muted=false,
    // deafened=false. Captures by reference, which is sound only because it is called right here.
    auto state = [&](bool muted, bool deafened, bool audio_only) {
        return SetCallState{call.channel, user, now.talking, muted, deafened, audio_only};
    };
    specs.push_back(chat_action_spec("leave", "Leave call", LeaveCall{call.channel, user}));
    specs.push_back(chat_action_spec(now.muted ? "unmute" : "mute", now.muted ? "Unmute" : "Mute",
                                     state(!now.muted, now.deafened, now.audio_only)));
    specs.push_back(chat_action_spec(now.deafened ? "undeafen" : "deafen",
                                     now.deafened ? "Undeafen" : "Deafen",
                                     state(now.muted, !now.deafened, now.audio_only)));
    specs.push_back(chat_action_spec(now.audio_only ? "enable-camera" : "audio-only",
                                     now.audio_only ? "Enable camera" : "Audio only",
                                     state(now.muted, now.deafened, !now.audio_only)));
    return specs;
}

std::vector<ActionSpec> message_actions(const MessageFacts& message, std::string_view me)
{
    const std::string channel = message.channel;
    const std::string id = message.id;
    const std::string user(me);
    std::vector<ActionSpec> specs;
    specs.push_back(operation_spec("open", "Reveal message", reveal(message)));
    specs.push_back(text_spec(
        "edit", "Edit message", {"Message", "new text…"}, [channel, id](std::string_view text) {
            return encoded_action(
                EditMessage{channel, id, std::string(text), unix_now(catalogue_clock_fallback)});
        }));
    specs.push_back(text_spec(
        "react", "Add reaction", {"Emoji", "👍"}, [channel, id, user](std::string_view text) {
            // Trimmed, so " 👍 " reacts with "👍"; the reaction is attributed to the local user.
            return encoded_action(AddReaction{channel, id, trimmed(text), user});
        }));
    if (message.pinned)
        specs.push_back(chat_action_spec("unpin", "Unpin message", PinMessage{channel, id, false}));
    else
        specs.push_back(chat_action_spec("pin", "Pin message", PinMessage{channel, id, true}));
    specs.push_back(chat_action_spec("delete", "Delete message", DeleteMessage{channel, id}));
    return specs;
}

std::vector<ActionSpec> reaction_actions(const ReactionFacts& reaction, std::string_view me)
{
    const auto& message = reaction.message;
    const std::string user(me);
    std::vector<ActionSpec> specs;
    specs.push_back(operation_spec("open-message", "Reveal message", reveal(message)));
    // The same emoji is removed when the local person already used it, otherwise added.
    if (reaction.mine)
        specs.push_back(
            chat_action_spec("remove", "Remove my reaction",
                             RemoveReaction{message.channel, message.id, reaction.emoji, user}));
    else
        specs.push_back(
            chat_action_spec("add", "Add my reaction",
                             AddReaction{message.channel, message.id, reaction.emoji, user}));
    return specs;
}

// Only reveals the message that carries the attachment; no operation acts on the file itself.
std::vector<ActionSpec> attachment_actions(const MessageFacts& message)
{
    return {operation_spec("open-message", "Reveal shared message", reveal(message))};
}

} // namespace chat::actions::catalogue
