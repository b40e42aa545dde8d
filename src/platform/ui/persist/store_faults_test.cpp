// The document store under the faults a disk and a user's machine produce: a disk that fills
// up, a file that cannot be written, damaged pages, a file cut short, a damaged row, a lost
// journal. For each, what the owner is told and what is kept.
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <set>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/ui/persist/document_store.h"
#include "platform/ui/persist/fault_vfs.h"
#include "platform/ui/persist/recovery_file.h"
#include "platform/util/file.h"
#include "platform/util/random.h"

namespace {

namespace fs = std::filesystem;
using namespace ruvo_ui::persist;
using namespace std::chrono_literals;

// Names a fresh folder under the system temp directory but does not create it; tests either call
// create_directories or let open_store create it. The destructor first gives the owner back all
// rights, because several tests strip write or search rights from the folder and remove_all could
// not empty it otherwise; both calls report through `ec`, so a folder never created does not throw
// from the destructor.
class TempDir {
public:
    TempDir() : path(fs::temp_directory_path() / ("store-faults-" + util::uuid_v4_hex())) {}
    ~TempDir()
    {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// Every store here opens with these options; the tests count log rows (300 in the damaged-page
// test, 30 in the damaged-row test) and rely on rows being folded into the snapshot only when a
// test calls compact() itself.
StoreOptions no_compaction() { return StoreOptions{1'000'000, 20ms, 200ms}; }

// Uses EXPECT rather than ASSERT so it can still return a value; on failure it records the store's
// message and hands back nullptr, which is why callers follow it with ASSERT_TRUE(store) before
// touching the document.
Handle open_or_fail(const fs::path& dir)
{
    auto store = open_store(dir, "doc", no_compaction(), std::nullopt);
    EXPECT_TRUE(store) << (store ? "" : store.error().message);
    return store ? std::move(*store) : nullptr;
}

// Keys are "m" plus the number, e.g. 17 gives "m17"; they are always compared as sets, so their
// string order does not matter.
std::string key_of(int i)
{
    std::string key = "m";
    key += std::to_string(i);
    return key;
}

// A message-sized change: a key and some text that a damaged byte cannot leave looking whole.
void put_message(crdt::Document& doc, int i)
{
    // For i = 27 the text is "message number 27" followed by 120 copies of 'b' (27 % 26 = 1). The
    // readable prefix is what damage_bytes_at searches for in the raw database file.
    std::string text = "message number ";
    text += std::to_string(i);
    text += std::string(120, 'a' + static_cast<char>(i % 26));
    // An ASSERT here returns only from put_message; the calling test carries on, with the failure
    // recorded.
    ASSERT_TRUE(doc.put(crdt::root, key_of(i), crdt::Scalar(text)));
}

// `count` messages, one logged row each, on top of a snapshot of the first `in_snapshot`.
void write_messages(const fs::path& dir, int count, int in_snapshot = 0)
{
    // Each message is committed and flushed on its own, so each becomes one row of the log.
    auto store = open_or_fail(dir);
    ASSERT_TRUE(store);
    for (int i = 0; i < count; ++i) {
        put_message(store->document(), i);
        store->save_committed();
        ASSERT_TRUE(store->flush());
        // With count 312 and in_snapshot 12, compaction runs after m11, leaving m0..m11 in the
        // snapshot and 300 logged rows; the default 0 never matches because i + 1 is at least 1.
        if (i + 1 == in_snapshot) {
            store->compact();
            ASSERT_TRUE(store->flush());
        }
    }
}

std::set<std::string> keys_in(crdt::Document& doc)
{
    auto keys = doc.keys(crdt::root);
    return {keys.begin(), keys.end()};
}

// keys_below(3) is {m0, m1, m2}, the keys write_messages(dir, 3) leaves behind.
std::set<std::string> keys_below(int count)
{
    std::set<std::string> out;
    for (int i = 0; i < count; ++i)
        out.insert(key_of(i));
    return out;
}

template <typename Done>
bool wait_until(Done&& done, std::chrono::milliseconds timeout = 5s)
{
    // The condition is checked before each 5 ms sleep, so a condition already true returns at once
    // and a timeout returns false only after a check that still failed.
    auto give_up = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Saves as the window does, once a frame, until what was handed over is on disk.
bool save_until_durable(DocumentStore& store)
{
    // Each round hands over whatever is committed and waits at most 10 ms for it; the whole wait
    // stays within wait_until's five seconds.
    return wait_until([&] {
        store.save_committed();
        return store.flush_for(10ms);
    });
}

std::optional<StoreReport> report_of(std::span<const StoreReport> reports, StoreReport::Kind kind)
{
    // Returns the first report of that kind; any later report of the same kind is ignored.
    for (const auto& report : reports)
        if (report.kind == kind)
            return report;
    return std::nullopt;
}

TEST(StoreFaults, AFullDiskKeepsTheChangesSaysSoAndSavesThemOnceThereIsRoom)
{
    TempDir dir;
    test_support::FaultVfs vfs;
    auto store = open_or_fail(dir.path);
    ASSERT_TRUE(store);
    put_message(store->document(), 0);
    store->save_committed();
    ASSERT_TRUE(store->flush());

    // The first message is flushed before the fault, so it is on disk; every write after this
    // point fails as a full disk.
    vfs.fail_writes(SQLITE_FULL);
    for (int i = 1; i <= 5; ++i) {
        put_message(store->document(), i);
        store->save_committed();
    }
    // The writer works in the background, so the fault shows in health() only some time after
    // save_committed returns.
    ASSERT_TRUE(wait_until([&] { return store->health().problem.has_value(); }));
    auto health = store->health();
    EXPECT_EQ(health.problem, Fault::Full);
    EXPECT_NE(health.message.find("full"), std::string::npos) << health.message;
    EXPECT_GT(health.unsaved_bytes, 0u);
    EXPECT_FALSE(store->flush_for(100ms));
    // More than one refused write means the writer attempted the same changes again after the
    // first failure.
    EXPECT_GT(vfs.refused_writes(), 1u) << "the writer tries again";

    vfs.heal();
    // The retry is requested after heal(), so its attempt meets a disk that accepts writes.
    store->retry_now();
    ASSERT_TRUE(store->flush_for(5s));
    EXPECT_FALSE(store->health().problem);
    EXPECT_EQ(store->health().unsaved_bytes, 0u);
    store.reset();

    // A fresh open reading m0..m5 shows that the changes held in memory during the fault reached
    // the file.
    auto again = open_or_fail(dir.path);
    EXPECT_EQ(keys_in(again->document()), keys_below(6));
}

TEST(StoreFaults, WhatCannotBeWrittenByTheCloseGoesToTheRecoveryFileAndIntoTheStoreAtTheNextOpen)
{
    TempDir dir;
    std::string expected;
    {
        // The FaultVfs lives only inside this block, so the reopen below it runs with its fault
        // gone.
        test_support::FaultVfs vfs;
        auto store = open_or_fail(dir.path);
        put_message(store->document(), 0);
        store->save_committed();
        ASSERT_TRUE(store->flush());
        vfs.fail_writes(SQLITE_FULL);
        for (int i = 1; i <= 5; ++i) {
            put_message(store->document(), i);
            store->save_committed();
        }
        put_message(store->document(), 6); // left uncommitted: the close commits it
        // Captured after m6 is put but before the close, so it includes the change the close
        // itself commits.
        expected = store->document().canonical_dump();
        store.reset(); // the disk is still full
        EXPECT_TRUE(fs::exists(dir.path / "doc.recovery"));
    }
    auto store = open_or_fail(dir.path);
    EXPECT_EQ(store->document().canonical_dump(), expected);
    auto reports = store->take_reports();
    ASSERT_TRUE(report_of(reports, StoreReport::Kind::Recovered));
    EXPECT_FALSE(fs::exists(dir.path / "doc.recovery")) << "stored, so no longer needed";
    store.reset();
    // The recovery file is already deleted, so this third open proves the recovered changes are in
    // the database.
    EXPECT_EQ(open_or_fail(dir.path)->document().canonical_dump(), expected);
}

TEST(StoreFaults, ARecoveryFileThatCannotBeStoredYetStaysAndItsChangesWaitForTheWriter)
{
    TempDir dir;
    {
        // Writes fail before m0 is even handed over; only the close, writing the recovery file,
        // keeps it.
        test_support::FaultVfs vfs;
        auto store = open_or_fail(dir.path);
        vfs.fail_writes(SQLITE_FULL);
        put_message(store->document(), 0);
    }
    test_support::FaultVfs vfs;
    vfs.fail_writes(SQLITE_FULL);
    auto store = open_or_fail(dir.path);
    EXPECT_EQ(keys_in(store->document()), keys_below(1));
    // The disk is still full, so the recovered change cannot be stored yet and its recovery file
    // must stay.
    EXPECT_TRUE(fs::exists(dir.path / "doc.recovery"));
    EXPECT_TRUE(wait_until([&] { return store->health().problem == Fault::Full; }));
    vfs.heal();
    store->retry_now();
    ASSERT_TRUE(store->flush_for(5s));
    store.reset();
    // Deleting the recovery file before the last open means m0 can only come from the database
    // itself.
    fs::remove(dir.path / "doc.recovery");
    EXPECT_EQ(keys_in(open_or_fail(dir.path)->document()), keys_below(1));
}

TEST(StoreFaults, RecoverySectionsThatDoNotCheckOutAreSkippedAndCounted)
{
    // One section of three bytes, appended twice below so the file holds two identical sections.
    RecoverySection good{RecoverySection::Kind::Changes, {1, 2, 3}};
    TempDir dir;
    fs::create_directories(dir.path);
    auto file = dir.path / "doc.recovery";
    ASSERT_TRUE(append_recovery(file, std::span(&good, 1)));
    ASSERT_TRUE(append_recovery(file, std::span(&good, 1)));
    auto bytes = util::read_file(file).value();
    ASSERT_EQ(bytes.size() % 2, 0u);

    auto damaged_second = bytes;
    // Flipping one bit of the last byte touches only the second section, so the first must still
    // decode.
    damaged_second.back() ^= 0x40;
    auto cut_short = bytes;
    // Dropping the final byte leaves the second section incomplete; it is counted as damaged, not
    // returned partly.
    cut_short.resize(cut_short.size() - 1);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::size_t sections;
        std::uint64_t damaged;
    } cases[] = {
        {"whole", bytes, 2, 0},
        {"second section's bytes damaged", damaged_second, 1, 1},
        {"cut short", cut_short, 1, 1},
        {"not a recovery file", {'x', 'y'}, 0, 1},
        {"empty", {}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty input yields no sections and no damage, so an empty file is not reported as
        // damaged.
        auto contents = decode_recovery(c.bytes);
        EXPECT_EQ(contents.sections.size(), c.sections);
        EXPECT_EQ(contents.damaged_sections, c.damaged);
        // Every section that does decode must carry exactly the three original bytes.
        for (const auto& section : contents.sections)
            EXPECT_EQ(section.bytes, good.bytes);
    }
}

// Runs `body` in a child process that the file system treats as an ordinary user even when the
// tests run as root (a user namespace of its own, in which root has no rights over the files),
// so that a file's permissions hold. Returns the child's exit status.
int as_ordinary_user(const std::function<int()>& body)
{
    // The body runs in the forked child, so gtest expectations there would not reach this process;
    // the body reports through its exit code instead.
    pid_t child = ::fork();
    if (child == 0) {
        // Only a root process needs the new user namespace; exit code 77 tells callers that
        // namespaces are unavailable, and they skip.
        if (::geteuid() == 0 && ::unshare(CLONE_NEWUSER) != 0)
            ::_exit(77);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that did not exit normally, such as one killed by a signal, counts as 128, which no
    // caller accepts as success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

TEST(StoreFaults, AReadOnlyStoreOpensWithItsContentAndSaysItCannotBeWritten)
{
    TempDir dir;
    write_messages(dir.path, 3);
    // The file is left readable only, so the ordinary-user child can load it but not write to it.
    fs::permissions(dir.path / "doc.sqlite", fs::perms::owner_read);
    int status = as_ordinary_user([&] {
        auto store = open_store(dir.path, "doc", no_compaction(), std::nullopt);
        if (!store)
            return 1;
        if (keys_in((*store)->document()) != keys_below(3))
            return 2;
        put_message((*store)->document(), 3);
        (*store)->save_committed();
        // Returns 1, 2 or 3 for the step that failed; the parent only sees the number.
        if (!wait_until([&] { return (*store)->health().problem == Fault::ReadOnly; }))
            return 3;
        return 0; // the close puts the new message into the recovery file
    });
    if (status == 77)
        GTEST_SKIP() << "no user namespaces here";
    ASSERT_EQ(status, 0);
    // Write access comes back before the parent opens again, so the recovery file left by the
    // child's close can be stored; m3 reaching the document shows it was.
    fs::permissions(dir.path / "doc.sqlite", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(keys_in(open_or_fail(dir.path)->document()), keys_below(4));
}

TEST(StoreFaults, AStoreThatCannotBeCreatedIsAnErrorThatSaysWhy)
{
    TempDir dir;
    fs::create_directories(dir.path / "locked");
    // Read and search without write: the folder can be entered, but nothing can be created in it.
    fs::permissions(dir.path / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    // A directory sits where the database file belongs, so opening it cannot succeed.
    fs::create_directories(dir.path / "folder" / "doc.sqlite");
    struct Case {
        const char* name;
        fs::path dir;
        const char* says;
    } cases[] = {
        {"folder that cannot be written", dir.path / "locked", "Permission denied"},
        {"a folder where the file should be", dir.path / "folder", "Is a directory"},
        {"a folder that cannot be created", dir.path / "locked" / "below", "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int status = as_ordinary_user([&] {
            auto store = open_store(c.dir, "doc", no_compaction(), std::nullopt);
            if (store)
                return 1;
            // The expected phrases are the system's own texts for EACCES and EISDIR, which the
            // store must pass on in its message.
            return store.error().message.find(c.says) == std::string::npos ? 2 : 0;
        });
        if (status == 77)
            GTEST_SKIP() << "no user namespaces here";
        EXPECT_EQ(status, 0);
    }
}

// Pages of a table or index in the database file, leaves first.
std::vector<std::int64_t> pages_of(const fs::path& database, const std::string& table)
{
    sqlite3* db = nullptr;
    // The file is opened read-only and only for inspection, separate from any store connection.
    EXPECT_EQ(sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    // The dbstat virtual table lists the pages of each table or index; ordering by pagetype =
    // 'internal' puts leaf pages (false, 0) before internal ones, then by page number, so the last
    // entry of a multi-level table is an internal page. Errors here are not checked; an empty list
    // is caught by the callers' size checks or by at().
    sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = ? ORDER BY pagetype = 'internal', pageno", -1,
                       &s, nullptr);
    sqlite3_bind_text(s, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::int64_t> pages;
    while (sqlite3_step(s) == SQLITE_ROW)
        pages.push_back(sqlite3_column_int64(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return pages;
}

void damage_page(const fs::path& database, std::int64_t page, int offset = 0)
{
    int fd = ::open(database.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    std::vector<char> garbage(16, '\xa5');
    // Pages count from 1 and are taken as 4096 bytes; page 3 at offset 100 writes from byte 8292.
    // Page 1 at offset 0 hits the 100-byte file header, while offset 100 lands past it, in the
    // schema table's own page.
    ASSERT_EQ(::pwrite(fd, garbage.data(), garbage.size(), (page - 1) * 4096 + offset), 16);
    ::close(fd);
}

// Twelve messages in the snapshot, then 300 logged one row each; one page of one table damaged.
// Appends a row that does not load and opens the store once, which sets it aside.
void set_aside_a_row(const fs::path& dir)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "doc.sqlite").c_str(), &db), SQLITE_OK);
    // The row has no checksum, like a row from before checksums existed, and its bytes are framed
    // as a change that does not decode. Opening the store once moves it to quarantine, so that
    // table has a page to damage later.
    ASSERT_EQ(sqlite3_exec(db, "INSERT INTO changes(bytes) VALUES(x'03ffffff')", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    auto store = open_or_fail(dir);
    ASSERT_TRUE(report_of(store->take_reports(), StoreReport::Kind::RowsSetAside));
}

TEST(StoreFaults, ADamagedPageCostsTheRowsOnItNotTheStore)
{
    TempDir source;
    // 312 messages with the first 12 compacted: 300 log rows.
    write_messages(source.path, 312, 12);
    set_aside_a_row(source.path);
    struct Case {
        const char* name;
        const char* table;
        int page;   // which of the table's pages, leaves first; -1 for the last (its root)
        int offset; // where in the page
        bool snapshot_lost;
        bool rows_lost;
    } cases[] = {
        {"settings", "meta", 0, 0, false, false},
        {"snapshot", "snapshot", 0, 0, true, false},
        {"a leaf of the log", "changes", 3, 0, false, true},
        {"the root of the log", "changes", -1, 0, false, false},
        {"the key counter", "sqlite_sequence", 0, 0, false, false},
        {"the rows set aside", "quarantine", 0, 0, false, false},
        {"the schema", "sqlite_schema", 0, 100, false, false},
        {"the file header", "sqlite_schema", 0, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directories(dir.path);
        // Each case damages its own copy, so one case's damage never carries into the next.
        fs::copy_file(source.path / "doc.sqlite", dir.path / "doc.sqlite");
        auto pages = pages_of(dir.path / "doc.sqlite", c.table);
        // The chosen page index must exist; for -1 this only checks that the table has at least
        // one page.
        ASSERT_GT(pages.size(), std::size_t(std::max(c.page, 0)));
        damage_page(dir.path / "doc.sqlite", c.page < 0 ? pages.back() : pages[std::size_t(c.page)], c.offset);

        auto store = open_or_fail(dir.path);
        ASSERT_TRUE(store);
        auto reports = store->take_reports();
        auto keys = keys_in(store->document());
        if (c.rows_lost || c.snapshot_lost) {
            auto repaired = report_of(reports, StoreReport::Kind::Repaired);
            ASSERT_TRUE(repaired);
            ASSERT_TRUE(repaired->salvage);
            EXPECT_TRUE(fs::exists(repaired->path));
            EXPECT_EQ(repaired->salvage->snapshot_lost, c.snapshot_lost);
            if (c.rows_lost) {
                // The rows before the damaged page are all there; the ones after it wait for
                // the lost ones, which members may still send.
                EXPECT_GT(repaired->salvage->changes_lost, 0u);
                // Every one of the 300 logged rows is either recovered or lost; none goes
                // uncounted.
                EXPECT_EQ(repaired->salvage->changes_recovered + repaired->salvage->changes_lost, 300u);
                EXPECT_GE(keys.size(), 12u + 50u);
                // Each of the 312 messages is accounted for once: loaded as a key, lost with its
                // row, or queued behind a lost change.
                EXPECT_EQ(keys.size() + repaired->salvage->changes_lost + store->document().queued_changes(), 312u);
            }
        } else {
            EXPECT_EQ(keys, keys_below(312));
        }
        // Whatever happened, the store takes new changes and keeps them.
        put_message(store->document(), 1000);
        ASSERT_TRUE(save_until_durable(*store)) << store->health().message;
        store.reset();
        auto again = open_or_fail(dir.path);
        EXPECT_TRUE(again->document().get(crdt::root, key_of(1000)));
        EXPECT_EQ(keys_in(again->document()).size(), keys.size() + 1);
    }
}

TEST(StoreFaults, DamageFoundByAWriteRebuildsTheStoreFromTheDocumentInMemory)
{
    TempDir dir;
    write_messages(dir.path, 20);
    // sqlite_sequence is read only by the next append.
    damage_page(dir.path / "doc.sqlite", pages_of(dir.path / "doc.sqlite", "sqlite_sequence").at(0));
    // The open succeeds despite the damage; it surfaces only when the first append touches the
    // damaged page.
    auto store = open_or_fail(dir.path);
    ASSERT_TRUE(store);
    put_message(store->document(), 20);
    // Durable with no lasting problem means the damage was handled during the write; the Repaired
    // report below confirms it.
    ASSERT_TRUE(save_until_durable(*store));
    EXPECT_FALSE(store->health().problem);
    auto reports = store->take_reports();
    ASSERT_TRUE(report_of(reports, StoreReport::Kind::Repaired));
    // m21 is left uncommitted, so the close must commit and store it into the rebuilt database.
    put_message(store->document(), 21);
    store.reset();
    EXPECT_EQ(keys_in(open_or_fail(dir.path)->document()), keys_below(22));
}

TEST(StoreFaults, AFileCutShortLosesNothingWrittenAfterTheOpen)
{
    TempDir dir;
    write_messages(dir.path, 40);
    auto database = dir.path / "doc.sqlite";
    // Cutting off the last 100 bytes takes some of the latest rows; what still loads becomes
    // `kept`.
    fs::resize_file(database, fs::file_size(database) - 100);
    std::set<std::string> kept;
    {
        auto store = open_or_fail(dir.path);
        ASSERT_TRUE(store);
        kept = keys_in(store->document());
        put_message(store->document(), 100);
        // Not flushed: the close must store m100 on its own.
        store->save_committed();
    }
    // A second open confirms that the first reopen neither lost m100 nor undid what loaded.
    for (int round = 0; round < 2; ++round) {
        auto store = open_or_fail(dir.path);
        ASSERT_TRUE(store);
        auto keys = keys_in(store->document());
        EXPECT_TRUE(keys.contains(key_of(100))) << "round " << round;
        kept.insert(key_of(100));
        EXPECT_EQ(keys, kept);
    }
}

// Finds `needle` in the file and overwrites 32 bytes from there.
void damage_bytes_at(const fs::path& file, std::string_view needle)
{
    auto bytes = util::read_file(file).value();
    std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Only the first match is damaged; the 32 bytes cover the needle and the 15 bytes after it.
    auto at = all.find(needle);
    ASSERT_NE(at, std::string_view::npos);
    int fd = ::open(file.c_str(), O_WRONLY);
    std::vector<char> garbage(32, 'Z');
    ASSERT_EQ(::pwrite(fd, garbage.data(), garbage.size(), static_cast<off_t>(at)), 32);
    ::close(fd);
}

TEST(StoreFaults, ADamagedRowIsSetAsideWholeAndChangesWaitingForItAreCounted)
{
    TempDir dir;
    write_messages(dir.path, 30);
    // m17's text is unique in the file, so exactly one row is damaged.
    damage_bytes_at(dir.path / "doc.sqlite", "message number 17");
    auto store = open_or_fail(dir.path);
    ASSERT_TRUE(store);
    auto reports = store->take_reports();
    auto set_aside = report_of(reports, StoreReport::Kind::RowsSetAside);
    ASSERT_TRUE(set_aside);
    EXPECT_EQ(set_aside->count, 1u);
    // The damaged text never shows; the rows after it wait for it.
    EXPECT_EQ(keys_in(store->document()), keys_below(17));
    EXPECT_EQ(store->document().queued_changes(), 12u);

    // New work goes on top of what loaded, so it survives a restart.
    put_message(store->document(), 100);
    store.reset();
    auto again = open_or_fail(dir.path);
    auto keys = keys_in(again->document());
    EXPECT_TRUE(keys.contains(key_of(100)));
    EXPECT_FALSE(keys.contains(key_of(17)));
}

// Rows written before rows had checksums are checked by the document alone: one that fails
// halfway must not leave its first changes behind.
TEST(StoreFaults, ARowThatFailsHalfwayLeavesNothingOfItselfInTheDocument)
{
    TempDir dir;
    crdt::Document source;
    // Each message is its own commit, so `good` holds two separate changes, m1 and m2.
    auto make = [&](int i) {
        put_message(source, i);
        source.commit();
    };
    make(0);
    auto base = source.save();
    make(1);
    make(2);
    auto good = source.save_incremental(); // the two changes after the snapshot
    {
        auto store = open_or_fail(dir.path);
        // Opening and closing once creates the tables; the snapshot insert succeeding afterwards
        // shows the empty store left no snapshot row.
        store.reset();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir.path / "doc.sqlite").c_str(), &db), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO snapshot(id, bytes) VALUES(1, ?)", -1, &s, nullptr);
        sqlite3_bind_blob(s, 1, base.data(), static_cast<int>(base.size()), SQLITE_STATIC);
        ASSERT_EQ(sqlite3_step(s), SQLITE_DONE);
        sqlite3_finalize(s);
        // Two good changes, then three bytes framed as a change that does not decode; no
        // checksum, as rows written before checksums existed.
        auto row = good;
        // The row is well framed end to end, so it passes the framing check and fails only when
        // its third change is decoded, after two good ones.
        row.push_back(3);
        row.insert(row.end(), {0xff, 0xff, 0xff});
        sqlite3_prepare_v2(db, "INSERT INTO changes(bytes) VALUES(?)", -1, &s, nullptr);
        sqlite3_bind_blob(s, 1, row.data(), static_cast<int>(row.size()), SQLITE_STATIC);
        ASSERT_EQ(sqlite3_step(s), SQLITE_DONE);
        sqlite3_finalize(s);
        sqlite3_close(db);
    }
    auto store = open_or_fail(dir.path);
    ASSERT_TRUE(store);
    // Loading is all or nothing per row: m1 and m2 are valid, yet only the snapshot's m0 loads.
    EXPECT_EQ(keys_in(store->document()), keys_below(1)) << "the row's two good changes stay out too";
    ASSERT_TRUE(report_of(store->take_reports(), StoreReport::Kind::RowsSetAside));
    put_message(store->document(), 5);
    store.reset();
    auto again = open_or_fail(dir.path);
    // The next open shows m5 kept and the quarantined row still kept out.
    EXPECT_EQ(keys_in(again->document()), (std::set<std::string>{key_of(0), key_of(5)}));
}

// Appends messages until killed, as an abruptly stopped program would.
void kill_while_writing(const fs::path& dir)
{
    // The child never leaves its loop; only the parent's SIGKILL ends it, so the store never
    // closes and its journal stays behind.
    pid_t child = ::fork();
    if (child == 0) {
        auto store = open_store(dir, "doc", no_compaction(), std::nullopt);
        for (int i = 0;; ++i) {
            put_message((*store)->document(), i);
            (*store)->save_committed();
            (void)(*store)->flush();
            if (i == 20) {
                // The marker is written only after message 20 is flushed, so at least 21 messages
                // are on disk when the kill comes.
                std::ofstream(dir / "ready") << "1";
            }
        }
    }
    ASSERT_TRUE(wait_until([&] { return fs::exists(dir / "ready"); }, 20s));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST(StoreFaults, ALostJournalIsReportedAndACleanCloseOrAKeptJournalIsNot)
{
    struct Case {
        const char* name;
        bool killed;
        bool delete_journal;
        bool reported;
    } cases[] = {
        {"killed, journal deleted", true, true, true},
        {"killed, journal kept", true, false, false},
        {"closed cleanly", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directories(dir.path);
        if (c.killed)
            kill_while_writing(dir.path);
        else
            write_messages(dir.path, 3);
        auto journal = dir.path / "doc.sqlite-wal";
        // A clean close leaves no -wal file behind, while a killed writer does, so only killed
        // cases can delete one.
        EXPECT_EQ(fs::exists(journal), c.killed);
        if (c.delete_journal)
            fs::remove(journal);
        auto store = open_or_fail(dir.path);
        ASSERT_TRUE(store);
        EXPECT_EQ(report_of(store->take_reports(), StoreReport::Kind::JournalMissing).has_value(), c.reported);
    }
}

TEST(StoreFaults, AnEmptyStoreFileIsReportedNotTakenForANewStore)
{
    TempDir dir;
    fs::create_directories(dir.path);
    // A zero-length file where the database belongs; the store must not quietly begin a new store
    // in it.
    std::ofstream(dir.path / "doc.sqlite").close();
    auto store = open_or_fail(dir.path);
    ASSERT_TRUE(store);
    auto repaired = report_of(store->take_reports(), StoreReport::Kind::Repaired);
    ASSERT_TRUE(repaired);
    // The Repaired report's salvage must explain that the file was empty.
    EXPECT_NE(repaired->salvage->reason.find("empty"), std::string::npos);
}

TEST(StoreFaults, TheStoreAndItsFolderArePrivateToTheirOwner)
{
    TempDir dir;
    fs::create_directories(dir.path);
    // The folder starts group- and world-readable, so the later 0700 shows the store tightened it.
    fs::permissions(dir.path, fs::perms(0755));
    {
        // Opening in two missing folders creates both, each private to the owner.
        auto store = open_or_fail(dir.path / "new" / "folder");
        auto existing = open_or_fail(dir.path);
        put_message(existing->document(), 0);
        existing->save_committed();
        ASSERT_TRUE(existing->flush());
        // The journal's mode is checked while the store is open, before a clean close removes it.
        EXPECT_EQ(fs::status(dir.path / "doc.sqlite-wal").permissions(), fs::perms(0600));
    }
    EXPECT_EQ(fs::status(dir.path / "new").permissions(), fs::perms(0700));
    EXPECT_EQ(fs::status(dir.path / "new" / "folder").permissions(), fs::perms(0700));
    EXPECT_EQ(fs::status(dir.path).permissions(), fs::perms(0700)) << "an existing store folder is closed too";
    EXPECT_EQ(fs::status(dir.path / "doc.sqlite").permissions(), fs::perms(0600));
}

// A snapshot cannot hold a change whose dependencies have not arrived, so folding the log must
// keep the rows that hold one.
TEST(StoreFaults, CompactionKeepsRowsWhoseChangesWaitForTheirDependencies)
{
    TempDir dir;
    crdt::Document peer;
    put_message(peer, 0);
    peer.commit();
    // `first` holds m0's change; `later`, taken since the heads after m0, holds only m1's, which
    // depends on it.
    auto first = peer.get_changes();
    auto heads = peer.get_heads();
    put_message(peer, 1);
    peer.commit();
    auto later = peer.get_changes(heads);
    {
        auto store = open_or_fail(dir.path);
        ASSERT_TRUE(store->document().apply_changes(later));
        // m1 cannot apply without m0, so it waits in the queue rather than in the document.
        EXPECT_EQ(store->document().queued_changes(), 1u);
        // The change waits in memory; the row that carried it is the store's to keep.
        store.reset();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir.path / "doc.sqlite").c_str(), &db), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        // The closed store has not logged the queued change, so the test inserts the row that
        // carried it by hand.
        sqlite3_prepare_v2(db, "INSERT INTO changes(bytes) VALUES(?)", -1, &s, nullptr);
        sqlite3_bind_blob(s, 1, later.data(), static_cast<int>(later.size()), SQLITE_STATIC);
        ASSERT_EQ(sqlite3_step(s), SQLITE_DONE);
        sqlite3_finalize(s);
        sqlite3_close(db);
    }
    {
        auto store = open_or_fail(dir.path);
        EXPECT_EQ(store->document().queued_changes(), 1u);
        // Compacting with the change still queued must leave its row in the log rather than fold
        // it away.
        store->compact();
        ASSERT_TRUE(store->flush());
    }
    auto store = open_or_fail(dir.path);
    EXPECT_EQ(store->document().queued_changes(), 1u) << "the waiting change survived the compaction";
    // Supplying m0 releases the waiting change, so both keys appear.
    ASSERT_TRUE(store->document().apply_changes(first));
    EXPECT_EQ(keys_in(store->document()), keys_below(2));
}

} // namespace
