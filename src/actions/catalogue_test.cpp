/*
 * Checks the catalogue, the action descriptions, text trimming, the clock fallback and control
 * ids. The `built` helper invokes a spec, checks the payload kind and operation type, and decodes
 * the JSON back into the expected record, so each test compares whole records. `find` and `ids`
 * address specs by their id. Generated ids are not compared by value; `is_fresh_id` only checks
 * their prefix and shape. Cases run in tables under SCOPED_TRACE so a failure names its case.
 */
#include "actions/action_description.h"
#include "actions/catalogue.h"
#include "actions/control_ids.h"
#include "actions/record_codec.h"
#include "actions/text_rules.h"

#include <gtest/gtest.h>

namespace {

using namespace chat::actions;
using catalogue::ActionSpec;
using ruvo_actions::params::ActionArgs;
using ruvo_actions::resource::OperationType;

// Stores the text under "value", the key text_spec reads from.
ActionArgs value(std::string_view text)
{
    return ActionArgs{}.with_text("value", text);
}

// The record an action produces when invoked with `args`.
template <typename Record> Record built(const ActionSpec& spec, const ActionArgs& args = {})
{
    auto invocation = spec.invoke(args);
    // Chooses the decoding by whether the record belongs to ChatAction; a chat action must carry
    // no operation type. On a mismatch it records a failure and returns a default record so the
    // test goes on.
    if constexpr (std::is_constructible_v<ChatAction, Record>) {
        EXPECT_EQ(invocation.encoded.kind, "chat.action");
        EXPECT_EQ(invocation.operation_type, std::nullopt);
        auto action = from_json<ChatAction>(invocation.encoded.json);
        EXPECT_TRUE(action && std::holds_alternative<Record>(*action)) << invocation.encoded.json;
        return action && std::holds_alternative<Record>(*action) ? std::get<Record>(*action)
                                                                 : Record{};
    } else {
        EXPECT_EQ(invocation.encoded.kind, "chat.operation");
        auto operation = from_json<ChatOperation>(invocation.encoded.json);
        EXPECT_TRUE(operation && std::holds_alternative<Record>(*operation))
            << invocation.encoded.json;
        return operation && std::holds_alternative<Record>(*operation)
                   ? std::get<Record>(*operation)
                   : Record{};
    }
}

// A missing id adds a failure but still returns a reference, to a static placeholder, so callers
// can go on invoking it.
const ActionSpec& find(const std::vector<ActionSpec>& specs, std::string_view id)
{
    for (const auto& spec : specs)
        if (spec.id() == id)
            return spec;
    ADD_FAILURE() << "no action " << id;
    static const ActionSpec none = catalogue::chat_action_spec("none", "", DeleteMessage{});
    return none;
}

std::vector<std::string> ids(const std::vector<ActionSpec>& specs)
{
    std::vector<std::string> out;
    for (const auto& spec : specs)
        out.push_back(spec.id());
    return out;
}

// Accepts the prefix followed by exactly 32 lowercase hex digits with '4' at index 12 of the
// digits, e.g. "c_" plus 32 digits, 34 characters in all.
bool is_fresh_id(const std::string& id, std::string_view prefix)
{
    if (!id.starts_with(prefix) || id.size() != prefix.size() + 32)
        return false;
    auto hex = std::string_view(id).substr(prefix.size());
    return hex.find_first_not_of("0123456789abcdef") == std::string_view::npos && hex[12] == '4';
}

TEST(Catalogue, NewChannelTrimsItsNameFallsBackAndMakesAFreshId)
{
    const auto specs = catalogue::workspace_actions("ws_acme");
    const auto& spec = find(specs, "new-channel");
    ASSERT_TRUE(spec.parameter());
    EXPECT_EQ(spec.parameter()->label, "Name");
    EXPECT_EQ(spec.parameter()->placeholder, "channel name…");

    struct Case {
        const char* name;
        ActionArgs args;
        std::string expected;
    };
    // "no argument" uses empty args, relying on text_spec passing "" and trimmed_or falling back.
    const Case cases[] = {
        {"spaces around", value("  Design  "), "Design"},
        {"unicode spaces around", value("\u3000Design\u00A0\n"), "Design"},
        {"spaces only", value("   "), "new-channel"},
        {"no argument", {}, "new-channel"},
        {"inner spaces kept", value(" Design  Crit "), "Design  Crit"},
    };
    std::string previous_id;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto create = built<CreateChannel>(spec, c.args);
        EXPECT_EQ(create.name, c.expected);
        EXPECT_EQ(create.workspace, "ws_acme");
        EXPECT_EQ(create.category, "");
        EXPECT_EQ(create.kind, ChannelKind::Text);
        EXPECT_TRUE(is_fresh_id(create.id, "c_")) << create.id;
        // Successive invocations of the same spec must draw different ids.
        EXPECT_NE(create.id, previous_id);
        previous_id = create.id;
    }

    // An empty value gets the category fallback "New Category".
    auto category = built<CreateCategory>(find(specs, "new-category"), value(""));
    EXPECT_EQ(category.name, "New Category");
    EXPECT_TRUE(is_fresh_id(category.id, "cat_")) << category.id;
}

TEST(Catalogue, EachResourceOffersItsActionsInOrderAndOnlyTheOneOfEachPair)
{
    const catalogue::MessageFacts message{"ws_acme", "c_crit", "m_concept", std::nullopt, false};
    auto pinned = message;
    pinned.pinned = true;
    // Talking and deafened, not muted and not audio only, so the list must hold "mute", "undeafen"
    // and "audio-only".
    const catalogue::CallPresence in_call{true, false, true, false};
    struct Case {
        const char* name;
        std::vector<ActionSpec> specs;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"workspace", catalogue::workspace_actions("ws"), {"open", "new-channel", "new-category"}},
        {"channel",
         catalogue::channel_actions({"ws", "c", false, 0}, "u_me", {}),
         {"open", "post", "attach", "rename", "archive", "mark-read", "delete"}},
        {"archived channel",
         catalogue::channel_actions({"ws", "c", true, 0}, "u_me", {}),
         {"open", "post", "attach", "rename", "unarchive", "mark-read", "delete"}},
        {"category",
         catalogue::category_actions({"ws", "cat", false}),
         {"open", "rename", "collapse", "delete"}},
        {"collapsed category",
         catalogue::category_actions({"ws", "cat", true}),
         {"open", "rename", "expand", "delete"}},
        {"person", catalogue::person_actions("u_hana"), {"open"}},
        {"call, not in it",
         catalogue::call_actions({"ws", "c_huddle", std::nullopt}, "u_me"),
         {"open", "join"}},
        {"call, in it",
         catalogue::call_actions({"ws", "c_huddle", in_call}, "u_me"),
         {"open", "leave", "mute", "undeafen", "audio-only"}},
        {"message",
         catalogue::message_actions(message, "u_me"),
         {"open", "edit", "react", "pin", "delete"}},
        {"pinned message",
         catalogue::message_actions(pinned, "u_me"),
         {"open", "edit", "react", "unpin", "delete"}},
        {"reaction, not mine",
         catalogue::reaction_actions({message, "🔥", false}, "u_me"),
         {"open-message", "add"}},
        {"reaction, mine",
         catalogue::reaction_actions({message, "🔥", true}, "u_me"),
         {"open-message", "remove"}},
        {"attachment", catalogue::attachment_actions(message), {"open-message"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(c.specs), c.expected);
        // Among these lists only the "delete" specs are destructive, and each of them is.
        for (const auto& spec : c.specs)
            EXPECT_EQ(spec.is_destructive(), spec.id() == "delete") << spec.id();
    }
}

TEST(Catalogue, CallStateActionsFlipOneFlagAndKeepTheOthers)
{
    // Talking and muted: each case flips one flag while talking stays true, e.g. "unmute" sets
    // muted to false.
    const catalogue::CallPresence now{true, true, false, false};
    auto specs = catalogue::call_actions({"ws_acme", "c_huddle", now}, "u_me");
    struct Case {
        const char* id;
        SetCallState expected;
    };
    const Case cases[] = {
        {"unmute", {"c_huddle", "u_me", true, false, false, false}},
        {"deafen", {"c_huddle", "u_me", true, true, true, false}},
        {"audio-only", {"c_huddle", "u_me", true, true, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(built<SetCallState>(find(specs, c.id)), c.expected);
    }
    EXPECT_EQ(find(specs, "unmute").label(), "Unmute");
    EXPECT_EQ(built<OpenChannel>(find(specs, "open")), (OpenChannel{"ws_acme", "c_huddle"}));
    EXPECT_EQ(find(specs, "open").operation_type(), OperationType::View);
}

TEST(Catalogue, ChannelActionsBuildTheirRecords)
{
    const std::vector<MentionCandidate> people = {{"u_hana", "Hana Lowe", false}};
    auto specs = catalogue::channel_actions({"ws_acme", "c_general", false, 7}, "u_me", people);

    // unix_now with fallback 0 bounds the timestamp on both sides of the invocation.
    const auto before = unix_now(0);
    auto send = built<SendMessage>(find(specs, "post"), value("  hey @hana lowe  "));
    EXPECT_EQ(send.text, "  hey @hana lowe  ");
    EXPECT_EQ(send.channel, "c_general");
    EXPECT_EQ(send.author, "u_me");
    EXPECT_TRUE(is_fresh_id(send.id, "m_")) << send.id;
    EXPECT_GE(send.ts, before);
    EXPECT_LE(send.ts, unix_now(0));
    // 6 and 10 match the position of "@" in the untrimmed text and the length of "@hana lowe", so
    // the text must not be trimmed before mentions are extracted.
    EXPECT_EQ(send.mentions, (std::vector<Mention>{{"u_hana", 6, 10, false}}));
    EXPECT_FALSE(send.parent || send.attachment || send.reference);

    // Invoked directly because `built` reads only the record, not the operation type.
    auto attach = find(specs, "attach").invoke(value(" /var/workspace/a b.pdf\n"));
    EXPECT_EQ(attach.operation_type, OperationType::Effect);
    EXPECT_EQ(built<ImportAttachment>(find(specs, "attach"), value(" /var/workspace/a b.pdf\n")),
              (ImportAttachment{"c_general", "/var/workspace/a b.pdf"}));

    // With no argument rename produces an empty name; it has no fallback.
    EXPECT_EQ(built<RenameChannel>(find(specs, "rename")), (RenameChannel{"c_general", ""}));
    EXPECT_EQ(built<MarkRead>(find(specs, "mark-read")), (MarkRead{"c_general", "u_me", 7}));
    EXPECT_EQ(built<ArchiveChannel>(find(specs, "archive")), (ArchiveChannel{"c_general", true}));
    EXPECT_EQ(built<OpenChannel>(find(specs, "open")), (OpenChannel{"ws_acme", "c_general"}));
    EXPECT_EQ(find(specs, "open").operation_type(), OperationType::View);
}

TEST(Catalogue, MessageAndReactionActionsRevealWithTheThreadParent)
{
    // A pinned reply, so "unpin" is offered and the reveal carries the parent.
    const catalogue::MessageFacts reply{"ws_acme", "c_crit", "m_reply", "m_concept", true};
    auto specs = catalogue::message_actions(reply, "u_me");
    EXPECT_EQ(built<RevealMessage>(find(specs, "open")),
              (RevealMessage{"ws_acme", "c_crit", "m_reply", "m_concept"}));
    auto edit = built<EditMessage>(find(specs, "edit"), value(" new text "));
    EXPECT_EQ(edit.text, " new text ");
    EXPECT_GT(edit.ts, 0);
    EXPECT_EQ(built<AddReaction>(find(specs, "react"), value(" 👍 ")),
              (AddReaction{"c_crit", "m_reply", "👍", "u_me"}));
    EXPECT_EQ(built<PinMessage>(find(specs, "unpin")), (PinMessage{"c_crit", "m_reply", false}));
    EXPECT_EQ(built<DeleteMessage>(find(specs, "delete")), (DeleteMessage{"c_crit", "m_reply"}));

    auto mine = catalogue::reaction_actions({reply, "🔥", true}, "u_me");
    EXPECT_EQ(built<RemoveReaction>(find(mine, "remove")),
              (RemoveReaction{"c_crit", "m_reply", "🔥", "u_me"}));
    auto shared =
        catalogue::attachment_actions({"ws_acme", "c_crit", "m_top", std::nullopt, false});
    EXPECT_EQ(find(shared, "open-message").label(), "Reveal shared message");
    EXPECT_EQ(built<RevealMessage>(find(shared, "open-message")),
              (RevealMessage{"ws_acme", "c_crit", "m_top", std::nullopt}));
}

TEST(Catalogue, DeleteAnywhereInABuiltSubtreeIsDestructive)
{
    // A "delete" whose record is not one of the delete alternatives is marked only by the sweep.
    auto odd = catalogue::chat_action_spec("delete", "Delete", ArchiveChannel{"c", true});
    // The record is not a delete alternative, so chat_action_spec leaves it unmarked.
    EXPECT_FALSE(odd.is_destructive());
    catalogue::Resource channel{"chat.channel:c", "chat.channel", "# c", {odd}, {}};
    catalogue::Resource root{"chat.workspace:w", "chat.workspace", "W", {}, {}};
    root = std::move(root).with_child(channel);
    // The sweep reaches the child's "delete" through the tree built with with_child.
    catalogue::mark_deletes_destructive(root);
    EXPECT_TRUE(root.children[0].action("delete")->is_destructive());
}

TEST(Describe, EachAlternativeHasItsLabelAndSubject)
{
    struct Case {
        ChatAction action;
        std::string label;
        std::string address;
        std::string name;
    };
    const Case cases[] = {
        {SendMessage{"c_general", "m_1"}, "Send message", "chat.message:m_1", "Message"},
        {PinMessage{"c_general", "m_1", false}, "Unpin message", "chat.message:m_1", "Message"},
        {AddReaction{"c_general", "m_2", "👍", "u_me"}, "Add reaction", "chat.message:m_2",
         "Message"},
        {ArchiveChannel{"c_x", false}, "Unarchive channel", "chat.channel:c_x", "c_x"},
        {ArchiveChannel{"c_x", true}, "Archive channel", "chat.channel:c_x", "c_x"},
        {SetCategoryCollapsed{"cat_1", true}, "Collapse category", "chat.category:cat_1", "cat_1"},
        {ReorderChannel{"c_x", false}, "Move channel down", "chat.channel:c_x", "c_x"},
        {MarkRead{"c_x", "u_me", 3}, "Mark channel read", "chat.channel:c_x", "c_x"},
        {SetAgentWork{"c_x", "m_3"}, "Update agent work", "chat.message:m_3", "Message"},
        {SetScreenShare{"c_v", "u_me", false}, "Stop presenting", "chat.call:c_v", "c_v"},
        {SetCallTicket{"c_v", "u_me", "t"}, "Update call connection", "chat.call:c_v", "c_v"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto described = describe(c.action);
        EXPECT_EQ(described.label, c.label);
        EXPECT_EQ(described.subject_address, c.address);
        EXPECT_EQ(described.subject_name, c.name);
        auto context = action_context(described);
        // 13 is the length of action_source_id, "org.ruvo.chat".
        EXPECT_EQ(context.app_id.size(), 13u);
        EXPECT_EQ(context.app_name, "Chat");
        EXPECT_EQ(context.subject_address, c.address);
    }
    EXPECT_TRUE(is_destructive(DeleteCategory{"cat_1"}));
    EXPECT_FALSE(is_destructive(ArchiveChannel{"c_x", true}));
}

TEST(TextRules, TrimAndClockFallback)
{
    // Unicode white space such as an em space and NEL is trimmed; the invalid bytes "\xff" on the
    // next line stop trimming at both ends.
    EXPECT_EQ(trim("\u2003\t a b \u0085"), "a b");
    EXPECT_EQ(trim("\xff a \xff"), "\xff a \xff");
    EXPECT_EQ(trim(" \u200B "), "\u200B"); // a zero-width space is not white space
    // A time before the epoch yields the fallback 42; five seconds after it yields 5.
    EXPECT_EQ(unix_seconds(std::chrono::system_clock::time_point{} - std::chrono::seconds(5), 42),
              42);
    EXPECT_EQ(unix_seconds(std::chrono::system_clock::time_point{} + std::chrono::seconds(5), 42),
              5);
}

TEST(ControlIds, ParameterisedIdsAndOtherControls)
{
    EXPECT_EQ(control_ids::add_channel("ws_acme", "cat_acme_main"),
              "chat.add-channel:ws_acme:cat_acme_main");
    EXPECT_EQ(control_ids::reaction("m_concept", "🔥"), "chat.reaction:m_concept:🔥");
    EXPECT_EQ(control_ids::voice_channel("c_huddle"), "chat.voice-channel:c_huddle");
    EXPECT_EQ(control_ids::control("Dismiss"), "chat.control:Dismiss");
    // Arguments are quoted and escaped: a quote, a backslash and a newline each become a backslash
    // sequence.
    EXPECT_EQ(control_ids::control("MessageMenu", "m_\"a\\b\n"),
              "chat.control:MessageMenu(\"m_\\\"a\\\\b\\n\")");
    EXPECT_EQ(control_ids::quoted(std::string_view("\x01\x7f", 2)), "\"\\u{1}\\u{7f}\"");
}

} // namespace
