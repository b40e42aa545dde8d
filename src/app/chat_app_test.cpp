/*
 * Drives ChatApp through whole frames against in-memory crdt::Document replicas and checks what
 * each sync leaves in the view state and in the document. Runtime apps get a private data
 * directory and a fixed environment, so their identity comes from a peer-id file there, while
 * default-constructed apps use the base identity and the demo scene. Person pairs one running app
 * with a replica of its own, and exchange commits, merges both ways and syncs both sides, which is
 * how two people share one document. Changes made through dispatch, events or state fields are
 * checked after the sync that follows them.
 */
#include "app/chat_app.h"
#include "attachments/test_support.h"
#include "doc/access.h"
#include "doc/drafts.h"
#include "doc/queries.h"
#include "doc/schema.h"
#include "doc/seed.h"
#include "platform/util/random.h"
#include "ui/attachment_sharing.h"
#include "ui/dispatch.h"
#include "ui/focus.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace chat::app {
namespace {

namespace fs = std::filesystem;

// A directory unique to each test, named with a random hex id and removed with everything in it
// when the test ends.
struct TempDir {
    fs::path path = fs::temp_directory_path() / ("chat-app-test-" + util::uuid_v4_hex());
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

// Builds a live app whose chat data lives in the given directory; the USER value "ada.lovelace" is
// what the default display name "Ada Lovelace" is derived from.
std::unique_ptr<ChatApp> running_app(const TempDir& data)
{
    return ChatApp::create_runtime(identity::xdg::fixed_environment({
        {"RUVO_CHAT_DATA", data.path.string()},
        {"USER", "ada.lovelace"},
    }));
}

// Linear search of the current projection's channels; null when no channel has that id.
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
    // Before the first sync nothing is selected and no thread is open.
    EXPECT_TRUE(app->live());
    EXPECT_EQ(app->state().selection.workspace, "");
    EXPECT_FALSE(app->state().selection.thread_open);

    // On its first sync the empty document gets the starter workspace, and the selection moves to
    // it and to its general channel.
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
    // The file holds the id without a line break, so the first line is the whole id.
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
    // A default-constructed app is not live; its first sync shows the demo workspace with the
    // concept thread open, under the base identity u_me.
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
    // Focus is put on the thread composer so the test can see it dropped along with the thread.
    app.state().thread_composer_focused = true;
    // Dispatch only deletes the message; the thread selection and the composer focus are cleared
    // by the next sync.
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
    // While the list follows the latest message, the first sync marks every top-level message of
    // c_crit read, so the unread count is zero.
    auto top_level = doc::top_level_count(doc, "c_crit");
    EXPECT_EQ(doc::read_count(doc, "u_me", "c_crit"), top_level);
    EXPECT_EQ(find_channel(app, "c_crit")->unread, 0u);

    // While the list is scrolled away from the end, a new message by someone else must not move
    // the read count.
    app.state().stick_to_latest = false;
    actions::SendMessage send{
        .channel = "c_crit", .id = "m_new", .author = "u_ana", .ts = 1'800'000'000, .text = "hi"};
    ASSERT_TRUE(ui::dispatch(app.state(), send));
    app.sync(doc);
    EXPECT_EQ(doc::read_count(doc, "u_me", "c_crit"), top_level);

    // Back at the end, the next sync alone catches the read count up by the one new message.
    app.state().stick_to_latest = true;
    app.sync(doc);
    EXPECT_EQ(doc::read_count(doc, "u_me", "c_crit"), top_level + 1);
}

TEST(ChatApp, ADocumentWithoutWorkspacesLeavesTheSelectionEmpty)
{
    TempDir data;
    auto app = running_app(data);
    crdt::Document doc;
    // Marks the document as already seeded, so the runtime app must not add a workspace; the two
    // syncs check that the selection stays empty across frames.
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
    // A starter request replaces the demo: even the default app seeds My Workspace instead.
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
    // Closing the thread and syncing again puts focus on the main composer, whose placeholder
    // names the selected channel.
    app.state().selection.thread_open.reset();
    app.sync(doc);
    ASSERT_TRUE(app.state().main_composer.focused());
    EXPECT_EQ(app.state().main_composer.placeholder(), "Message #design-crit");

    // Backspace removes the last character of "hello", so the two commits leave "hell wörld"; the
    // edits reach the document's draft for u_me in c_crit before any sync.
    app.handle_event(ruvo_ui::TextCommit{"hello"});
    app.handle_event(ruvo_ui::KeyDown{"Backspace", {}, false});
    app.handle_event(ruvo_ui::TextCommit{" wörld"});
    EXPECT_EQ(doc::draft(doc, "u_me", "c_crit"), "hell wörld");
    app.sync(doc);
    EXPECT_EQ(app.state().main_composer.text(), "hell wörld");

    // A second default app is also u_me, so it reads the same per-person draft into its composer.
    ChatApp other;
    other.sync(doc);
    EXPECT_EQ(other.state().main_composer.text(), "hell wörld");
}

// One person at one window on a replica of their own: two people share a document this way.
struct Person {
    // Each person has a data directory of its own, hence a peer-id file and a person id of its
    // own.
    TempDir data;
    std::unique_ptr<ChatApp> app = running_app(data);
    crdt::Document doc;

    ui::ChatState& state() { return app->state(); }
    // Sets which composer has focus and syncs focus before the event, so the text goes to the main
    // composer or the thread composer as asked.
    void type_into(bool thread, const std::string& text)
    {
        state().thread_composer_focused = thread;
        ui::sync_focus(state());
        app->handle_event(ruvo_ui::TextCommit{text});
    }
    void press_enter(bool thread)
    {
        state().thread_composer_focused = thread;
        ui::sync_focus(state());
        app->handle_event(ruvo_ui::KeyDown{"Enter", {}, false});
    }
    // Another start on the document as it was saved: a new window of the same person.
    void restart()
    {
        // Round-trips the document through save and load, then starts a new app on the same data
        // directory, so the same peer-id gives the same person; the saved selection is put back
        // after the first sync and synced again so the composers show the drafts of that channel
        // and thread.
        auto loaded = crdt::Document::load(doc.save());
        ASSERT_TRUE(loaded) << loaded.error().message;
        auto selection = state().selection;
        doc = std::move(*loaded);
        app = running_app(data);
        app->sync(doc);
        state().selection = selection;
        app->sync(doc);
    }
};

void exchange(Person& a, Person& b)
{
    // Commits pending operations on both sides, merges each replica into the other, then syncs
    // both apps so each sees the merged document.
    a.doc.commit();
    b.doc.commit();
    ASSERT_TRUE(a.doc.merge(b.doc));
    ASSERT_TRUE(b.doc.merge(a.doc));
    a.app->sync(a.doc);
    b.app->sync(b.doc);
}

TEST(ChatApp, TwoPeopleTypingInOneChannelSeeAndSendOnlyTheirOwnText)
{
    Person ada, bob;
    ada.app->sync(ada.doc);
    auto channel = ada.state().selection.channel;
    ASSERT_TRUE(ui::dispatch(ada.state(), actions::SendMessage{.channel = channel,
                                                               .id = "m_root",
                                                               .author = ada.state().me.id,
                                                               .ts = 1'800'000'000,
                                                               .text = "a thread"}));
    ada.doc.commit();
    // Bob's replica is forked after the root message is committed, so both people start from the
    // same channel and thread.
    bob.doc = ada.doc.fork();
    for (auto* p : {&ada, &bob}) {
        p->app->sync(p->doc);
        // Each app syncs once to select a channel, then opens the thread on m_root and syncs again
        // so the open thread is in the state before any typing.
        p->state().selection.thread_open = "m_root";
        p->app->sync(p->doc);
    }
    // Separate data directories must give distinct person ids, or the per-person drafts below
    // would collide.
    ASSERT_NE(ada.state().me.id, bob.state().me.id);
    ASSERT_EQ(bob.state().selection.channel, channel);

    // Both type into the same channel and the same thread before any exchange, so the merge
    // carries concurrent drafts for both composers.
    ada.type_into(false, "AAAAAAAAAA");
    bob.type_into(false, "BBBBBBBBBB");
    ada.type_into(true, "ada replies");
    bob.type_into(true, "bob replies");
    exchange(ada, bob);
    struct Expected {
        Person* person;
        const char* main;
        const char* thread;
    };
    for (auto [p, main, thread] : {Expected{&ada, "AAAAAAAAAA", "ada replies"},
                                   Expected{&bob, "BBBBBBBBBB", "bob replies"}}) {
        SCOPED_TRACE(main);
        EXPECT_EQ(p->state().main_composer.text(), main);
        EXPECT_EQ(p->state().thread_composer.text(), thread);
        // Both texts are in both documents, each under its own person.
        for (auto* other : {&ada, &bob})
            EXPECT_EQ(doc::draft(other->doc, p->state().me.id, channel), main);

        // A restart from the saved document must bring back the same person's main and thread
        // drafts.
        p->restart();
        EXPECT_EQ(p->state().main_composer.text(), main);
        EXPECT_EQ(p->state().thread_composer.text(), thread);
    }

    // Bob sends both drafts; after the exchange Ada's composers keep her own text while Bob's are
    // empty.
    bob.press_enter(false);
    bob.press_enter(true);
    exchange(ada, bob);
    EXPECT_EQ(ada.state().main_composer.text(), "AAAAAAAAAA");
    EXPECT_EQ(ada.state().thread_composer.text(), "ada replies");
    EXPECT_EQ(bob.state().main_composer.text(), "");
    EXPECT_EQ(bob.state().thread_composer.text(), "");
    ada.press_enter(false);
    ada.press_enter(true);
    exchange(ada, bob);

    // Collects every message except the root as "who: text", marking those with a parent as
    // replies; the expected list follows the order of the Enter presses, Bob's two before Ada's
    // two.
    std::vector<std::string> sent;
    for (const auto& m : doc::load_messages(ada.doc, channel)) {
        if (m.id == "m_root")
            continue;
        sent.push_back((m.author == ada.state().me.id ? "ada: " : "bob: ") + m.text +
                       (m.parent ? " (reply)" : ""));
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"bob: BBBBBBBBBB", "bob: bob replies (reply)",
                                              "ada: AAAAAAAAAA", "ada: ada replies (reply)"}));
    // Once the final exchange has run, every composer on both sides is empty.
    for (auto* p : {&ada, &bob}) {
        EXPECT_EQ(p->state().main_composer.text(), "");
        EXPECT_EQ(p->state().thread_composer.text(), "");
    }
}

TEST(ChatApp, AfterAnUpgradeTheFirstPersonKeepsTheSharedDraftsAndNobodyElseGetsThem)
{
    // viewer is a third person who will be denied write permission.
    Person ada, bob, viewer;
    // What an older version left: a workspace, and one draft per composer shared by everyone.
    doc::seed_starter(ada.doc, {"u_earlier", "Earlier", "EA", 0});
    auto channel = doc::list_channels(ada.doc).front().id;
    auto drafts = doc::ensure_map(ada.doc, crdt::Document::root(), doc::key::drafts);
    ASSERT_TRUE(doc::replace_text(ada.doc, doc::ensure_text(ada.doc, drafts, channel), "unsent"));
    ada.doc.commit();
    bob.doc = ada.doc.fork();
    viewer.doc = ada.doc.fork();

    // Someone who may not write leaves it alone.
    viewer.state().permissions = ruvo_ui::PermissionContext::denied();
    // Without write permission the sync neither takes the shared draft into the composer nor
    // removes it from the document.
    viewer.app->sync(viewer.doc);
    EXPECT_EQ(viewer.state().main_composer.text(), "");
    EXPECT_TRUE(doc::get_text(viewer.doc, drafts, channel));

    // Ada syncs first, so she takes "unsent" into her composer and the shared entry is removed
    // from her replica.
    ada.app->sync(ada.doc);
    EXPECT_EQ(ada.state().main_composer.text(), "unsent");
    EXPECT_FALSE(doc::get_text(ada.doc, drafts, channel));
    // Bob's first sync comes after the merge has carried the removal, so he gets nothing.
    exchange(ada, bob);
    EXPECT_EQ(bob.state().main_composer.text(), "");
    EXPECT_EQ(ada.state().main_composer.text(), "unsent");
}

TEST(ChatApp, OperationsFromOutsideNavigateTheView)
{
    ChatApp app;
    crdt::Document doc;
    app.sync(doc);
    using ruvo_actions::resource::OperationType;
    // Sends an operation of the given type whose payload is the given JSON text.
    auto open = [&](OperationType type, std::string json) {
        return app.perform_operation(type, {"chat.operation", std::move(json)});
    };
    // A View operation opening another channel moves the selection there and leaves no thread
    // open.
    auto moved = open(OperationType::View,
                      R"({"OpenChannel":{"workspace":"ws_acme","channel":"c_frontend"}})");
    EXPECT_EQ(moved, ui::OperationResult::handled());
    EXPECT_EQ(app.state().selection.channel, "c_frontend");
    EXPECT_FALSE(app.state().selection.thread_open);

    // An Effect operation is refused with this error, and the selection stays where it was.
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
    // The attachment directory comes from RUVO_CHAT_ATTACH_DIR in the environment.
    EXPECT_EQ(app->state().attachments.directory(), files.path);

    attachments::testing::InstalledStore store;
    attachments::testing::HeldJobs jobs;
    // The import is replaced with one whose jobs wait until run_all, so the test decides when the
    // import finishes.
    app->state().attachments =
        attachments::AttachmentImport({.directory = files.path, .runner = jobs.runner()});
    crdt::Document doc;
    app->sync(doc);
    auto channel = app->state().selection.channel;
    // Starts importing a file written into the attachment folder; the message is checked only
    // after the jobs have run and a later sync has followed.
    ASSERT_TRUE(
        ui::start_attachment_import(app->state(), channel, files.write("plan.txt", "plan")));
    jobs.run_all();
    app->sync(doc);
    auto messages = doc::load_messages(doc, channel);
    ASSERT_FALSE(messages.empty());
    // The newest message is the import, by the local person, carrying a File attachment under the
    // file's name.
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
    // The context names a new id and a new name for the local person.
    presence.set_local_person_id("u_0123456789abcdef");
    presence.set_self_name("Ada L.");
    app->adopt_presence(presence);
    app->sync(doc);
    EXPECT_EQ(app->state().me.id, "u_0123456789abcdef");
    EXPECT_EQ(app->state().me.name, "Ada L.");
    // The id from the peer-id file still counts as the local person after the change.
    EXPECT_TRUE(app->state().is_me(first_id));
    bool written = false;
    for (const auto& p : doc::list_people(doc))
        written = written || (p.id == "u_0123456789abcdef" && p.name == "Ada L.");
    EXPECT_TRUE(written);

    // The same context again changes nothing.
    doc.commit();
    // Adopting the same context again leaves the identity as it is, so the following sync writes
    // nothing and the version stays.
    auto version = doc.version();
    app->adopt_presence(presence);
    app->sync(doc);
    EXPECT_EQ(doc.version(), version);
}

} // namespace
} // namespace chat::app
