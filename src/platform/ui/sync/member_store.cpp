#include "platform/ui/sync/member_store.h"

#include "platform/util/random.h"

#include <chrono>
#include <sqlite3.h>

namespace ruvo_ui::sync {

namespace {

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

std::int64_t now_seconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::unexpected<util::Error> failure(sqlite3* db, std::string_view what)
{
    return util::fail("member store: {}: {}", what, sqlite3_errmsg(db));
}

// Prepares `sql` and binds each argument in order (text, 64-bit integers or blobs).
struct Arg {
    enum class Kind { Text, Int, Blob } kind;
    std::string_view text;
    std::int64_t number = 0;
    std::span<const std::uint8_t> blob;
};
Arg text(std::string_view v)
{
    return {Arg::Kind::Text, v, 0, {}};
}
Arg integer(std::int64_t v)
{
    return {Arg::Kind::Int, {}, v, {}};
}
Arg blob(std::span<const std::uint8_t> v)
{
    return {Arg::Kind::Blob, {}, 0, v};
}

util::Result<void> prepare(sqlite3* db, Statement& s, const char* sql,
                           std::initializer_list<Arg> args)
{
    if (sqlite3_prepare_v2(db, sql, -1, &s.stmt, nullptr) != SQLITE_OK)
        return failure(db, "prepare");
    int i = 1;
    for (const auto& arg : args) {
        int rc = SQLITE_OK;
        switch (arg.kind) {
        case Arg::Kind::Text:
            rc = sqlite3_bind_text(s.stmt, i, arg.text.data(), static_cast<int>(arg.text.size()),
                                   SQLITE_TRANSIENT);
            break;
        case Arg::Kind::Int:
            rc = sqlite3_bind_int64(s.stmt, i, arg.number);
            break;
        case Arg::Kind::Blob:
            rc = sqlite3_bind_blob64(s.stmt, i, arg.blob.data(), arg.blob.size(), SQLITE_TRANSIENT);
            break;
        }
        if (rc != SQLITE_OK)
            return failure(db, "bind");
        ++i;
    }
    return {};
}

util::Result<void> run(sqlite3* db, const char* sql, std::initializer_list<Arg> args = {})
{
    Statement s;
    if (auto ready = prepare(db, s, sql, args); !ready)
        return ready;
    if (sqlite3_step(s.stmt) != SQLITE_DONE)
        return failure(db, "write");
    return {};
}

util::Result<void> exec(sqlite3* db, const char* sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return failure(db, sql);
    return {};
}

std::vector<util::Sha256> heads_of(const void* data, int size)
{
    std::vector<util::Sha256> out;
    auto* bytes = static_cast<const std::uint8_t*>(data);
    for (int at = 0; at + 32 <= size; at += 32) {
        util::Sha256 h;
        std::copy_n(bytes + at, 32, h.begin());
        out.push_back(h);
    }
    return out;
}

// A stored row whose ticket no longer parses (written by a newer program, or damaged) is skipped
// rather than failing every lookup.
std::optional<Member> member_of(sqlite3_stmt* stmt)
{
    auto* ticket = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    auto addr = p2p::parse_ticket(ticket ? ticket : "");
    if (!addr)
        return std::nullopt;
    Member m;
    m.addr = std::move(*addr);
    m.joined = sqlite3_column_int64(stmt, 1);
    m.seen = sqlite3_column_int64(stmt, 2);
    m.shared_heads = heads_of(sqlite3_column_blob(stmt, 3), sqlite3_column_bytes(stmt, 3));
    return m;
}

} // namespace

util::Result<std::unique_ptr<MemberStore>> MemberStore::open(const std::filesystem::path& database)
{
    std::error_code ec;
    std::filesystem::create_directories(database.parent_path(), ec);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        auto message = fmt::format("member store: cannot open {}: {}", database.string(),
                                   db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return util::fail(std::move(message));
    }
    std::unique_ptr<MemberStore> store(new MemberStore(db));
    sqlite3_busy_timeout(db, 5'000);
    // The same settings the document store gives a new database, whichever of the two makes it.
    auto ready = exec(
        db, "PRAGMA auto_vacuum=INCREMENTAL;"
            "PRAGMA journal_mode=WAL;"
            "PRAGMA synchronous=FULL;"
            "CREATE TABLE IF NOT EXISTS sync_members(id TEXT PRIMARY KEY, ticket TEXT NOT NULL,"
            " joined INTEGER NOT NULL, seen INTEGER NOT NULL, shared_heads BLOB);"
            "CREATE TABLE IF NOT EXISTS sync_invitations(token_hash BLOB PRIMARY KEY,"
            " reusable INTEGER NOT NULL, created INTEGER NOT NULL, uses INTEGER NOT NULL);"
            "CREATE TABLE IF NOT EXISTS sync_settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);");
    if (!ready)
        return std::unexpected(ready.error());
    return store;
}

MemberStore::~MemberStore()
{
    sqlite3_close(m_db);
}

util::Result<std::vector<Member>> MemberStore::members()
{
    std::lock_guard lock(m_mutex);
    Statement s;
    if (auto ready = prepare(
            m_db, s, "SELECT ticket, joined, seen, shared_heads FROM sync_members ORDER BY id", {});
        !ready)
        return std::unexpected(ready.error());
    std::vector<Member> out;
    int rc;
    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
        if (auto m = member_of(s.stmt))
            out.push_back(std::move(*m));
    }
    if (rc != SQLITE_DONE)
        return failure(m_db, "read members");
    return out;
}

util::Result<std::optional<Member>> MemberStore::find(const p2p::EndpointId& id)
{
    std::lock_guard lock(m_mutex);
    Statement s;
    auto key = id.to_string();
    if (auto ready = prepare(
            m_db, s, "SELECT ticket, joined, seen, shared_heads FROM sync_members WHERE id = ?",
            {text(key)});
        !ready)
        return std::unexpected(ready.error());
    int rc = sqlite3_step(s.stmt);
    if (rc == SQLITE_ROW)
        return member_of(s.stmt);
    if (rc != SQLITE_DONE)
        return failure(m_db, "read a member");
    return std::optional<Member>();
}

static util::Result<void> remember_locked(sqlite3* db, const p2p::EndpointAddr& addr)
{
    auto now = now_seconds();
    return run(db,
               "INSERT INTO sync_members(id, ticket, joined, seen) VALUES(?1, ?2, ?3, ?3)"
               " ON CONFLICT(id) DO UPDATE SET ticket = excluded.ticket, seen = excluded.seen",
               {text(addr.id.to_string()), text(p2p::encode_ticket(addr)), integer(now)});
}

util::Result<void> MemberStore::remember(const p2p::EndpointAddr& addr)
{
    std::lock_guard lock(m_mutex);
    return remember_locked(m_db, addr);
}

util::Result<void> MemberStore::set_shared_heads(const p2p::EndpointId& id,
                                                 std::span<const util::Sha256> heads)
{
    std::lock_guard lock(m_mutex);
    std::vector<std::uint8_t> bytes;
    for (const auto& h : heads)
        bytes.insert(bytes.end(), h.begin(), h.end());
    return run(m_db, "UPDATE sync_members SET shared_heads = ?2 WHERE id = ?1",
               {text(id.to_string()), blob(bytes)});
}

util::Result<bool> MemberStore::forget(const p2p::EndpointId& id)
{
    std::lock_guard lock(m_mutex);
    if (auto done = run(m_db, "DELETE FROM sync_members WHERE id = ?", {text(id.to_string())});
        !done)
        return std::unexpected(done.error());
    return sqlite3_changes(m_db) > 0;
}

util::Result<Token> MemberStore::create_invitation(bool reusable)
{
    std::lock_guard lock(m_mutex);
    Token token;
    util::random_bytes(token);
    auto hash = util::sha256(token);
    auto stored =
        run(m_db,
            "INSERT INTO sync_invitations(token_hash, reusable, created, uses) VALUES(?, ?, ?, 0)",
            {blob(hash), integer(reusable ? 1 : 0), integer(now_seconds())});
    if (!stored)
        return std::unexpected(stored.error());
    return token;
}

util::Result<Admission> MemberStore::admit(const Token& token, const p2p::EndpointAddr& peer)
{
    std::lock_guard lock(m_mutex);
    if (auto begun = exec(m_db, "BEGIN IMMEDIATE"); !begun)
        return std::unexpected(begun.error());
    auto body = [&]() -> util::Result<Admission> {
        auto hash = util::sha256(token);
        Statement s;
        if (auto ready =
                prepare(m_db, s, "SELECT reusable, uses FROM sync_invitations WHERE token_hash = ?",
                        {blob(hash)});
            !ready)
            return std::unexpected(ready.error());
        int rc = sqlite3_step(s.stmt);
        if (rc == SQLITE_DONE)
            return Admission::Unknown;
        if (rc != SQLITE_ROW)
            return failure(m_db, "read an invitation");
        bool reusable = sqlite3_column_int64(s.stmt, 0) != 0;
        if (!reusable && sqlite3_column_int64(s.stmt, 1) > 0)
            return Admission::Unknown;
        if (auto used =
                run(m_db, "UPDATE sync_invitations SET uses = uses + 1 WHERE token_hash = ?",
                    {blob(hash)});
            !used)
            return std::unexpected(used.error());
        if (auto added = remember_locked(m_db, peer); !added)
            return std::unexpected(added.error());
        return Admission::Admitted;
    };
    auto result = body();
    if (!result || *result != Admission::Admitted) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return result;
    }
    if (auto committed = exec(m_db, "COMMIT"); !committed) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return std::unexpected(committed.error());
    }
    return result;
}

util::Result<std::optional<std::uint16_t>> MemberStore::port()
{
    std::lock_guard lock(m_mutex);
    Statement s;
    if (auto ready = prepare(m_db, s, "SELECT value FROM sync_settings WHERE key = 'port'", {});
        !ready)
        return std::unexpected(ready.error());
    int rc = sqlite3_step(s.stmt);
    if (rc == SQLITE_DONE)
        return std::optional<std::uint16_t>();
    if (rc != SQLITE_ROW)
        return failure(m_db, "read the port");
    auto value = sqlite3_column_int64(s.stmt, 0);
    if (value <= 0 || value > 65535)
        return std::optional<std::uint16_t>();
    return std::optional<std::uint16_t>(static_cast<std::uint16_t>(value));
}

util::Result<void> MemberStore::set_port(std::uint16_t port)
{
    std::lock_guard lock(m_mutex);
    return run(m_db, "INSERT OR REPLACE INTO sync_settings(key, value) VALUES('port', ?)",
               {integer(port)});
}

} // namespace ruvo_ui::sync
