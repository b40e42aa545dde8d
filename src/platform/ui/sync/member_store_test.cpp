/*
 * Exercises MemberStore against real files in a temporary folder per test: single-use and reusable
 * invitations, hashed tokens, state kept across opens, rows that do not parse, the one-time copy
 * from a legacy document database, including a damaged one and one that is no database, and
 * members surviving a document store that starts afresh. Helpers make peers from a repeated key
 * byte and a loopback port, run raw SQL, and write a legacy database holding the old tables beside
 * a document table. The legacy tests open the store through open_members with an InstancePaths and
 * check the files at its database() and members() paths.
 */
#include "platform/ui/persist/document_store.h"
#include "platform/ui/sync/instance.h"
#include "platform/ui/sync/member_store.h"
#include "platform/util/file.h"
#include "platform/util/random.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace ruvo_ui::sync {
namespace {

namespace fs = std::filesystem;

// A uniquely named folder under the system temporary directory, so concurrent tests do not share
// files; it and its contents are removed on destruction.
struct TempDir {
    fs::path path = fs::temp_directory_path() / ("member-store-" + util::uuid_v4_hex());
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

// The key is `fill` in every byte, so two peers with the same fill but different ports share an
// id: peer(1, 0).id finds a member remembered as peer(1, 2000).
p2p::EndpointAddr peer(std::uint8_t fill, unsigned short port)
{
    std::array<std::uint8_t, 32> key{};
    key.fill(fill);
    return {p2p::EndpointId(key), {p2p::IpAddr{{asio::ip::make_address("127.0.0.1"), port}}}};
}

// Uses EXPECT rather than ASSERT, since a fatal assertion cannot return a value from this helper.
std::unique_ptr<MemberStore> open(const TempDir& dir)
{
    auto store = MemberStore::open(dir.path / "members.sqlite");
    EXPECT_TRUE(store) << store.error().message;
    return std::move(*store);
}

// Reports the statement and SQLite's message on failure; sqlite3_free of a null pointer does
// nothing.
void sql(sqlite3* db, const std::string& statement)
{
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << statement << ": " << (error ? error : "");
    sqlite3_free(error);
}

// Single quotes make the ticket a SQL string literal for the raw INSERTs.
std::string quoted_ticket(const p2p::EndpointAddr& addr)
{
    return "'" + p2p::encode_ticket(addr) + "'";
}

// A document database as earlier versions left it: the members' tables beside the document's.
void write_legacy(const std::filesystem::path& path, const std::function<void(sqlite3*)>& fill,
                  int page_size = 4096)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // page_size takes effect only before the database's first write, so it leads the statements;
    // the damage test passes 512 to spread its rows over many pages.
    sql(db, "PRAGMA page_size=" + std::to_string(page_size) +
                ";PRAGMA journal_mode=WAL;"
                "CREATE TABLE snapshot(id INTEGER PRIMARY KEY, bytes BLOB NOT NULL);"
                "CREATE TABLE sync_members(id TEXT PRIMARY KEY, ticket TEXT NOT NULL,"
                " joined INTEGER NOT NULL, seen INTEGER NOT NULL, shared_heads BLOB);"
                "CREATE TABLE sync_invitations(token_hash BLOB PRIMARY KEY,"
                " reusable INTEGER NOT NULL, created INTEGER NOT NULL, uses INTEGER NOT NULL);"
                "CREATE TABLE sync_settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);");
    fill(db);
    sqlite3_close(db);
}

std::filesystem::perms mode_of(const std::filesystem::path& path)
{
    // Keeps only the permission bits, so results compare directly with owner_read | owner_write or
    // owner_all.
    return std::filesystem::status(path).permissions() & std::filesystem::perms::mask;
}

TEST(MemberStore, SingleUseAndReusableInvitations)
{
    TempDir dir;
    auto store = open(dir);
    auto once = store->create_invitation(false);
    auto many = store->create_invitation(true);
    ASSERT_TRUE(once && many);

    // Peer 1 joins through the single-use token and peers 2 and 3 through the reusable one; the
    // second single-use try and a token never handed out add nobody, so three members remain.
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
    // The raw column is read through a second connection and must differ from the token, since
    // only its hash was stored.
    auto token = open(dir)->create_invitation(false);
    ASSERT_TRUE(token);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path / "members.sqlite").c_str(), &db), SQLITE_OK);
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
        // Two heads are stored as one 64-byte blob and must come back as the same two hashes after
        // reopening.
        ASSERT_TRUE(store->set_shared_heads(peer(1, 1000).id, std::vector{head, head}));
        // Same key, new port: the address is replaced, as the reopened store shows.
        ASSERT_TRUE(store->remember(peer(1, 2000)));
        ASSERT_TRUE(store->set_port(45123));
    }
    auto store = open(dir);
    auto found = store->find(peer(1, 0).id);
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->addr, peer(1, 2000));
    EXPECT_EQ((*found)->shared_heads, (std::vector{head, head}));
    EXPECT_EQ(*store->port(), std::optional<std::uint16_t>(45123));
    // forget reports whether a row was removed: true the first time, false once the member is
    // gone.
    EXPECT_EQ(store->forget(peer(1, 0).id), true);
    EXPECT_EQ(store->forget(peer(1, 0).id), false);
}

TEST(MemberStore, ARowThatDoesNotParseIsSkipped)
{
    TempDir dir;
    auto store = open(dir);
    ASSERT_TRUE(store->remember(peer(1, 1000)));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path / "members.sqlite").c_str(), &db), SQLITE_OK);
    // The bad row goes in through a second connection while the store is open; members() must
    // still succeed and skip it, leaving peer 1.
    ASSERT_EQ(sqlite3_exec(db, "INSERT INTO sync_members VALUES('x', '{broken', 0, 0, NULL)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    auto members = store->members();
    ASSERT_TRUE(members);
    EXPECT_EQ(members->size(), 1u);
}

// The members, invitations and port that earlier versions kept in the document's database move to
// the member store when it is made, once; the document's database is only read.
TEST(MemberStore, TakesTheMembersTheDocumentDatabaseHeldOnceAndLeavesItAsItWas)
{
    TempDir dir;
    // The folder starts as 0744 so the later mode check shows that the open narrowed it to 0700.
    std::filesystem::permissions(dir.path, std::filesystem::perms::owner_all |
                                               std::filesystem::perms::group_read |
                                               std::filesystem::perms::others_read);
    InstancePaths paths{dir.path};
    Token token{};
    token.fill(5);
    util::Sha256 head{};
    head.fill(0x99);
    write_legacy(paths.database(), [&](sqlite3* db) {
        // 64 hex digits are 32 bytes of 0x99, the one head expected back.
        sql(db, "INSERT INTO sync_members VALUES('" + peer(1, 1000).id.to_string() + "', " +
                    quoted_ticket(peer(1, 1000)) + ", 10, 20, x'" + std::string(64, '9') + "')");
        sql(db, "INSERT INTO sync_members VALUES('" + peer(2, 2000).id.to_string() + "', " +
                    quoted_ticket(peer(2, 2000)) + ", 11, 21, NULL)");
        // Of the four member rows, this broken ticket and the next row, peer 4's ticket under peer
        // 3's id, are passed over, so two members are expected.
        sql(db, "INSERT INTO sync_members VALUES('x', '{broken', 0, 0, NULL)");
        sql(db, "INSERT INTO sync_members VALUES('" + peer(3, 3000).id.to_string() + "', " +
                    quoted_ticket(peer(4, 3000)) + ", 0, 0, NULL)"); // names another key
        auto hash = util::sha256(token);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO sync_invitations VALUES(?, 0, 1, 0)", -1, &stmt,
                           nullptr);
        sqlite3_bind_blob(stmt, 1, hash.data(), 32, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_finalize(stmt);
        // Stored as text and expected back as the number 45123.
        sql(db, "INSERT INTO sync_settings VALUES('port', '45123')");
    });
    // The legacy file's bytes, compared again after the copy to show the file was only read.
    auto before = util::read_file(paths.database());
    ASSERT_TRUE(before);

    auto store = open_members(paths);
    ASSERT_TRUE(store) << store.error().message;
    auto members = (*store)->members();
    ASSERT_TRUE(members);
    ASSERT_EQ(members->size(), 2u);
    EXPECT_EQ((*members)[0].addr, peer(1, 1000));
    EXPECT_EQ((*members)[0].joined, 10);
    EXPECT_EQ((*members)[0].seen, 20);
    EXPECT_EQ((*members)[0].shared_heads, std::vector{head});
    EXPECT_EQ((*members)[1].addr, peer(2, 2000));
    EXPECT_FALSE(*(*store)->find(peer(3, 0).id)) << "a ticket for another key is not taken";
    EXPECT_EQ(*(*store)->port(), std::optional<std::uint16_t>(45123));
    // The copied single-use invitation still admits exactly once.
    EXPECT_EQ((*store)->admit(token, peer(6, 6000)), Admission::Admitted);
    EXPECT_EQ((*store)->admit(token, peer(7, 7000)), Admission::Unknown);

    EXPECT_EQ(util::read_file(paths.database()), before) << "the document's database is only read";
    EXPECT_EQ(mode_of(paths.members()),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(mode_of(dir.path), std::filesystem::perms::owner_all);
    // Closes the store's connection before the legacy database is changed and the store reopened.
    store->reset();

    // Once: a member the old tables gain later stays there.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(paths.database().c_str(), &db), SQLITE_OK);
    sql(db, "INSERT INTO sync_members VALUES('" + peer(8, 8000).id.to_string() + "', " +
                quoted_ticket(peer(8, 8000)) + ", 0, 0, NULL)");
    sqlite3_close(db);
    // members.sqlite exists now, so this open copies nothing: peer 8 stays only in the legacy
    // file, while peer 6, admitted through the store, remains.
    auto again = open_members(paths);
    ASSERT_TRUE(again);
    EXPECT_FALSE(*(*again)->find(peer(8, 0).id));
    EXPECT_TRUE(*(*again)->find(peer(6, 0).id)) << "what the store learned since stays";
}

// Rows of an old database that still read are taken when others do not; one that is no database
// at all gives nothing; neither stops the member store from opening.
TEST(MemberStore, ADamagedOldDatabaseGivesWhatStillReads)
{
    TempDir dir;
    InstancePaths paths{dir.path};
    // 300 rows at a page size of 512 fill many leaf pages, so one broken page loses only some of
    // them.
    constexpr int rows = 300;
    write_legacy(
        paths.database(),
        [&](sqlite3* db) {
            sql(db, "BEGIN");
            for (int i = 0; i < rows; ++i) {
                std::array<std::uint8_t, 32> key{};
                // Keys differ in their first two bytes, i split into high and low bytes, giving
                // 300 distinct ids.
                key[0] = static_cast<std::uint8_t>(i >> 8);
                key[1] = static_cast<std::uint8_t>(i);
                p2p::EndpointAddr addr{p2p::EndpointId(key), {}};
                sql(db, "INSERT INTO sync_members VALUES('" + addr.id.to_string() + "', " +
                            quoted_ticket(addr) + ", 0, 0, NULL)");
            }
            // The TRUNCATE checkpoint moves every row from the write-ahead log into the main file,
            // so the damage below hits the rows themselves.
            sql(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE)");
        },
        512);
    // Break one page that holds members' rows (a leaf of the table, whose header byte is 13) in
    // the middle of the file.
    {
        auto bytes = util::read_file(paths.database()).value();
        std::size_t broken = 0;
        // The search starts at the middle page of the file; the first 16 bytes of the first leaf
        // page found are overwritten.
        for (std::size_t page = bytes.size() / 512 / 2; page < bytes.size() / 512; ++page) {
            if (bytes[page * 512] == 13) {
                broken = page;
                break;
            }
        }
        ASSERT_GT(broken, 0u);
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(broken * 512), 16, 0xee);
        std::ofstream(paths.database(), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    auto store = open_members(paths);
    ASSERT_TRUE(store) << store.error().message;
    auto members = (*store)->members();
    ASSERT_TRUE(members);
    EXPECT_LT(members->size(), static_cast<std::size_t>(rows)) << "a page was broken";
    // Between 241 and 299 members are expected: the broken page's rows are lost and the rest are
    // taken.
    EXPECT_GT(members->size(), static_cast<std::size_t>(rows) * 8 / 10)
        << "the rows on the other pages are taken";

    TempDir garbage;
    InstancePaths other{garbage.path};
    // 8,192 bytes that form no database are written where the legacy database would be; the store
    // must still open empty and accept a member.
    std::vector<std::uint8_t> noise(8192, 0x5a);
    ASSERT_TRUE(util::write_file_atomic(other.database(), noise));
    auto opened = open_members(other);
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_TRUE((*opened)->members()->empty());
    EXPECT_TRUE((*opened)->remember(peer(1, 1000)));
}

// The document store moves a damaged database aside and starts afresh; the members are not in it.
TEST(MemberStore, ADocumentStoreStartedAfreshLeavesTheMembers)
{
    TempDir dir;
    InstancePaths paths{dir.path};
    {
        // A document store is made and flushed first, so its database file exists before the
        // member is added.
        auto store = persist::open(dir.path, "document");
        ASSERT_TRUE(store) << store.error().message;
        ASSERT_TRUE((*store)->document().put(crdt::root, "x", std::int64_t{1}));
        (*store)->save_committed();
        ASSERT_TRUE((*store)->flush());
    }
    ASSERT_TRUE((*open_members(paths))->remember(peer(1, 1000)));
    std::vector<std::uint8_t> noise(8192, 0x5a);
    // Overwriting the document database with bytes that form no database makes the next
    // persist::open start afresh, as the missing key x shows.
    ASSERT_TRUE(util::write_file_atomic(paths.database(), noise));
    auto fresh = persist::open(dir.path, "document");
    ASSERT_TRUE(fresh) << fresh.error().message;
    EXPECT_FALSE((*fresh)->document().get(crdt::root, "x")) << "the store did start afresh";

    // The member store, a separate file, still finds peer 1 with its address.
    auto members = open_members(paths);
    ASSERT_TRUE(members);
    auto found = (*members)->find(peer(1, 0).id);
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->addr, peer(1, 1000));
}

} // namespace
} // namespace ruvo_ui::sync
