#include "app/chat_app.h"
#include "attachments/test_support.h"
#include "doc/queries.h"
#include "doc/schema.h"
#include "platform/util/random.h"
#include "ui/attachment_sharing.h"
#include "ui/dispatch.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace chat::app {
namespace {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path = fs::temp_directory_path() / ("chat-app-test-" + util::uuid_v4_hex());
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

std::unique_ptr<ChatApp> running_app(const TempDir& data)
{
    return ChatApp::create_runtime(identity::xdg::fixed_environment({
        {"RUVO_CHAT_DATA", data.path.string()},
        {"USER", "ada.lovelace"},
    }));
}

const doc::ChannelRecord* find_channel(const ChatApp& app, std::string_view id)
{
    for (const auto& c : app.state().projection().channels) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

TEST(ChatApp, AFreshRunningAppShowsMyWorkspaceWithGeneralSelected)
{
    TempDir data;
    auto app = running_app(data);
    EXPECT_TRUE(app->live());
    EXPECT_EQ(app->state().selection.workspace, "");
    EXPECT_FALSE(app->state().selection.thread_open);

    crdt::Document doc;
    app->sync(doc);
    const auto& state = app->state();
    ASSERT_EQ(state.projection().workspaces.size(), 1u);
    EXPECT_EQ(state.projection().workspaces[0].name, "My Workspace");
    EXPECT_EQ(state.selection.workspace, state.projection().workspaces[0].id);
    EXPECT_EQ(state.selection.rail_workspace, state.selection.workspace);
    const auto* channel = find_channel(*app, state.selection.channel);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->name, "general");

    // The local person is the one the peer-id file names, and it is written into the document.
    std::ifstream peer_id(data.path / "peer-id");
    std::string id;
    std::getline(peer_id, id);
    EXPECT_EQ(state.me.id, id);
    EXPECT_EQ(app->identity().display_name, "Ada Lovelace");
    bool listed = false;
    for (const auto& p : doc::list_people(doc))
        listed = listed || (p.id == id && p.name == "Ada Lovelace");
    EXPECT_TRUE(listed);

    // A second frame on the unchanged document writes nothing.
    doc.commit();
    auto version = doc.version();
    app->sync(doc);
    EXPECT_EQ(doc.version(), version);
}

TEST(ChatApp, TheBaseStateShowsTheDemoWithTheConceptThreadOpen)
{
    ChatApp app;
    EXPECT_FALSE(app.live());
    crdt::Document doc;
    app.sync(doc);
    const auto& state = app.state();
    EXPECT_EQ(state.selection.workspace, "ws_acme");
    EXPECT_EQ(state.selection.channel, "c_crit");
    EXPECT_EQ(state.selection.thread_open, "m_concept");
    EXPECT_EQ(state.me.id, "u_me");
    EXPECT_FALSE(state.projection().messages.empty());
}

TEST(ChatApp, DeletingTheOpenThreadsRootClosesTheThreadOnTheNextFrame)
{
    ChatApp app;
    crdt::Document doc;
    app.sync(doc);
    app.state().thread_composer_focused = true;
    ASSERT_TRUE(ui::dispatch(app.state(), actions::DeleteMessage{"c_crit", "m_concept"}));
    app.sync(doc);
    EXPECT_FALSE(app.state().selection.thread_open);
    EXPECT_FALSE(app.state().thread_composer_focused);
}

TEST(ChatApp, ReadTrackingFollowsOnlyWhileTheListSticksToTheLatestMessage)
{
    ChatApp app;
    crdt::Document doc;
    app.sync(doc);
    auto top_level = doc::top_level_count(doc, "c_crit");
    EXPECT_EQ(doc::read_count(doc, "u_me", "c_crit"), top_level);
    EXPECT_EQ(find_channel(app, "c_crit")->unread, 0u);

    app.state().stick_to_latest = false;
    actions::SendMessage send{
        .channel = "c_crit", .id = "m_new", .author = "u_ana", .ts = 1'800'000'000, .text = "hi"};
    ASSERT_TRUE(ui::dispatch(app.state(), send));
    app.sync(doc);
    EXPECT_EQ(doc::read_count(doc, "u_me", "c_crit"), top_level);

    app.state().stick_to_latest = true;
    app.sync(doc);
    EXPECT_EQ(doc::read_count(doc, "u_me", "c_crit"), top_level + 1);
}

TEST(ChatApp, ADocumentWithoutWorkspacesLeavesTheSelectionEmpty)
{
    TempDir data;
    auto app = running_app(data);
    crdt::Document doc;
    ASSERT_TRUE(doc.put(crdt::Document::root(), doc::key::seeded, crdt::Scalar{true}));
    app->sync(doc);
    app->sync(doc);
    EXPECT_TRUE(app->state().projection().workspaces.empty());
    EXPECT_EQ(app->state().selection.workspace, "");
    EXPECT_EQ(app->state().selection.channel, "");
}

TEST(ChatApp, AStarterRequestSeedsTheStarterWorkspaceWithTheBaseIdentity)
{
    ChatApp app;
    app.request_starter_seed();
    crdt::Document doc;
    app.sync(doc);
    ASSERT_EQ(app.state().projection().workspaces.size(), 1u);
    EXPECT_EQ(app.state().projection().workspaces[0].name, "My Workspace");
}

TEST(ChatApp, TypingWritesTheDraftIntoTheDocumentAndAnotherWindowShowsIt)
{
    ChatApp app;
    crdt::Document doc;
    app.sync(doc);
    app.state().selection.thread_open.reset();
    app.sync(doc);
    ASSERT_TRUE(app.state().main_composer.focused());
    EXPECT_EQ(app.state().main_composer.placeholder(), "Message #design-crit");

    app.handle_event(ruvo_ui::TextCommit{"hello"});
    app.handle_event(ruvo_ui::KeyDown{"Backspace", {}, false});
    app.handle_event(ruvo_ui::TextCommit{" wörld"});
    EXPECT_EQ(doc::draft(doc, "c_crit"), "hell wörld");
    app.sync(doc);
    EXPECT_EQ(app.state().main_composer.text(), "hell wörld");

    ChatApp other;
    other.sync(doc);
    EXPECT_EQ(other.state().main_composer.text(), "hell wörld");
}

TEST(ChatApp, OperationsFromOutsideNavigateTheView)
{
    ChatApp app;
    crdt::Document doc;
    app.sync(doc);
    using ruvo_actions::resource::OperationType;
    auto open = [&](OperationType type, std::string json) {
        return app.perform_operation(type, {"chat.operation", std::move(json)});
    };
    auto moved = open(OperationType::View,
                      R"({"OpenChannel":{"workspace":"ws_acme","channel":"c_frontend"}})");
    EXPECT_EQ(moved, ui::OperationResult::handled());
    EXPECT_EQ(app.state().selection.channel, "c_frontend");
    EXPECT_FALSE(app.state().selection.thread_open);

    auto refused = open(OperationType::Effect,
                        R"({"OpenChannel":{"workspace":"ws_acme","channel":"c_crit"}})");
    EXPECT_EQ(refused, ui::OperationResult::error("Chat navigation requires a View operation"));
    EXPECT_EQ(app.state().selection.channel, "c_frontend");
}

TEST(ChatApp, AnImportImportsFromTheEnvironmentsFolderAndIsSentByAFrameUpdate)
{
    TempDir data;
    attachments::testing::TempDir files;
    auto app = ChatApp::create_runtime(identity::xdg::fixed_environment({
        {"RUVO_CHAT_DATA", data.path.string()},
        {"RUVO_CHAT_ATTACH_DIR", files.path.string()},
    }));
    EXPECT_EQ(app->state().attachments.directory(), files.path);

    attachments::testing::InstalledStore store;
    attachments::testing::HeldJobs jobs;
    app->state().attachments =
        attachments::AttachmentImport({.directory = files.path, .runner = jobs.runner()});
    crdt::Document doc;
    app->sync(doc);
    auto channel = app->state().selection.channel;
    ASSERT_TRUE(
        ui::start_attachment_import(app->state(), channel, files.write("plan.txt", "plan")));
    jobs.run_all();
    app->sync(doc);
    auto messages = doc::load_messages(doc, channel);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().author, app->state().me.id);
    const auto* file = std::get_if<actions::attachment::File>(&*messages.back().attachment);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->name, "plan.txt");
    EXPECT_EQ(app->state().attachments.status(), "Attachment shared");
}

TEST(ChatApp, APresenceContextRenamesTheLocalPersonAndItsEarlierIdStaysMine)
{
    TempDir data;
    auto app = running_app(data);
    crdt::Document doc;
    app->sync(doc);
    auto first_id = app->state().me.id;

    ruvo_ui::PresenceCtx presence;
    presence.set_local_person_id("u_0123456789abcdef");
    presence.set_self_name("Ada L.");
    app->adopt_presence(presence);
    app->sync(doc);
    EXPECT_EQ(app->state().me.id, "u_0123456789abcdef");
    EXPECT_EQ(app->state().me.name, "Ada L.");
    EXPECT_TRUE(app->state().is_me(first_id));
    bool written = false;
    for (const auto& p : doc::list_people(doc))
        written = written || (p.id == "u_0123456789abcdef" && p.name == "Ada L.");
    EXPECT_TRUE(written);

    // The same context again changes nothing.
    doc.commit();
    auto version = doc.version();
    app->adopt_presence(presence);
    app->sync(doc);
    EXPECT_EQ(doc.version(), version);
}

} // namespace
} // namespace chat::app
