/*
 * Wraps a SQLite connection for the store: it opens the database with private file modes and WAL
 * settings, creates or upgrades the four tables, and runs the statements that read and write
 * settings, changes and the snapshot. Every failing call goes through Database::failure, which
 * turns SQLite's result code and the system's errno into a Fault and a message. In a read-only
 * open, open_database only learns whether changes rows carry checksums. holds_whole_changes and
 * row_checksum check change bytes without a connection.
 */
#include "platform/ui/persist/store_database.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/util/sha256.h"

namespace ruvo_ui::persist {

namespace fs = std::filesystem;

std::unexpected<StoreError> store_error(Fault fault, std::string message)
{
    return std::unexpected(StoreError{fault, std::move(message)});
}

Fault fault_of(int code)
{
    // Masks extended result codes down to their primary code, so every variant of, say,
    // SQLITE_BUSY maps to the same fault.
    switch (code & 0xff) {
    case SQLITE_FULL:
        return Fault::Full;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return Fault::ReadOnly;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return Fault::Damaged;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Fault::Busy;
    default:
        return Fault::Other;
    }
}

Statement::~Statement() { sqlite3_finalize(stmt); }

// Closes this connection before taking the other's, so the old handle is released; the other is
// left with none.
Database& Database::operator=(Database&& other) noexcept
{
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
        // The checksum flag is copied along with the handle.
        m_checksums = other.m_checksums;
    }
    return *this;
}

Database::~Database() { close(); }

void Database::close()
{
    // sqlite3_close_v2 defers the actual close until statements still open are finalized.
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

std::unexpected<StoreError> Database::failure(int code, std::string_view what) const
{
    // Without a handle, only the given code is known.
    int extended = m_db ? sqlite3_extended_errcode(m_db) : code;
    // SQLite reports a write refused for want of space as an I/O error at times; the system's
    // own code says what it was.
    int system = m_db ? sqlite3_system_errno(m_db) : 0;
    Fault fault = fault_of(code);
    if (fault == Fault::Other && (system == ENOSPC || system == EDQUOT))
        fault = Fault::Full;
    if (fault == Fault::Other && (system == EROFS || system == EACCES || system == EPERM))
        fault = Fault::ReadOnly;
    std::string detail = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(code);
    // The strerror text is added only for I/O errors, where the system's code says more than
    // SQLite's message.
    if (system != 0 && (extended & 0xff) == SQLITE_IOERR)
        detail += fmt::format(" ({})", std::strerror(system));
    return store_error(fault, fmt::format("{}: {}", what, detail));
}

Attempt<void> Database::exec(const char* sql, std::string_view what) const
{
    int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return failure(rc, what);
    return {};
}

Attempt<void> Database::prepare(Statement& s, const char* sql, std::string_view what) const
{
    int rc = sqlite3_prepare_v2(m_db, sql, -1, &s.stmt, nullptr);
    if (rc != SQLITE_OK)
        return failure(rc, what);
    return {};
}

Attempt<std::optional<std::string>> Database::read_meta(const char* key) const
{
    Statement s;
    // The statement finalizes itself when s leaves scope, on every return path.
    if (auto ready = prepare(s, "SELECT value FROM meta WHERE key = ?", "cannot read the store's settings"); !ready)
        return std::unexpected(ready.error());
    sqlite3_bind_text(s.stmt, 1, key, -1, SQLITE_STATIC);
    int rc = sqlite3_step(s.stmt);
    if (rc == SQLITE_ROW) {
        auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.stmt, 0));
        // A NULL value reads as an empty string; a missing key gives an empty optional.
        return std::optional<std::string>(text ? text : "");
    }
    if (rc == SQLITE_DONE)
        return std::optional<std::string>();
    return failure(rc, "cannot read the store's settings");
}

Attempt<void> Database::write_meta(const char* key, std::string_view value) const
{
    Statement s;
    if (auto ready = prepare(s, "INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)", "cannot write a setting");
        !ready)
        return ready;
    sqlite3_bind_text(s.stmt, 1, key, -1, SQLITE_STATIC);
    // SQLITE_STATIC is enough here because the step runs before value can go away.
    sqlite3_bind_text(s.stmt, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    if (int rc = sqlite3_step(s.stmt); rc != SQLITE_DONE)
        return failure(rc, "cannot write a setting");
    return {};
}

Attempt<void> Database::append_change(std::span<const std::uint8_t> bytes) const
{
    Statement s;
    if (auto ready = prepare(s, "INSERT INTO changes(bytes, sum) VALUES(?, ?)", "cannot append a change"); !ready)
        return ready;
    // An eight-byte digest from row_checksum is stored beside the bytes.
    auto sum = row_checksum(bytes);
    sqlite3_bind_blob64(s.stmt, 1, bytes.data(), bytes.size(), SQLITE_STATIC);
    sqlite3_bind_blob(s.stmt, 2, sum.data(), static_cast<int>(sum.size()), SQLITE_STATIC);
    if (int rc = sqlite3_step(s.stmt); rc != SQLITE_DONE)
        return failure(rc, "cannot append a change");
    return {};
}

Attempt<void> Database::put_snapshot(std::span<const std::uint8_t> bytes) const
{
    Statement s;
    // The CHECK on id allows one snapshot row, which each write replaces.
    if (auto ready = prepare(s, "INSERT OR REPLACE INTO snapshot(id, bytes) VALUES(1, ?)", "cannot write the snapshot");
        !ready)
        return ready;
    sqlite3_bind_blob64(s.stmt, 1, bytes.data(), bytes.size(), SQLITE_STATIC);
    if (int rc = sqlite3_step(s.stmt); rc != SQLITE_DONE)
        return failure(rc, "cannot write the snapshot");
    return {};
}

namespace {

// SQLite creates the journal files with the permissions of the database file, so a database
// made private before SQLite first opens it keeps its WAL private too.
Attempt<void> make_private(const fs::path& path)
{
    // Creates the file with mode 0600 when it is missing, before SQLite first opens it; O_NOFOLLOW
    // refuses a symbolic link at path.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        int error = errno;
        // A file that cannot be opened for writing but can be read is left for SQLite to open
        // read-only.
        if ((error == EACCES || error == EROFS || error == EPERM) && ::access(path.c_str(), R_OK) == 0)
            return {}; // it exists and reads: SQLite opens it to read
        Fault fault = error == ENOSPC                                      ? Fault::Full
                      : (error == EACCES || error == EROFS || error == EPERM) ? Fault::ReadOnly
                                                                              : Fault::Other;
        return store_error(fault, std::strerror(error));
    }
    struct stat info {};
    // An existing file open to group or others is narrowed to its owner; a failed chmod is
    // ignored.
    if (::fstat(fd, &info) == 0 && (info.st_mode & 077) != 0)
        (void)::fchmod(fd, 0600);
    ::close(fd);
    for (const char* suffix : {"-wal", "-shm"}) {
        auto journal = path;
        journal += suffix;
        // Journals already present are narrowed the same way.
        if (::stat(journal.c_str(), &info) == 0 && (info.st_mode & 077) != 0)
            (void)::chmod(journal.c_str(), 0600);
    }
    return {};
}

// How many of the four store tables exist.
Attempt<int> count_store_tables(const Database& db)
{
    Statement s;
    if (auto ready = db.prepare(s,
                                "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                                "('meta', 'snapshot', 'changes', 'quarantine')",
                                "cannot read the store's tables");
        !ready)
        return std::unexpected(ready.error());
    int rc = sqlite3_step(s.stmt);
    if (rc != SQLITE_ROW)
        return db.failure(rc, "cannot read the store's tables");
    return sqlite3_column_int(s.stmt, 0);
}

Attempt<bool> has_checksum_column(const Database& db)
{
    Statement s;
    if (auto ready = db.prepare(s, "SELECT 1 FROM pragma_table_info('changes') WHERE name = 'sum'",
                                "cannot read the store's tables");
        !ready)
        return std::unexpected(ready.error());
    int rc = sqlite3_step(s.stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return db.failure(rc, "cannot read the store's tables");
    return rc == SQLITE_ROW;
}

} // namespace

Attempt<Database> open_database(const fs::path& path)
{
    if (auto made = make_private(path); !made)
        return std::unexpected(made.error());
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    // The handle is wrapped before the check, because SQLite may return one even when opening
    // fails, and the Database then closes it.
    Database db(raw);
    if (rc != SQLITE_OK)
        return db.failure(rc, "cannot open the database");
    // Extended codes let failure() recognize I/O errors.
    sqlite3_extended_result_codes(raw, 1);
    // Waits up to five seconds for another connection's lock before reporting busy.
    sqlite3_busy_timeout(raw, 5'000);
    if (sqlite3_db_readonly(raw, "main") == 1) {
        auto checksums = has_checksum_column(db);
        if (!checksums)
            return std::unexpected(checksums.error());
        db.set_has_checksums(*checksums);
        return db;
    }
    // An existing store needs no write to open, so one on a full disk still opens (and shows
    // its content while its writes wait for room).
    // A commit writes the journal without waiting for the disk, so a killed program keeps every
    // change it handed over, however slow the disk; the writer syncs the journal once the writes
    // pause, which bounds what a power cut can take.
    // Deleted rows are overwritten, so what the user deleted (and old snapshots) do not linger in
    // the file, and a salvage reading raw pages finds only what is current.
    if (auto modes = db.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA secure_delete=ON;",
                             "cannot prepare the database");
        !modes)
        return std::unexpected(modes.error());
    auto tables = count_store_tables(db);
    if (!tables)
        return std::unexpected(tables.error());
    // Fewer than four store tables means a new or partial store; IF NOT EXISTS leaves existing
    // tables as they are, and OR IGNORE keeps an existing format value.
    if (*tables < 4) {
        // auto_vacuum takes effect only in a new database, before its first table.
        const char* setup = "PRAGMA auto_vacuum=INCREMENTAL;"
                            "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                            "CREATE TABLE IF NOT EXISTS snapshot(id INTEGER PRIMARY KEY CHECK (id = 1),"
                            " bytes BLOB NOT NULL);"
                            "CREATE TABLE IF NOT EXISTS changes(seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                            " bytes BLOB NOT NULL, sum BLOB);"
                            "CREATE TABLE IF NOT EXISTS quarantine(seq INTEGER PRIMARY KEY, bytes BLOB NOT NULL,"
                            " reason TEXT NOT NULL);"
                            "INSERT OR IGNORE INTO meta(key, value) VALUES('format', '1');";
        if (auto ready = db.exec(setup, "cannot prepare the database"); !ready)
            return std::unexpected(ready.error());
    }
    // Rows written before checksums existed keep none; new rows get one.
    auto checksums = has_checksum_column(db);
    if (!checksums)
        return std::unexpected(checksums.error());
    // An older store gains the sum column, and its existing rows read NULL there.
    if (!*checksums)
        if (auto added = db.exec("ALTER TABLE changes ADD COLUMN sum BLOB", "cannot upgrade the store"); !added)
            return std::unexpected(added.error());
    return db;
}

Attempt<Database> open_database_read_only(const fs::path& path)
{
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr);
    Database db(raw);
    if (rc != SQLITE_OK)
        return db.failure(rc, "cannot open the database");
    sqlite3_extended_result_codes(raw, 1);
    // A read-only connection gets no busy timeout.
    return db;
}

// Checks that the bytes are a run of length-prefixed frames that ends exactly at the end. Each
// length is a little-endian base-128 varint: 02 aa bb is one 2-byte frame, and 80 01 starts a
// 128-byte one. A zero length, a length past the end, a varint longer than ten bytes, or empty
// input all fail.
bool holds_whole_changes(std::span<const std::uint8_t> bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::uint64_t length = 0;
        int shift = 0;
        for (;;) {
            if (at >= bytes.size() || shift > 63)
                return false;
            auto byte = bytes[at++];
            length |= std::uint64_t(byte & 0x7f) << shift;
            shift += 7;
            if ((byte & 0x80) == 0)
                break;
        }
        if (length == 0 || length > bytes.size() - at)
            return false;
        at += static_cast<std::size_t>(length);
    }
    return !bytes.empty();
}

std::vector<std::uint8_t> row_checksum(std::span<const std::uint8_t> bytes)
{
    // Keeps the first eight bytes of the SHA-256 digest as the row's checksum.
    auto digest = util::sha256(bytes);
    return std::vector<std::uint8_t>(digest.begin(), digest.begin() + 8);
}

} // namespace ruvo_ui::persist
