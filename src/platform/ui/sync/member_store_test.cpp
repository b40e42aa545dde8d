#include "platform/ui/sync/member_store.h"
#include "platform/util/random.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace ruvo_ui::sync {
namespace {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path = fs::temp_directory_path() / ("member-store-" + util::uuid_v4_hex());
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

p2p::EndpointAddr peer(std::uint8_t fill, unsigned short port)
{
    std::array<std::uint8_t, 32> key{};
    key.fill(fill);
    return {p2p::EndpointId(key), {p2p::IpAddr{{asio::ip::make_address("127.0.0.1"), port}}}};
}

std::unique_ptr<MemberStore> open(const TempDir& dir)
{
    auto store = MemberStore::open(dir.path / "document.sqlite");
    EXPECT_TRUE(store) << store.error().message;
    return std::move(*store);
}

TEST(MemberStore, SingleUseAndReusableInvitations)
{
    TempDir dir;
    auto store = open(dir);
    auto once = store->create_invitation(false);
    auto many = store->create_invitation(true);
    ASSERT_TRUE(once && many);

    EXPECT_EQ(store->admit(*once, peer(1, 1000)), Admission::Admitted);
    EXPECT_EQ(store->admit(*once, peer(2, 1000)), Admission::Unknown)
        << "a single-use token admits once";
    EXPECT_EQ(store->admit(*many, peer(2, 1000)), Admission::Admitted);
    EXPECT_EQ(store->admit(*many, peer(3, 1000)), Admission::Admitted);
    Token forged{};
    EXPECT_EQ(store->admit(forged, peer(4, 1000)), Admission::Unknown);

    auto members = store->members();
    ASSERT_TRUE(members);
    ASSERT_EQ(members->size(), 3u);
    EXPECT_FALSE(*store->find(peer(4, 1000).id)) << "a refused peer is not remembered";
}

TEST(MemberStore, TokensAreNotStoredInTheClear)
{
    TempDir dir;
    auto token = open(dir)->create_invitation(false);
    ASSERT_TRUE(token);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path / "document.sqlite").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT token_hash FROM sync_invitations", -1, &stmt, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    std::span stored(static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, 0)),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
    EXPECT_FALSE(std::equal(stored.begin(), stored.end(), token->begin(), token->end()));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

TEST(MemberStore, RememberingUpdatesAddressesAndKeepsStateAcrossOpens)
{
    TempDir dir;
    util::Sha256 head{};
    head.fill(9);
    {
        auto store = open(dir);
        ASSERT_TRUE(store->remember(peer(1, 1000)));
        ASSERT_TRUE(store->set_shared_heads(peer(1, 1000).id, std::vector{head, head}));
        ASSERT_TRUE(store->remember(peer(1, 2000)));
        ASSERT_TRUE(store->set_port(45123));
    }
    auto store = open(dir);
    auto found = store->find(peer(1, 0).id);
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->addr, peer(1, 2000));
    EXPECT_EQ((*found)->shared_heads, (std::vector{head, head}));
    EXPECT_EQ(*store->port(), std::optional<std::uint16_t>(45123));
    EXPECT_EQ(store->forget(peer(1, 0).id), true);
    EXPECT_EQ(store->forget(peer(1, 0).id), false);
}

TEST(MemberStore, ARowThatDoesNotParseIsSkipped)
{
    TempDir dir;
    auto store = open(dir);
    ASSERT_TRUE(store->remember(peer(1, 1000)));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path / "document.sqlite").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "INSERT INTO sync_members VALUES('x', '{broken', 0, 0, NULL)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    auto members = store->members();
    ASSERT_TRUE(members);
    EXPECT_EQ(members->size(), 1u);
}

} // namespace
} // namespace ruvo_ui::sync
