// The membership commands against a live inviter on loopback.

#include "platform/ui/sync/instance_lock.h"
#include "platform/ui/sync/replica_fixture.h"
#include "platform/ui/sync/sync_commands.h"
#include "platform/util/file.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <thread>

namespace ruvo_ui::sync {
namespace {

using testing::Replica;

// A fresh directory under the system temporary directory, named with a random hex id so tests
// never share an instance. It is removed with all its contents when the Folder goes out of scope.
struct Folder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("instance-" + util::uuid_v4_hex());
    ~Folder() { std::filesystem::remove_all(path); }
    InstancePaths paths() const { return {path}; }
};

// Runs the inviter's UI thread: pumps its replicator until the test is done with it.
struct LiveInviter {
    Replica replica;
    // Declared after the replica, so it is destroyed first. The jthread's destructor requests stop
    // and joins, so the pump loop has ended before the replica goes away.
    std::jthread thread;

    void run()
    {
        // Pumping every 2 ms stands in for the inviter's UI thread, answering the joiner's
        // connection while the test thread runs the command.
        thread = std::jthread([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                replica.pump();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    // The tests call this before run(), so invite() touches the replica before the pump thread
    // does.
    std::string invitation() { return encode_invitation(replica.invite()); }
};

// The exit status is checked with EXPECT, not ASSERT, so the output is still read back and can be
// shown in a failure message.
std::string captured(const std::function<int(std::FILE*)>& command, int expected_status = 0)
{
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(command(out), expected_status);
    std::rewind(out);
    std::string text;
    char buffer[4096];
    while (auto n = std::fread(buffer, 1, sizeof buffer, out))
        text.append(buffer, n);
    std::fclose(out);
    return text;
}

OpenStore plain_store()
{
    return [](const std::filesystem::path& dir, std::string_view name) {
        return persist::open(dir, name);
    };
}

// A missing key or a non-string value gives an empty string, so the comparison fails instead of
// the test crashing.
std::string value_at(const crdt::Document& doc, const crdt::ObjId& map, std::string_view key)
{
    auto v = doc.get(map, key);
    return v && v->string() ? *v->string() : "";
}

// `b` is a fork of `a` made after the map was committed, so they share the "workspaces" map.
// `stranger` made its own map under the same key, and `scalar` holds a string there. `empty` has
// no top-level containers, so it merges either way. The root scalar "seeded" in `b` does not
// prevent merging.
TEST(SyncCommands, DocumentsCanMergeOnlyWhenTheirTopContainersAreShared)
{
    crdt::Document a;
    auto shared = a.put_object(crdt::root, "workspaces", crdt::ObjType::Map);
    ASSERT_TRUE(shared);
    a.commit();
    auto b = a.fork();
    ASSERT_TRUE(b.put(crdt::root, "seeded", true));
    crdt::Document stranger;
    ASSERT_TRUE(stranger.put_object(crdt::root, "workspaces", crdt::ObjType::Map));
    crdt::Document scalar;
    ASSERT_TRUE(scalar.put(crdt::root, "workspaces", std::string("flat")));
    crdt::Document empty;

    EXPECT_TRUE(documents_can_merge(empty, a));
    EXPECT_TRUE(documents_can_merge(a, empty));
    EXPECT_TRUE(documents_can_merge(b, a)) << "a fork shares its containers";
    EXPECT_FALSE(documents_can_merge(stranger, a)) << "a container made apart would hide one side";
    EXPECT_FALSE(documents_can_merge(scalar, a));
}

TEST(SyncCommands, JoinFetchesTheSharedDocumentIntoTheStore)
{
    LiveInviter inviter;
    auto list = inviter.replica.doc.put_object(crdt::root, "workspaces", crdt::ObjType::Map);
    ASSERT_TRUE(list);
    ASSERT_TRUE(inviter.replica.doc.put(*list, "ws_1", std::string("Shared")));
    inviter.replica.doc.commit();
    auto invitation = inviter.invitation();
    inviter.run();

    Folder joiner;
    auto said = captured([&](std::FILE* out) {
        return run_join(joiner.paths(), invitation, plain_store(), nullptr, out);
    });
    EXPECT_NE(said.find("the shared document is here"), std::string::npos) << said;
    {
        auto store = persist::open(joiner.path, "document");
        ASSERT_TRUE(store);
        EXPECT_EQ(value_at((*store)->document(), *list, "ws_1"), "Shared");
    }
    auto members = captured([&](std::FILE* out) { return run_members(joiner.paths(), out); });
    EXPECT_NE(members.find(inviter.replica.sync->id().to_string()), std::string::npos) << members;
    // Joining with an empty local store writes no backup file.
    EXPECT_EQ(said.find("saved to"), std::string::npos)
        << "an empty store takes the document as it is";

    // The invitation was single-use.
    Folder second;
    // Reusing the single-use invitation must make the second join exit with status 1.
    captured(
        [&](std::FILE* out) {
            return run_join(second.paths(), invitation, plain_store(), nullptr, out);
        },
        1);
}

TEST(SyncCommands, JoinKeepsAGrownApartDocumentInAFileAndTakesTheSharedOne)
{
    LiveInviter inviter;
    auto theirs = inviter.replica.doc.put_object(crdt::root, "workspaces", crdt::ObjType::Map);
    ASSERT_TRUE(inviter.replica.doc.put(*theirs, "ws_shared", std::string("Shared")));
    inviter.replica.doc.commit();
    auto invitation = inviter.invitation();
    inviter.run();

    // The local map is made apart from the inviter's and saved. The store is closed at the end of
    // the scope, before the join opens it.
    Folder joiner;
    {
        auto store = persist::open(joiner.path, "document");
        auto& doc = (*store)->document();
        auto mine = doc.put_object(crdt::root, "workspaces", crdt::ObjType::Map);
        ASSERT_TRUE(doc.put(*mine, "ws_mine", std::string("Mine")));
        (*store)->save_committed();
    }
    auto said = captured([&](std::FILE* out) {
        return run_join(joiner.paths(), invitation, plain_store(), nullptr, out);
    });
    EXPECT_NE(said.find("saved to"), std::string::npos) << said;

    auto store = persist::open(joiner.path, "document");
    ASSERT_TRUE(store);
    auto& doc = (*store)->document();
    EXPECT_EQ(value_at(doc, *theirs, "ws_shared"), "Shared");
    auto workspaces = doc.get(crdt::root, "workspaces");
    ASSERT_TRUE(workspaces && workspaces->object());
    EXPECT_EQ(workspaces->object()->id, *theirs) << "the shared containers, not the local ones";

    // Backups are found by their file-name prefix. Exactly one must exist, and it must still hold
    // the local workspace.
    int backups = 0;
    for (const auto& entry : std::filesystem::directory_iterator(joiner.path)) {
        if (!entry.path().filename().string().starts_with("document-before-join-"))
            continue;
        ++backups;
        auto bytes = util::read_file(entry.path());
        auto old = crdt::Document::load(*bytes);
        ASSERT_TRUE(old);
        auto old_workspaces = old->get(crdt::root, "workspaces");
        ASSERT_TRUE(old_workspaces && old_workspaces->object());
        EXPECT_EQ(value_at(*old, old_workspaces->object()->id, "ws_mine"), "Mine");
    }
    EXPECT_EQ(backups, 1);
}

TEST(SyncCommands, JoinWaitsForTheWindowToClose)
{
    Folder joiner;
    // Holding the instance lock stands for an open window. The join must exit with 1 before it
    // creates the instance's key file.
    auto lock = InstanceLock::try_acquire(joiner.path);
    ASSERT_TRUE(lock);
    EXPECT_FALSE(InstanceLock::try_acquire(joiner.path)) << "the lock holds within one process too";
    LiveInviter inviter;
    auto invitation = inviter.invitation();
    captured(
        [&](std::FILE* out) {
            return run_join(joiner.paths(), invitation, plain_store(), nullptr, out);
        },
        1);
    EXPECT_FALSE(std::filesystem::exists(joiner.paths().key()));
}

TEST(SyncCommands, AnInvitationNamesTheInstanceAndItsPort)
{
    Folder instance;
    // The first invitation is single-use and the second reusable. Both must name the same inviter
    // but carry different tokens, and the first address must use the port the members record
    // keeps.
    auto first = captured([&](std::FILE* out) { return run_invite(instance.paths(), false, out); });
    auto second = captured([&](std::FILE* out) { return run_invite(instance.paths(), true, out); });
    auto a = parse_invitation(first);
    auto b = parse_invitation(second);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->inviter, b->inviter) << "the key and the port are kept";
    EXPECT_NE(a->token, b->token);
    ASSERT_FALSE(a->inviter.addrs.empty());
    auto members = open_members(instance.paths());
    auto port = (*members)->port();
    ASSERT_TRUE(port && *port);
    EXPECT_EQ(std::get<p2p::IpAddr>(a->inviter.addrs.front()).endpoint.port(), **port);
}

} // namespace
} // namespace ruvo_ui::sync
