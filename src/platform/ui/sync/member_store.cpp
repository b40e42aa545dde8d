/*
 * Keeps who may sync with this instance in a SQLite file of its own: members keyed by endpoint id,
 * invitations stored as the SHA-256 of their token, and a port setting. MemberStore::open makes
 * the file when it is absent through create_store, which builds it under a temporary name, copies
 * what still reads from an optional legacy database with read_rows and take_legacy_rows, and
 * hard-links it into place; open then connects and makes sure the tables exist. Each public method
 * takes m_mutex before using the one connection, and small helpers prepare, bind and step
 * statements, turning SQLite failures into util::Error values with SQLite's message.
 */
#include "platform/ui/sync/member_store.h"

#include "platform/util/file.h"

#include "platform/util/random.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <set>
#include <spdlog/spdlog.h>
#include <sqlite3.h>
#include <unistd.h>

namespace ruvo_ui::sync {

namespace {

// Owns one prepared statement and finalizes it on scope exit, so every early return in the helpers
// below releases it; finalizing a null statement does nothing.
struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

// Wall-clock seconds since the Unix epoch, used for the joined, seen and created columns.
std::int64_t now_seconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Builds "member store: <what>: <SQLite's message>"; sqlite3_errmsg describes the connection's
// most recent failure, so this is called straight after the call that failed.
std::unexpected<util::Error> failure(sqlite3* db, std::string_view what)
{
    return util::fail("member store: {}: {}", what, sqlite3_errmsg(db));
}

// Prepares `sql` and binds each argument in order (text, 64-bit integers or blobs).
struct Arg {
    // Only the member matching kind is read by prepare; text and blobs are bound with
    // SQLITE_TRANSIENT, so SQLite copies them and the views need to live only until prepare
    // returns.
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

// Parameters are numbered from 1 in the order of `args`, and numbered placeholders follow the same
// order: in remember_locked the third argument fills both ?3 slots. After a failed bind the
// statement stays in `s` and is finalized by its destructor.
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

// Runs one statement that must finish in a single step; a statement that yields a row returns
// SQLITE_ROW and is reported as a failed write.
util::Result<void> run(sqlite3* db, const char* sql, std::initializer_list<Arg> args = {})
{
    Statement s;
    if (auto ready = prepare(db, s, sql, args); !ready)
        return ready;
    if (sqlite3_step(s.stmt) != SQLITE_DONE)
        return failure(db, "write");
    return {};
}

// Runs one or more statements without parameters; the SQL text itself names what failed in the
// error.
util::Result<void> exec(sqlite3* db, const char* sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return failure(db, sql);
    return {};
}

// Splits a blob into 32-byte hashes in order; a trailing part shorter than 32 bytes is dropped, so
// 70 bytes give 2 hashes, and a NULL column (null data, size 0) gives none.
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
    // Columns are read as ticket, joined, seen, shared_heads, the order of the SELECTs in members
    // and find; a NULL ticket is parsed as empty text.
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

namespace fs = std::filesystem;

namespace {

util::Result<void> create_tables(sqlite3* db)
{
    return exec(db, "PRAGMA journal_mode=WAL;"
                    "PRAGMA synchronous=FULL;"
                    "CREATE TABLE IF NOT EXISTS sync_members(id TEXT PRIMARY KEY, ticket TEXT NOT "
                    "NULL, joined INTEGER NOT NULL, seen INTEGER NOT NULL, shared_heads BLOB);"
                    "CREATE TABLE IF NOT EXISTS sync_invitations(token_hash BLOB PRIMARY KEY,"
                    " reusable INTEGER NOT NULL, created INTEGER NOT NULL, uses INTEGER NOT NULL);"
                    "CREATE TABLE IF NOT EXISTS sync_settings(key TEXT PRIMARY KEY, value TEXT NOT "
                    "NULL);");
}

// The folder of the store is the user's alone: it also holds the sync key.
// Rows of one table of the legacy database, as many as still read.
struct Copied {
    // Rows the take callback accepted.
    std::size_t rows = 0;
    // Failures met while reading, one for each prepare or step that failed; a table that does not
    // exist adds none.
    std::size_t unreadable = 0;
};

// Calls `take` with each row of `columns` of `table` that reads; it says whether it took it. A scan
// that runs into damage goes on row by row, by rowid, up to the largest one (at most 100,000
// looks), so rows on the pages that still read are kept.
Copied read_rows(sqlite3* db, std::string_view table, std::string_view columns,
                 const std::function<bool(sqlite3_stmt*)>& take)
{
    // The scan selects rowid first, so the callers' columns start at index 1; `read` holds every
    // rowid the scan reached, so the row-by-row pass does not take those rows twice.
    Copied out;
    std::set<std::int64_t> read;
    auto scan_sql = fmt::format("SELECT rowid, {} FROM {} ORDER BY rowid", columns, table);
    Statement scan;
    if (sqlite3_prepare_v2(db, scan_sql.c_str(), -1, &scan.stmt, nullptr) != SQLITE_OK) {
        // No such table: a database made after the members moved out, or one that does not open.
        if (std::string_view(sqlite3_errmsg(db)).starts_with("no such table"))
            return out;
        out.unreadable = 1;
        return out;
    }
    int rc;
    while ((rc = sqlite3_step(scan.stmt)) == SQLITE_ROW) {
        read.insert(sqlite3_column_int64(scan.stmt, 0));
        out.rows += take(scan.stmt) ? 1 : 0;
    }
    // A scan that reached the end read every row; only a step error leads to the row-by-row pass.
    if (rc == SQLITE_DONE)
        return out;

    auto last_sql = fmt::format("SELECT max(rowid) FROM {}", table);
    Statement last;
    if (sqlite3_prepare_v2(db, last_sql.c_str(), -1, &last.stmt, nullptr) != SQLITE_OK ||
        sqlite3_step(last.stmt) != SQLITE_ROW) {
        out.unreadable = 1;
        return out;
    }
    // max(rowid) of an empty table is NULL, read as 0, so the loop below does not run.
    std::int64_t largest = sqlite3_column_int64(last.stmt, 0);
    auto one_sql = fmt::format("SELECT rowid, {} FROM {} WHERE rowid = ?", columns, table);
    std::int64_t looks = 0;
    // Rowids the scan already read are skipped without counting toward the 100,000 looks; a rowid
    // with no row (SQLITE_DONE) counts as a look but not as unreadable.
    for (std::int64_t rowid = 1; rowid <= largest && looks < 100'000; ++rowid) {
        if (read.contains(rowid))
            continue;
        ++looks;
        Statement one;
        if (sqlite3_prepare_v2(db, one_sql.c_str(), -1, &one.stmt, nullptr) != SQLITE_OK) {
            ++out.unreadable;
            break;
        }
        sqlite3_bind_int64(one.stmt, 1, rowid);
        rc = sqlite3_step(one.stmt);
        if (rc == SQLITE_ROW) {
            out.rows += take(one.stmt) ? 1 : 0;
        } else if (rc != SQLITE_DONE) {
            ++out.unreadable;
        }
    }
    return out;
}

// Takes the text first and its byte count second, the order SQLite needs for a length that matches
// the returned text; the view lasts only until the statement steps again or is finalized, and NULL
// gives an empty view.
std::string_view text_at(sqlite3_stmt* stmt, int column)
{
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text ? std::string_view(text,
                                   static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))
                : std::string_view();
}

// Copies the members, invitations and port of the database at `legacy` into `db`, leaving the
// legacy database as it is. Rows that do not make sense (a ticket that does not parse or names
// another key, a token hash of the wrong length, a port out of range) are passed over.
void take_legacy_rows(sqlite3* db, const fs::path& legacy)
{
    std::error_code ec;
    if (!fs::exists(legacy, ec))
        return;
    sqlite3* old = nullptr;
    // Read-only, so nothing is written to the document's database; a database whose write-ahead
    // log cannot be read that way is read as the main file holds it.
    int rc = sqlite3_open_v2(legacy.c_str(), &old, SQLITE_OPEN_READONLY, nullptr);
    // Opening does not read the file, so this query over the schema is what shows whether the
    // database reads.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(old, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close(old);
        old = nullptr;
        // The URI form needs SQLITE_OPEN_URI below; immutable=1 has SQLite read the file without
        // locking it.
        auto uri = "file:" + legacy.string() + "?immutable=1";
        rc = sqlite3_open_v2(uri.c_str(), &old, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    }
    if (rc != SQLITE_OK) {
        // A null connection comes only from a failed allocation, hence "out of memory"; closing a
        // null connection does nothing.
        spdlog::warn("member store: cannot read the members kept in {}: {}", legacy.string(),
                     old ? sqlite3_errmsg(old) : "out of memory");
        sqlite3_close(old);
        return;
    }
    // Waits up to five seconds for locks another process holds on the legacy file before a read
    // reports it busy.
    sqlite3_busy_timeout(old, 5'000);
    (void)exec(db, "BEGIN");

    // All copies go into the new file inside the one transaction begun just above and committed
    // after all three tables are read.
    auto members = read_rows(
        old, "sync_members", "id, ticket, joined, seen, shared_heads", [&](sqlite3_stmt* row) {
            auto id = text_at(row, 1);
            auto addr = p2p::parse_ticket(text_at(row, 2));
            // Column 1 is the id and column 2 the ticket: a ticket that does not parse, or whose
            // key's text differs from the row's id, is passed over.
            if (!addr || addr->id.to_string() != id)
                return false;
            // A shared_heads value that is not a blob becomes an empty span, which
            // sqlite3_bind_blob64 binds as NULL, so a NULL stays NULL.
            auto heads =
                sqlite3_column_type(row, 5) == SQLITE_BLOB
                    ? std::span(static_cast<const std::uint8_t*>(sqlite3_column_blob(row, 5)),
                                static_cast<std::size_t>(sqlite3_column_bytes(row, 5)))
                    : std::span<const std::uint8_t>();
            // INSERT OR IGNORE keeps the first row for an id; an ignored duplicate still finishes
            // with SQLITE_DONE and so counts as taken.
            return run(db,
                       "INSERT OR IGNORE INTO sync_members(id, ticket, "
                       "joined, seen, shared_heads) VALUES(?, ?, ?, ?, ?)",
                       {text(id), text(text_at(row, 2)), integer(sqlite3_column_int64(row, 3)),
                        integer(sqlite3_column_int64(row, 4)), blob(heads)})
                .has_value();
        });
    auto invitations = read_rows(
        old, "sync_invitations", "token_hash, reusable, created, uses", [&](sqlite3_stmt* row) {
            // A token hash must be exactly 32 bytes, the SHA-256 length; any other size, including
            // a NULL value of 0 bytes, is passed over.
            if (sqlite3_column_bytes(row, 1) != 32)
                return false;
            std::span hash(static_cast<const std::uint8_t*>(sqlite3_column_blob(row, 1)), 32);
            // reusable is narrowed to 0 or 1, so a stored 5 becomes 1.
            return run(db,
                       "INSERT OR IGNORE INTO sync_invitations(token_hash, reusable, created, uses)"
                       " VALUES(?, ?, ?, ?)",
                       {blob(hash), integer(sqlite3_column_int64(row, 2) != 0 ? 1 : 0),
                        integer(sqlite3_column_int64(row, 3)),
                        integer(sqlite3_column_int64(row, 4))})
                .has_value();
        });
    auto settings = read_rows(old, "sync_settings", "key, value", [&](sqlite3_stmt* row) {
        // A text value converts to its number, so '45123' gives 45123, and text that is not a
        // number gives 0, which the range check refuses.
        auto port = sqlite3_column_int64(row, 2);
        if (text_at(row, 1) != "port" || port <= 0 || port > 65535)
            return false;
        return run(db, "INSERT OR IGNORE INTO sync_settings(key, value) VALUES('port', ?)",
                   {integer(port)})
            .has_value();
    });
    (void)exec(db, "COMMIT");
    sqlite3_close(old);

    // The three tables' failures are summed into one warning; a table that was simply absent adds
    // nothing.
    auto unreadable = members.unreadable + invitations.unreadable + settings.unreadable;
    if (members.rows + invitations.rows + settings.rows > 0)
        spdlog::info("member store: took {} members, {} invitations and {} settings from {}",
                     members.rows, invitations.rows, settings.rows, legacy.string());
    if (unreadable > 0)
        spdlog::warn("member store: {} parts of the members kept in {} did not read; the rest "
                     "were taken",
                     unreadable, legacy.string());
}

// Makes the store at `path` under a temporary name, with the legacy rows, and links it into
// place; when another process got there first, its store is the one.
util::Result<void> create_store(const fs::path& path, const std::optional<fs::path>& legacy)
{
    // The temporary name carries a random number so two processes making the store at once do not
    // share a file.
    auto temp = path;
    temp += ".tmp-" + std::to_string(util::random_u64());
    // O_EXCL makes a new empty file with mode 0600 before SQLite touches it; SQLite then opens
    // this empty file as a new database, which keeps that mode, and the descriptor is closed at
    // once.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return util::fail("member store: cannot create {}: {}", temp.string(),
                          std::strerror(errno));
    ::close(fd);
    // Removes the temporary file and any WAL, shared-memory or journal file beside it; errors are
    // ignored because these files may not exist.
    auto discard = [&] {
        std::error_code ignored;
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            auto file = temp;
            file += suffix;
            fs::remove(file, ignored);
        }
    };
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE, since the file was made just above.
    if (sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        auto message = fmt::format("member store: cannot open {}: {}", temp.string(),
                                   db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        discard();
        return util::fail(std::move(message));
    }
    auto made = create_tables(db);
    if (made && legacy)
        take_legacy_rows(db, *legacy);
    // Closing the only connection moves the write-ahead log into the file, which then holds it all.
    bool closed = sqlite3_close(db) == SQLITE_OK;
    // A failed table creation reports its own error; otherwise the failure was the close.
    if (!made || !closed) {
        discard();
        return made ? util::fail("member store: cannot close {}", temp.string())
                    : std::unexpected(made.error());
    }
    // link, unlike rename, never replaces an existing file: when another process linked its store
    // first this one gets EEXIST, which is not an error, and its copy is dropped. errno is saved
    // before discard, whose removals may change it; after a successful link the temporary name is
    // only a second name, so removing it leaves the store in place.
    int linked = ::link(temp.c_str(), path.c_str());
    int link_errno = errno;
    discard();
    if (linked != 0 && link_errno != EEXIST)
        return util::fail("member store: cannot create {}: {}", path.string(),
                          std::strerror(link_errno));
    return {};
}

} // namespace

util::Result<std::unique_ptr<MemberStore>> MemberStore::open(const fs::path& database,
                                                             const std::optional<fs::path>& legacy)
{
    // The folder is narrowed before the store is made in it.
    if (auto folder = util::ensure_private_directory(database.parent_path()); !folder)
        return util::fail("member store: {}", folder.error().message);
    std::error_code ec;
    // Two processes may both find no file here; create_store accepts the EEXIST of whichever links
    // second, so both go on to open the same file.
    if (!fs::exists(database, ec)) {
        if (auto created = create_store(database, legacy); !created)
            return std::unexpected(created.error());
    }
    sqlite3* db = nullptr;
    // Opened without SQLITE_OPEN_CREATE, so a file removed since the check above gives an error
    // instead of an empty store made without the legacy rows or mode 0600.
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        auto message = fmt::format("member store: cannot open {}: {}", database.string(),
                                   db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return util::fail(std::move(message));
    }
    // The store owns the connection from here, so any later early return closes it through the
    // destructor.
    std::unique_ptr<MemberStore> store(new MemberStore(db));
    // A lock held by another process's connection is waited on for up to five seconds before a
    // call fails as busy.
    sqlite3_busy_timeout(db, 5'000);
    if (auto ready = create_tables(db); !ready)
        return std::unexpected(ready.error());
    return store;
}

MemberStore::~MemberStore()
{
    sqlite3_close(m_db);
}

// Members come back ordered by id text; rows whose ticket does not parse are left out, and a step
// error part-way returns that error instead of the rows gathered so far.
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

// Gives an empty optional both when no row has this id and when the row's ticket does not parse.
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

// Expects the caller to hold m_mutex; admit calls it inside its own locked transaction, where
// going through remember would lock the non-recursive mutex a second time. On a new id joined and
// seen both take now (?3); on a known id only ticket and seen change, so joined and shared_heads
// stay: remembered at 100 then 250 gives joined 100, seen 250.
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

// Stores the hashes back to back, 32 bytes each, as heads_of reads them; for an id with no row the
// UPDATE changes nothing and still succeeds.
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

// sqlite3_changes counts rows changed by the last statement on this connection; the lock keeps
// another call from running between the delete and the count, so true means the member was there.
util::Result<bool> MemberStore::forget(const p2p::EndpointId& id)
{
    std::lock_guard lock(m_mutex);
    if (auto done = run(m_db, "DELETE FROM sync_members WHERE id = ?", {text(id.to_string())});
        !done)
        return std::unexpected(done.error());
    return sqlite3_changes(m_db) > 0;
}

// Only the SHA-256 of the token is stored, with uses 0; the token itself exists only in the
// returned value.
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

// BEGIN IMMEDIATE takes the write lock before the read, so no other connection, in this process or
// another, can use the same single-use token between the SELECT and the UPDATE.
util::Result<Admission> MemberStore::admit(const Token& token, const p2p::EndpointAddr& peer)
{
    std::lock_guard lock(m_mutex);
    if (auto begun = exec(m_db, "BEGIN IMMEDIATE"); !begun)
        return std::unexpected(begun.error());
    // Every return of the body goes through the one decision below: only Admitted is committed,
    // while Unknown and errors roll back.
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
        // A single-use token counts as used once uses is above zero; a reusable one goes on
        // counting its admissions in uses.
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
    // A failed commit is rolled back and reported as an error, so the caller never sees Admitted
    // for a peer that was not stored.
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
    // A stored value outside 1..65535, or text that reads as 0, is treated as no port rather than
    // as an error.
    if (value <= 0 || value > 65535)
        return std::optional<std::uint16_t>();
    return std::optional<std::uint16_t>(static_cast<std::uint16_t>(value));
}

util::Result<void> MemberStore::set_port(std::uint16_t port)
{
    std::lock_guard lock(m_mutex);
    // INSERT OR REPLACE overwrites the single row under the primary key 'port'.
    return run(m_db, "INSERT OR REPLACE INTO sync_settings(key, value) VALUES('port', ?)",
               {integer(port)});
}

} // namespace ruvo_ui::sync
