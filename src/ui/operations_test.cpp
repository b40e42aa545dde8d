/*
 * Tests perform_operation against the demo chat in three areas: the order in which failures are
 * detected and that failures leave the view state unchanged, the one-at-a-time attachment import,
 * and the view state each navigation leaves behind. Most tests call disturb first so that every
 * field an operation resets holds a non-default value. They then compare ViewState::of snapshots
 * with expected values. Operations are encoded with the operation helper under the kind
 * perform_operation accepts.
 */
#include "actions/record_codec.h"
#include "attachments/test_support.h"
#include "doc/queries.h"
#include "doc/record_writers.h"
#include "ui/action_test_support.h"
#include "ui/operations.h"

#include <gtest/gtest.h>

namespace {

using namespace chat;
using ruvo_actions::action::EncodedAction;
using ruvo_actions::resource::OperationType;
using ui::OperationResult;
using ui::testing::DemoChat;
using ui::testing::ViewState;

EncodedAction operation(const actions::ChatOperation& op)
{
    return {"chat.operation", actions::to_json(op)};
}

// A view state with everything the operations reset set to something else.
void disturb(ui::ChatState& state)
{
    state.inbox_mode = true;
    state.selection.thread_open = "m_concept";
    state.jump_target = "m_open";
    state.jump_pending = true;
    state.selected_person = "u_hana";
    // OpenPerson keeps this offset and stick_to_latest as disturbed, which the OpenPerson test
    // relies on.
    state.scroll_offset = 120;
    state.stick_to_latest = false;
    state.thread_composer_focused = true;
}

// Returns the id of the first message in the channel whose parent is `parent`. When there is none,
// it records a test failure and returns an empty id.
std::string reply_in(const crdt::Document& doc, std::string_view channel, std::string_view parent)
{
    for (const auto& message : doc::load_messages(doc, channel))
        if (message.parent == parent)
            return message.id;
    ADD_FAILURE() << "no reply";
    return {};
}

// Each case name says which check must win when several would fail, and every case must leave the
// view exactly as disturb left it.
TEST(PerformOperation, FailuresComeInTheirOrderAndLeaveTheViewAlone)
{
    DemoChat chat;
    disturb(chat.state);
    const auto before = ViewState::of(chat.state);
    // The same incomplete payload is decoded directly, so the expected error is the decoder's own
    // message and no copied string is needed.
    const auto missing_field =
        actions::from_json<actions::ChatOperation>(R"({"OpenChannel":{"workspace":"ws_acme"}})");
    ASSERT_FALSE(missing_field);

    struct Case {
        const char* name;
        OperationType type;
        EncodedAction encoded;
        OperationResult expected;
    };
    const auto error = OperationResult::error;
    // A chat.action is not handled because the kind is checked before anything else. The
    // Background case decodes fine and is still not handled.
    const Case cases[] = {
        {"a chat action offered as an operation",
         OperationType::View,
         {"chat.action",
          actions::encode_chat_action(actions::DeleteMessage{"c_crit", "m_concept"})},
         OperationResult::not_handled()},
        {"missing field",
         OperationType::View,
         {"chat.operation", R"({"OpenChannel":{"workspace":"ws_acme"}})"},
         error(missing_field.error().message)},
        {"not JSON", OperationType::View, {"chat.operation", "{\"OpenPerson\":"}, error("")},
        {"a type the chat does not take", OperationType::Background,
         operation(actions::OpenChannel{"ws_acme", "c_general"}), OperationResult::not_handled()},
        {"import as View, type before path", OperationType::View,
         operation(actions::ImportAttachment{"c_general", ""}),
         error("attachment import requires an Effect operation")},
        {"import with an empty path, path before conversation", OperationType::Effect,
         operation(actions::ImportAttachment{"c_gone", ""}), error("attachment path is empty")},
        {"import into a missing conversation", OperationType::Effect,
         operation(actions::ImportAttachment{"c_gone", "/var/workspace/a.pdf"}),
         error("conversation no longer exists")},
        {"navigation as Effect, type before existence", OperationType::Effect,
         operation(actions::OpenChannel{"ws_acme", "c_gone"}),
         error("Chat navigation requires a View operation")},
        {"missing workspace", OperationType::View, operation(actions::OpenWorkspace{"ws_gone"}),
         error("workspace no longer exists")},
        {"channel of another workspace", OperationType::View,
         operation(actions::OpenChannel{"ws_acme", "c_kernel"}),
         error("conversation no longer exists")},
        {"category of another workspace", OperationType::View,
         operation(actions::OpenCategory{"ws_acme", "cat_ruvo_eng"}),
         error("category no longer exists")},
        {"reveal in a missing conversation, before the message", OperationType::View,
         operation(actions::RevealMessage{"ws_acme", "c_gone", "m_gone", std::nullopt}),
         error("conversation no longer exists")},
        {"reveal a message of another channel", OperationType::View,
         operation(actions::RevealMessage{"ws_acme", "c_general", "m_concept", std::nullopt}),
         error("message no longer exists")},
        {"missing person", OperationType::View, operation(actions::OpenPerson{"u_gone"}),
         error("person no longer exists")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = ui::perform_operation(chat.state, c.type, c.encoded);
        EXPECT_EQ(result.outcome, c.expected.outcome);
        if (std::string_view(c.name) == "not JSON")
            EXPECT_NE(result.message.find("line 1"), std::string::npos) << result.message;
        else
            EXPECT_EQ(result.message, c.expected.message);
        // A failed operation must not apply any part of its change.
        EXPECT_EQ(ViewState::of(chat.state), before);
    }
}

TEST(PerformOperation, ImportAttachmentStartsOneImportAtATime)
{
    DemoChat chat;
    // Both chats' importers use this runner, so jobs.size() counts the jobs started across the
    // whole test.
    attachments::testing::HeldJobs jobs;
    chat.state.attachments =
        attachments::AttachmentImport({.directory = "/", .runner = jobs.runner()});
    const auto import = operation(actions::ImportAttachment{"c_general", "/var/workspace/a.pdf"});
    EXPECT_EQ(ui::perform_operation(chat.state, OperationType::Effect, import),
              OperationResult::handled());
    EXPECT_TRUE(chat.state.attachments.import_pending());
    EXPECT_EQ(chat.state.attachments.status(), "Preparing attachment…");
    // A second import while the first is pending is refused and starts no new job.
    EXPECT_EQ(ui::perform_operation(chat.state, OperationType::Effect, import),
              OperationResult::error("attachment import was not accepted"));
    EXPECT_EQ(jobs.size(), 1u);

    DemoChat read_only;
    read_only.state.attachments =
        attachments::AttachmentImport({.directory = "/", .runner = jobs.runner()});
    // Without the ChangeWorkspace capability the import is refused and nothing is pending. The
    // count stays at the one job from the first chat.
    read_only.state.permissions.revoke(ruvo_ui::Capability::ChangeWorkspace);
    EXPECT_EQ(ui::perform_operation(read_only.state, OperationType::Effect, import),
              OperationResult::error("attachment import was not accepted"));
    EXPECT_FALSE(read_only.state.attachments.import_pending());
    EXPECT_EQ(jobs.size(), 1u);
}

// All four openings must leave the same reset view and differ only in the selection.
TEST(PerformOperation, OpeningResetsTheViewToAFreshConversation)
{
    DemoChat chat;
    struct Case {
        const char* name;
        actions::ChatOperation op;
        doc::Selection selection;
    };
    const Case cases[] = {
        {"workspace", actions::OpenWorkspace{"ws_ruvo"}, {"ws_ruvo", "ws_ruvo", "", std::nullopt}},
        {"channel",
         actions::OpenChannel{"ws_ruvo", "c_fssync"},
         {"ws_ruvo", "ws_ruvo", "c_fssync", std::nullopt}},
        {"voice channel",
         actions::OpenChannel{"ws_acme", "c_huddle"},
         {"ws_acme", "ws_acme", "c_huddle", std::nullopt}},
        {"category",
         actions::OpenCategory{"ws_ruvo", "cat_ruvo_eng"},
         {"ws_ruvo", "ws_ruvo", "c_kernel", std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        disturb(chat.state);
        ASSERT_EQ(ui::perform_operation(chat.state, OperationType::View, operation(c.op)),
                  OperationResult::handled());
        // These are the values reset_view writes: inbox off, no jump target and no pending jump,
        // no selected person, scroll 0, sticking to latest, composer unfocused. The final field
        // stays empty because no open operation sets the pane override.
        ui::testing::ViewState expected{c.selection, false, std::nullopt, false,       std::nullopt,
                                        0,           true,  false,        std::nullopt};
        EXPECT_EQ(ViewState::of(chat.state), expected);
    }
}

TEST(PerformOperation, OpenCategorySkipsArchivedConversations)
{
    DemoChat chat;
    // The lowest position that is not archived wins.
    ASSERT_TRUE(ui::dispatch(chat.state, actions::ArchiveChannel{"c_general", true}));
    ASSERT_EQ(ui::perform_operation(chat.state, OperationType::View,
                                    operation(actions::OpenCategory{"ws_acme", "cat_acme_main"})),
              OperationResult::handled());
    EXPECT_EQ(chat.state.selection.channel, "c_crit");

    // Everything archived: the workspace is selected and no conversation.
    chat.state.selection = {"ws_jam", "ws_jam", "c_ideas", std::nullopt};
    for (const char* channel : {"c_ideas", "c_music"})
        ASSERT_TRUE(ui::dispatch(chat.state, actions::ArchiveChannel{channel, true}));
    chat.state.selection = {"ws_acme", "ws_acme", "c_crit", std::nullopt};
    // Rebuilds the projection that OpenCategory reads, so both jam channels are seen as archived.
    ui::refresh_projection(chat.state);
    ASSERT_EQ(ui::perform_operation(chat.state, OperationType::View,
                                    operation(actions::OpenCategory{"ws_jam", "cat_jam_main"})),
              OperationResult::handled());
    EXPECT_EQ(chat.state.selection.workspace, "ws_jam");
    EXPECT_EQ(chat.state.selection.channel, "");
}

// Only a reveal with a parent may open the thread, focus the thread composer and force the details
// pane.
TEST(PerformOperation, RevealOpensTheThreadOnlyForAReply)
{
    DemoChat chat;
    const std::string reply = reply_in(chat.doc, "c_crit", "m_concept");
    struct Case {
        const char* name;
        actions::RevealMessage reveal;
        bool thread;
    };
    const Case cases[] = {
        {"top-level", {"ws_acme", "c_crit", "m_elin", std::nullopt}, false},
        {"reply", {"ws_acme", "c_crit", reply, "m_concept"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        disturb(chat.state);
        // The composer flag starts opposite to the expected value, so each case proves the value
        // is actually written.
        chat.state.thread_composer_focused = !c.thread;
        // Clearing the override lets the top-level case show that reveal leaves it alone.
        chat.state.details_pane.override_shown = std::nullopt;
        ASSERT_EQ(ui::perform_operation(chat.state, OperationType::View, operation(c.reveal)),
                  OperationResult::handled());
        ui::testing::ViewState expected{{"ws_acme", "ws_acme", "c_crit", c.reveal.parent},
                                        false,
                                        c.reveal.message,
                                        true,
                                        std::nullopt,
                                        0,
                                        false,
                                        c.thread,
                                        c.thread ? std::optional<bool>(true) : std::nullopt};
        EXPECT_EQ(ViewState::of(chat.state), expected);
    }
}

// u_zed gets one message in c_releases, u_quiet gets none, and u_hana is in the projection. Only
// u_zed should move the selection.
TEST(PerformOperation, OpenPersonMovesToTheirConversationOnlyWhenTheViewLacksThem)
{
    DemoChat chat;
    // A person who only wrote in another workspace, and one who wrote nowhere.
    doc::write_person(chat.doc, {"u_zed", "Zed", "Z", 1, false, doc::Presence::Online});
    doc::write_person(chat.doc, {"u_quiet", "Quiet", "Q", 2, false, doc::Presence::Online});
    chat.doc.commit();
    // The local user is switched to u_zed only so the message is authored by them, then switched
    // back.
    chat.state.me.id = "u_zed";
    ASSERT_TRUE(
        ui::dispatch(chat.state, actions::SendMessage{"c_releases", "m_zed", "u_zed", 1, "hi"}));
    chat.state.me.id = "u_me";
    chat.state.selection = {"ws_acme", "ws_acme", "c_crit", std::nullopt};
    ui::refresh_projection(chat.state);

    struct Case {
        const char* person;
        doc::Selection selection;
    };
    const Case cases[] = {
        {"u_hana", {"ws_acme", "ws_acme", "c_crit", std::nullopt}},
        {"u_quiet", {"ws_acme", "ws_acme", "c_crit", std::nullopt}},
        {"u_zed", {"ws_ruvo", "ws_ruvo", "c_releases", std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.person);
        // A thread is opened before each case, and every expected selection lacks it, so
        // OpenPerson must clear the thread even when the conversation stays.
        chat.state.selection = {"ws_acme", "ws_acme", "c_crit", "m_concept"};
        ui::refresh_projection(chat.state);
        disturb(chat.state);
        ASSERT_EQ(ui::perform_operation(chat.state, OperationType::View,
                                        operation(actions::OpenPerson{c.person})),
                  OperationResult::handled());
        // Scroll 120 and stick_to_latest false are the disturbed values that OpenPerson keeps. The
        // pane override ends forced shown.
        ui::testing::ViewState expected{c.selection, false, std::nullopt, false, c.person,
                                        120,         false, false,        true};
        EXPECT_EQ(ViewState::of(chat.state), expected);
    }
}

} // namespace
