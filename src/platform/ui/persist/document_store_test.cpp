/*
 * Tests the document store end to end on real files, each test in its own temporary folder. The
 * first group checks that saved changes survive a reopen, that compaction and replacement rewrite
 * the log, and that a legacy document is merged only once. It also checks how a damaged database
 * and one of an unknown format are handled at open. The last two tests kill a separate child
 * process with SIGKILL and check that the store still opens and keeps the keys the child reported.
 * Stores are opened in nested scopes, so each destructor's final write happens before the next
 * open reads the files.
 */
#include "platform/ui/persist/document_store.h"

#include <csignal>
#include <fcntl.h>
#include <sqlite3.h>
#include <fstream>
#include <random>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/util/file.h"
#include "platform/util/random.h"

namespace {

namespace fs = std::filesystem;
using namespace ruvo_ui::persist;

// Gives each test a folder with a random name under the system temp directory, so runs never share
// files. The folder itself is not created here; tests that need it call create_directories. The
// destructor removes it together with every file the store left there.
class TempDir {
public:
    TempDir()
        : path(fs::temp_directory_path() / ("persist-test-" + util::uuid_v4_hex()))
    {
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

// Opens the store under `dir` and returns its canonical dump, for comparing whole documents. A
// failed open records a non-fatal failure and returns an empty string, so the caller's comparison
// fails as well. The store closes again before this returns.
std::string dump_of(const fs::path& dir)
{
    auto store = open(dir, "doc");
    EXPECT_TRUE(store) << (store ? "" : store.error().message);
    return store ? (*store)->document().canonical_dump() : "";
}

void put_text(crdt::Document& doc, std::string_view key, std::string_view value)
{
    // An ASSERT inside a void helper returns only from the helper, so a failed put does not stop
    // the calling test by itself.
    ASSERT_TRUE(doc.put(crdt::root, key, crdt::Scalar(std::string(value))));
}

// Appends rather than "k" + ..., which g++ 12 misreads as an overlapping copy.
std::string key_of(int i)
{
    std::string key = "k";
    key += std::to_string(i);
    return key;
}

TEST(DocumentStore, ReopensWithEveryCommittedChange)
{
    TempDir dir;
    std::string expected;
    {
        auto store = open(dir.path, "doc");
        ASSERT_TRUE(store) << store.error().message;
        auto& doc = (*store)->document();
        EXPECT_EQ(doc.length(crdt::root), 0u);
        put_text(doc, "a", "1");
        (*store)->save_committed();
        put_text(doc, "b", "2");
        auto list = doc.put_object(crdt::root, "list", crdt::ObjType::List);
        ASSERT_TRUE(list);
        ASSERT_TRUE(doc.insert(*list, 0, crdt::Scalar(std::int64_t(5))));
        (*store)->save_committed();
        ASSERT_TRUE((*store)->flush());
        // Two saves produce generations 1 and 2, so once flush returns the durable generation is
        // 2.
        EXPECT_EQ((*store)->durable_generation(), 2u);
        put_text(doc, "c", "uncommitted when the store closes, saved by the close");
        expected = doc.canonical_dump();
    }
    // The reopened store must match exactly, including the last put, which was neither committed
    // nor saved before the destructor ran.
    EXPECT_EQ(dump_of(dir.path), expected);
    EXPECT_TRUE(fs::exists(dir.path / "doc.sqlite"));
}

TEST(DocumentStore, CompactionKeepsTheContentAndEmptiesTheLog)
{
    TempDir dir;
    std::string expected;
    {
        // StoreOptions{5} sets only the first field, compact_after_changes, to 5; the other
        // options keep their defaults.
        auto store = open_store(dir.path, "doc", StoreOptions{5}, std::nullopt);
        ASSERT_TRUE(store);
        auto& doc = (*store)->document();
        for (int i = 0; i < 12; ++i) {
            put_text(doc, key_of(i), std::to_string(i));
            (*store)->save_committed();
            ASSERT_TRUE((*store)->flush()); // one row each: unflushed saves would share a row
        }
        ASSERT_TRUE((*store)->flush());
        // Twelve one-row saves exceed the threshold of 5, so maybe_compact posts a compaction, and
        // the flush after it waits for the writer to finish it.
        EXPECT_EQ((*store)->changes_in_log(), 12u);
        (*store)->maybe_compact();
        ASSERT_TRUE((*store)->flush());
        EXPECT_EQ((*store)->changes_in_log(), 0u);
        put_text(doc, "after", "snapshot");
        (*store)->save_committed();
        expected = doc.canonical_dump();
    }
    auto store = open_store(dir.path, "doc", StoreOptions{5}, std::nullopt);
    ASSERT_TRUE(store);
    EXPECT_EQ((*store)->document().canonical_dump(), expected);
    // After the reopen, the log holds only the row saved after the snapshot. One row is below the
    // threshold of 5, so the open does not fold it.
    EXPECT_EQ((*store)->changes_in_log(), 1u);
}

TEST(DocumentStore, ReplacingTheDocumentDropsTheOldOneOnDiskToo)
{
    TempDir dir;
    crdt::Document replacement;
    put_text(replacement, "theirs", "kept");
    replacement.commit();
    {
        auto store = open(dir.path, "doc");
        ASSERT_TRUE(store);
        auto& doc = (*store)->document();
        put_text(doc, "mine", "dropped");
        (*store)->save_committed();
        ASSERT_TRUE((*store)->flush());
        put_text(doc, "mine_unsaved", "dropped too");
        (*store)->replace(replacement.fork());
        put_text((*store)->document(), "after", "kept");
        (*store)->save_committed();
    }
    auto store = open(dir.path, "doc");
    ASSERT_TRUE(store);
    auto& doc = (*store)->document();
    EXPECT_EQ(doc.keys(crdt::root), (std::vector<std::string>{"after", "theirs"}));
    EXPECT_EQ((*store)->changes_in_log(), 1u);
}

TEST(DocumentStore, ALongLogFoundAtOpenIsFoldedOnTheWriterThread)
{
    TempDir dir;
    std::string expected;
    {
        // A threshold of 100 keeps all eight rows in the log. The second open uses a threshold of
        // 5, so its 8 rows are folded on the writer thread: logged_changes still reports 8
        // replayed, yet the log is empty after flush. The third open then replays none.
        auto store = open_store(dir.path, "doc", StoreOptions{100}, std::nullopt);
        ASSERT_TRUE(store);
        for (int i = 0; i < 8; ++i) {
            put_text((*store)->document(), key_of(i), std::to_string(i));
            (*store)->save_committed();
            ASSERT_TRUE((*store)->flush());
        }
        expected = (*store)->document().canonical_dump();
    }
    {
        auto store = open_store(dir.path, "doc", StoreOptions{5}, std::nullopt);
        ASSERT_TRUE(store);
        EXPECT_EQ((*store)->open_timings().logged_changes, 8u);
        EXPECT_EQ((*store)->document().canonical_dump(), expected);
        ASSERT_TRUE((*store)->flush());
        EXPECT_EQ((*store)->changes_in_log(), 0u);
    }
    auto store = open_store(dir.path, "doc", StoreOptions{5}, std::nullopt);
    ASSERT_TRUE(store);
    EXPECT_EQ((*store)->open_timings().logged_changes, 0u);
    EXPECT_EQ((*store)->document().canonical_dump(), expected);
}

TEST(DocumentStore, MergesTheLegacyDocumentOnceAndLeavesItUntouched)
{
    TempDir dir;
    fs::create_directories(dir.path);
    // The legacy file sits in `dir` itself while the store opens in dir/store, so open_migrating
    // has to create the store's folder.
    auto legacy_path = dir.path / "workspace.legacy";
    crdt::Document legacy;
    put_text(legacy, "from", "legacy");
    legacy.commit();
    auto legacy_bytes = legacy.save();
    ASSERT_TRUE(util::write_file_atomic(legacy_path, legacy_bytes));

    {
        auto store = open_migrating(dir.path / "store", "doc", legacy_path);
        ASSERT_TRUE(store) << store.error().message;
        EXPECT_TRUE((*store)->legacy_merged());
        auto from = (*store)->document().get(crdt::root, "from");
        ASSERT_TRUE(from);
        // The user deletes the migrated key; a second open must not bring it back.
        ASSERT_TRUE((*store)->document().delete_key(crdt::root, "from"));
    }
    auto again = open_migrating(dir.path / "store", "doc", legacy_path);
    ASSERT_TRUE(again);
    EXPECT_FALSE((*again)->document().get(crdt::root, "from"));
    // The legacy file must still hold exactly the bytes written at the start.
    EXPECT_EQ(util::read_file(legacy_path).value(), legacy_bytes);
}

TEST(DocumentStore, UnreadableLegacyFileIsRetriedAndAMissingOneIsNot)
{
    TempDir dir;
    fs::create_directories(dir.path);
    auto legacy_path = dir.path / "workspace.legacy";
    // Text that is not a CRDT save makes the merge fail: the store still opens but is not marked
    // merged. Once the file is removed, the next open counts the missing file as merged.
    std::ofstream(legacy_path) << "not a document";
    {
        auto store = open_migrating(dir.path / "store", "doc", legacy_path);
        ASSERT_TRUE(store);
        EXPECT_FALSE((*store)->legacy_merged());
    }
    fs::remove(legacy_path);
    auto store = open_migrating(dir.path / "store", "doc", legacy_path);
    ASSERT_TRUE(store);
    EXPECT_TRUE((*store)->legacy_merged());
}

TEST(DocumentStore, DamagedDatabaseIsMovedAsideAndAFreshStoreStarts)
{
    TempDir dir;
    fs::create_directories(dir.path);
    // 8192 bytes of 'x' are not an SQLite database. The open must move the file aside under a name
    // starting with doc.sqlite.damaged- and start with an empty document.
    std::ofstream(dir.path / "doc.sqlite") << std::string(8192, 'x');
    auto store = open(dir.path, "doc");
    ASSERT_TRUE(store) << store.error().message;
    EXPECT_EQ((*store)->document().length(crdt::root), 0u);
    int aside = 0;
    for (auto& entry : fs::directory_iterator(dir.path)) {
        if (entry.path().filename().string().starts_with("doc.sqlite.damaged-")) {
            ++aside;
            EXPECT_EQ(fs::file_size(entry.path()), 8192u); // kept as it was
        }
    }
    EXPECT_EQ(aside, 1);
}

TEST(DocumentStore, StoreOfAnUnknownFormatIsRefusedAndKept)
{
    TempDir dir;
    {
        auto store = open(dir.path, "doc");
        ASSERT_TRUE(store);
    }
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir.path / "doc.sqlite").c_str(), &db), SQLITE_OK);
        // Sets the format row of the meta table to 99 directly through SQLite, without going
        // through the store.
        ASSERT_EQ(sqlite3_exec(db, "UPDATE meta SET value = '99' WHERE key = 'format'", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    auto store = open(dir.path, "doc");
    ASSERT_FALSE(store);
    EXPECT_NE(store.error().message.find("format 99"), std::string::npos);
    // Unlike a damaged file, a store of an unknown format is refused and left where it was.
    EXPECT_TRUE(fs::exists(dir.path / "doc.sqlite"));
}

TEST(DocumentStore, FolderThatCannotBeCreatedIsAnError)
{
    TempDir dir;
    fs::create_directories(dir.path);
    std::ofstream(dir.path / "file") << "x";
    // A regular file sits where a folder would have to be created, so creating the store's folder
    // fails and open returns an error.
    EXPECT_FALSE(open(dir.path / "file" / "store", "doc"));
}

// Runs the crash child on `dir` with `mode` (none, or "handed" and a sync time), lets it get
// going, kills it after `after`, and returns the keys it reported.
std::vector<std::string> run_until_killed(const fs::path& dir, std::vector<std::string> mode,
                                          std::chrono::milliseconds after)
{
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    pid_t child = ::fork();
    // In the child, the pipe's write end replaces stdout, so every line the crash child prints
    // reaches the parent. _exit(127) runs only if execv fails.
    if (child == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        std::vector<const char*> argv{PERSIST_CRASH_CHILD, dir.c_str(), "doc"};
        for (const auto& arg : mode)
            argv.push_back(arg.c_str());
        argv.push_back(nullptr);
        ::execv(PERSIST_CRASH_CHILD, const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string pending;
    char buffer[4096];
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    auto read_until = [&](auto done) {
        while (!done()) {
            // A read that returns nothing, whether EAGAIN or end of file, sleeps half a
            // millisecond before the loop checks its condition again.
            ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n > 0)
                pending.append(buffer, std::size_t(n));
            else
                ::usleep(500);
        }
    };
    // Let the child get going (it has reported at least once), then kill it.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits for the first complete line, giving up after 20 seconds, and only then starts the
    // `after` countdown.
    read_until([&] { return pending.find('\n') != std::string::npos || std::chrono::steady_clock::now() > give_up; });
    auto deadline = std::chrono::steady_clock::now() + after;
    read_until([&] { return std::chrono::steady_clock::now() > deadline; });
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child is dead, so these reads drain what is still in the pipe until they return 0 or an
    // error.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        pending.append(buffer, std::size_t(n));
    ::close(out[0]);
    std::vector<std::string> reported;
    std::size_t start = 0;
    // Splits the output at newlines. A last partial line cut off by the kill has no newline and is
    // dropped.
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
        reported.push_back(pending.substr(start, end - start));
    return reported;
}

// A writer killed at random moments never loses a change it had reported as written, and never
// leaves a store that cannot be opened.
TEST(DocumentStore, SurvivesBeingKilledAtRandomMoments)
{
    TempDir dir;
    // The fixed seed makes the kill delays, each from 0 to 149 ms, the same on every run.
    std::mt19937 random(12345);
    std::set<std::string> reported;
    for (int round = 0; round < 12; ++round) {
        auto keys = run_until_killed(dir.path, {}, std::chrono::milliseconds(random() % 150));
        // Reported keys accumulate over all twelve rounds on the same folder, so each reopen
        // checks every key reported in any earlier round too.
        reported.insert(keys.begin(), keys.end());
        auto store = open(dir.path, "doc");
        ASSERT_TRUE(store) << "round " << round << ": " << store.error().message;
        for (const auto& key : reported)
            ASSERT_TRUE((*store)->document().get(crdt::root, key)) << "round " << round << " lost " << key;
    }
    // More than twelve keys in total shows that the child got writes through, not merely one
    // report per round.
    EXPECT_GT(reported.size(), 12u);
}

// Keystrokes come faster than a slow disk syncs; a program killed meanwhile must not lose the
// ones it had handed over before the one being written.
TEST(DocumentStore, AKilledProgramLosesAtMostTheLastHandedOverChangeEvenOnASlowDisk)
{
    TempDir dir;
    for (int round = 0; round < 3; ++round) {
        auto handed = run_until_killed(dir.path, {"handed", "30"}, std::chrono::milliseconds(200));
        // Over 200 ms against a 30 ms sync time, the child must hand over at least 21 keys, so
        // losing only the last one is a meaningful bound.
        ASSERT_GT(handed.size(), 20u);
        auto store = open(dir.path, "doc");
        ASSERT_TRUE(store) << store.error().message;
        int lost = 0;
        for (const auto& key : handed)
            lost += (*store)->document().get(crdt::root, key) ? 0 : 1;
        EXPECT_LE(lost, 1) << "round " << round << ": of " << handed.size();
    }
}

} // namespace
