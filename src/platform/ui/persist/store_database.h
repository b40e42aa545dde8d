#pragma once
// The SQLite side of the document store: opening a database file private to its owner, its
// tables, statements and transactions, and what an SQLite failure means for the store.
//
// Tables: meta(key, value) settings; snapshot(id = 1, bytes) the whole document;
// changes(seq, bytes, sum) the log of changes since the snapshot, each row one write, with a
// checksum of its bytes (rows written before checksums existed have none); quarantine(seq,
// bytes, reason) rows that did not load, kept rather than deleted.
//
// Threads: a Database belongs to one thread at a time.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/util/result.h"

typedef struct sqlite3 sqlite3;
typedef struct sqlite3_stmt sqlite3_stmt;

namespace ruvo_ui::persist {

// What stands in the way of a read or a write, as far as the store is concerned.
enum class Fault {
    Full,     // no room left on the disk (or the file system's quota)
    ReadOnly, // the file or its folder cannot be written
    Damaged,  // the database's content is not what SQLite wrote
    Busy,     // another process holds the database
    Other,    // any other I/O or database error
};

struct StoreError {
    Fault fault;
    std::string message; // what failed and SQLite's (or the system's) own words
};

template <typename T>
using Attempt = std::expected<T, StoreError>;

std::unexpected<StoreError> store_error(Fault fault, std::string message);

// The fault an SQLite result code stands for.
Fault fault_of(int code);

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();
};

// Owns one connection; closes it when destroyed.
class Database {
public:
    Database() = default;
    explicit Database(sqlite3* db) : m_db(db) {}
    Database(Database&& other) noexcept
        : m_db(std::exchange(other.m_db, nullptr)), m_checksums(other.m_checksums)
    {
    }
    Database& operator=(Database&& other) noexcept;
    ~Database();

    sqlite3* get() const { return m_db; }
    explicit operator bool() const { return m_db != nullptr; }
    void close();
    // Whether the change log has its checksum column (a store opened read-only may predate it).
    bool has_checksums() const { return m_checksums; }
    void set_has_checksums(bool has) { m_checksums = has; }

    // The failure of the last call on this connection, with `what` in front.
    std::unexpected<StoreError> failure(int code, std::string_view what) const;

    Attempt<void> exec(const char* sql, std::string_view what = "cannot update the store") const;
    Attempt<void> prepare(Statement& s, const char* sql, std::string_view what) const;
    // Runs `body` inside one immediate transaction, rolling back when it fails.
    template <typename Body>
    Attempt<void> in_transaction(Body&& body) const
    {
        if (auto begun = exec("BEGIN IMMEDIATE"); !begun)
            return begun;
        auto done = body();
        if (!done) {
            (void)exec("ROLLBACK");
            return done;
        }
        return exec("COMMIT");
    }

    Attempt<std::optional<std::string>> read_meta(const char* key) const;
    Attempt<void> write_meta(const char* key, std::string_view value) const;
    // Appends one row to the change log, with the checksum of its bytes.
    Attempt<void> append_change(std::span<const std::uint8_t> bytes) const;
    Attempt<void> put_snapshot(std::span<const std::uint8_t> bytes) const;

private:
    sqlite3* m_db = nullptr;
    bool m_checksums = true;
};

// Opens (creating when missing) the store database at `path`: the file and its journal are
// readable by their owner only, the tables exist, WAL mode is on. A store file that cannot be
// written is opened to read, unchanged; its writes then fail with Fault::ReadOnly.
Attempt<Database> open_database(const std::filesystem::path& path);

// Opens an existing database to read what it still holds, changing nothing in it.
Attempt<Database> open_database_read_only(const std::filesystem::path& path);

// Whether `bytes` are length-prefixed changes end to end (what a change row holds), so a row
// cut short or garbled is refused before any of it reaches a document.
bool holds_whole_changes(std::span<const std::uint8_t> bytes);

// The checksum kept beside each change row: the first eight bytes of the bytes' SHA-256.
std::vector<std::uint8_t> row_checksum(std::span<const std::uint8_t> bytes);

inline constexpr const char* store_format = "1";

} // namespace ruvo_ui::persist
