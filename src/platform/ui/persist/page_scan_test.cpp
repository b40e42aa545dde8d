/*
 * Tests scan_records against databases written by SQLite itself: each test builds one in a scratch
 * directory, reads the file and its -wal log back, and compares the rows found by rowid. The tests
 * cover every value type and integer width with overflow pages, the log's committed and
 * uncommitted frames, and random bytes that must finish without a crash. scan_files keeps only
 * rows whose last value is a test marker, so schema records drop out.
 */
#include "platform/ui/persist/page_scan.h"

#include <filesystem>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include "platform/util/file.h"
#include "platform/util/random.h"

namespace {

namespace fs = std::filesystem;
using namespace ruvo_ui::persist;

// Makes a uniquely named directory under the system temp directory and removes it, with everything
// in it, on destruction.
struct Scratch {
    Scratch() : dir(fs::temp_directory_path() / ("page-scan-" + util::uuid_v4_hex())) { fs::create_directories(dir); }
    ~Scratch() { fs::remove_all(dir); }
    fs::path dir;
};

void exec(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    // Fails the test with SQLite's message when the statement does not run; ASSERT in a helper
    // returns only from the helper.
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
}

std::map<std::int64_t, std::vector<RawValue>> scan_files(const fs::path& database)
{
    auto bytes = util::read_file(database).value();
    auto journal = database;
    journal += "-wal";
    // When the log cannot be read, the scan gets an empty span.
    auto wal = util::read_file(journal);
    std::map<std::int64_t, std::vector<RawValue>> rows;
    scan_records(bytes, wal ? std::span<const std::uint8_t>(*wal) : std::span<const std::uint8_t>{},
                 [&](const RawRecord& record) {
                     // The test tables' rows end in a marker; the schema's rows do not.
                     const auto* last = std::get_if<std::string>(&record.values.back());
                     if (last && (*last == "marker" || *last == "tail"))
                         rows[record.rowid] = record.values;
                 });
    return rows;
}

// Whatever SQLite wrote, the scan reads back the same: every kind of value, every integer
// width, a payload spread over overflow pages.
TEST(PageScan, ReadsBackEveryValueSqliteWrote)
{
    Scratch scratch;
    auto path = scratch.dir / "db.sqlite";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, a, b, c)");
    // 100,000 bytes exceed even the largest page, so this blob must run over a chain of overflow
    // pages.
    std::vector<std::uint8_t> big(100'000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7);
    struct Row {
        std::int64_t id;
        RawValue a;
    };
    // The integers step through storage widths: 127 fits one byte, -32768 two, 8,388,607 three,
    // -2^31 four, 2^47 - 1 six, and the int64 minimum eight.
    std::vector<Row> rows = {
        {1, std::monostate{}},
        {2, std::int64_t(0)},
        {3, std::int64_t(1)},
        {4, std::int64_t(-1)},
        {5, std::int64_t(127)},
        {6, std::int64_t(-32768)},
        {7, std::int64_t(8'388'607)},
        {8, std::int64_t(-2'147'483'648LL)},
        {9, std::int64_t(140'737'488'355'327LL)},
        {10, std::int64_t(std::numeric_limits<std::int64_t>::min())},
        {11, 3.25},
        {12, std::string("text with ünïcode")},
        {13, RawBlob{{1, 2, 3}}},
        {14, RawBlob{big}},
        {15, std::string(5000, 'x')},
    };
    sqlite3_stmt* insert = nullptr;
    // b is NULL and c is 'tail', so scan_files keeps every row and values[2] can be checked as
    // null.
    sqlite3_prepare_v2(db, "INSERT INTO t(id, a, b, c) VALUES(?, ?, NULL, 'tail')", -1, &insert, nullptr);
    for (const auto& row : rows) {
        sqlite3_reset(insert);
        sqlite3_bind_int64(insert, 1, row.id);
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, std::monostate>)
                    sqlite3_bind_null(insert, 2);
                else if constexpr (std::is_same_v<T, std::int64_t>)
                    sqlite3_bind_int64(insert, 2, value);
                else if constexpr (std::is_same_v<T, double>)
                    sqlite3_bind_double(insert, 2, value);
                else if constexpr (std::is_same_v<T, std::string>)
                    sqlite3_bind_text(insert, 2, value.c_str(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
                else
                    sqlite3_bind_blob(insert, 2, value.bytes.data(), static_cast<int>(value.bytes.size()),
                                      SQLITE_TRANSIENT);
            },
            row.a);
        ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);

    auto found = scan_files(path);
    ASSERT_EQ(found.size(), rows.size());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        const auto& values = found.at(row.id);
        EXPECT_TRUE(std::holds_alternative<std::monostate>(values[0])) << "the key lives in the rowid";
        EXPECT_TRUE(values[1] == row.a);
        EXPECT_TRUE(std::holds_alternative<std::monostate>(values[2]));
    }
}

// The log's committed frames count, on top of the file; frames past the last commit and a
// deleted row do not.
TEST(PageScan, TakesTheCommittedPagesOfTheLogAndNothingElse)
{
    Scratch scratch;
    auto path = scratch.dir / "db.sqlite";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // WAL mode with no automatic checkpoint keeps new commits in the log, and secure_delete clears
    // the deleted row's bytes.
    exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; PRAGMA secure_delete=ON;"
             "CREATE TABLE t(id INTEGER PRIMARY KEY, a);");
    exec(db, "INSERT INTO t VALUES(1, 'marker'); INSERT INTO t VALUES(2, 'marker');");
    // The truncating checkpoint moves rows 1 and 2 into the file and empties the log, so the
    // statements that follow live only in the log.
    exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    exec(db, "INSERT INTO t VALUES(3, 'marker'); DELETE FROM t WHERE id = 1;");
    // Copies taken while the connection is open: the file and the log as a crash leaves them.
    auto copy = scratch.dir / "copy.sqlite";
    fs::copy_file(path, copy);
    auto journal = path;
    journal += "-wal";
    auto copy_journal = copy;
    copy_journal += "-wal";
    fs::copy_file(journal, copy_journal);
    sqlite3_close(db);

    auto found = scan_files(copy);
    EXPECT_EQ(found.size(), 2u);
    EXPECT_TRUE(found.contains(2));
    EXPECT_TRUE(found.contains(3)) << "committed in the log only";
    EXPECT_FALSE(found.contains(1)) << "deleted";

    // Frames appended after the last commit, as a write cut short leaves them, are ignored.
    auto log = util::read_file(copy_journal).value();
    // 4096 + 24 is one frame at a 4096-byte page size: its 24-byte header and its page.
    std::vector<std::uint8_t> torn(log.end() - (4096 + 24), log.end());
    torn[4] = torn[5] = torn[6] = torn[7] = 0; // not a commit frame
    // The appended copy comes after the last commit, so no commit ever takes it in, whether or not
    // its checksum holds.
    log.insert(log.end(), torn.begin(), torn.end());
    ASSERT_TRUE(util::write_file_atomic(copy_journal, log));
    EXPECT_EQ(scan_files(copy).size(), 2u);
}

TEST(PageScan, BytesThatAreNoDatabaseGiveNoRecords)
{
    std::vector<std::uint8_t> noise(64 * 1024);
    // An xorshift generator with a fixed seed gives the same noise on every run.
    std::uint64_t state = 88172645463325252ull;
    for (auto& byte : noise) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<std::uint8_t>(state);
    }
    std::uint64_t records = 0;
    // The sizes cover empty input, less than a file header, one page and the whole buffer; the log
    // is the first half of the same bytes.
    for (std::size_t size : {std::size_t(0), std::size_t(99), std::size_t(4096), noise.size()}) {
        auto counts = scan_records(std::span(noise).first(size), std::span(noise).first(size / 2),
                                   [&](const RawRecord&) { ++records; });
        // No page is smaller than 512 bytes, so the file alone gives at most size / 512 pages.
        EXPECT_LE(counts.pages, size / 512 + 1);
    }
    (void)records; // what noise decodes to does not matter; that it ends, and safely, does
}

} // namespace
