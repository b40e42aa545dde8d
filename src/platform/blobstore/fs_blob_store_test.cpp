/*
 * Exercises FsBlobStore on real temporary folders: round trips keyed by SHA-256, refusal of
 * malformed identifiers, the size, count and total limits and how eviction restores room,
 * corruption detection, cleanup after a failed rename, concurrent puts, change notifications, and
 * the free functions over an installed store. Each test builds its stores inside its own TempDir,
 * and files_under inspects that folder directly to check what a put left on disk.
 */
#include "platform/blobstore/blobstore.h"
#include "platform/blobstore/fs_blob_store.h"
#include "platform/util/random.h"
#include "platform/util/sha256.h"

#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using blobstore::Bytes;
using blobstore::FsBlobStore;

class TempDir {
  public:
    // A random suffix keeps test processes running at the same time from sharing a folder.
    TempDir() : path(fs::temp_directory_path() / ("blobstore-test-" + util::uuid_v4_hex()))
    {
        fs::create_directories(path);
    }
    // Removes everything the stores wrote, shard folders included, when the test ends.
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

Bytes bytes_of(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// Counts regular files only, so shard folders and a directory squatting on a blob's name are not
// counted, while a leftover temporary file would be.
std::size_t files_under(const fs::path& root)
{
    std::size_t n = 0;
    for (auto& entry : fs::recursive_directory_iterator(root))
        n += entry.is_regular_file() ? 1 : 0;
    return n;
}

TEST(FsBlobStore, RoundTripsBytesUnderTheirSha256)
{
    TempDir dir;
    FsBlobStore store(dir.path / "blobs", blobstore::Limits{});
    auto bytes = bytes_of("hello, store");
    auto id = store.put(bytes);
    ASSERT_TRUE(id) << id.error().message;
    EXPECT_EQ(*id, util::sha256_hex(bytes));
    EXPECT_TRUE(blobstore::is_blob_id(*id));
    EXPECT_TRUE(store.has(*id));
    // A freshly stored blob reports Decoding, the same state the listener test sees at the end of
    // a put.
    EXPECT_EQ(store.state(*id), blobstore::BlobState::Decoding);
    EXPECT_EQ(store.get(*id).value(), bytes);
    EXPECT_EQ(store.put(bytes).value(), *id); // storing again is the same blob
    // One file after two puts of the same bytes.
    EXPECT_EQ(files_under(dir.path), 1u);

    // The empty input is a valid blob with its own identifier.
    auto empty = store.put({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(store.get(*empty).value(), Bytes{});
}

TEST(FsBlobStore, RefusesMalformedAndMissingIdentifiers)
{
    TempDir dir;
    FsBlobStore store(dir.path, blobstore::Limits{});
    // Each entry breaks the identifier shape differently: empty, a path that climbs out of the
    // root, uppercase hex, 63 characters, and 63 characters plus a separator.
    std::vector<std::string> bad = {"",
                                    "../../etc/passwd",
                                    "AB",
                                    std::string(64, 'A'),
                                    std::string(63, 'a'),
                                    std::string(63, 'a') + "/"};
    for (const auto& id : bad) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(store.get(id));
        EXPECT_FALSE(store.has(id));
        EXPECT_EQ(store.state(id), blobstore::BlobState::Unavailable);
    }
    // Well formed but never stored, so get fails.
    EXPECT_FALSE(store.get(std::string(64, 'a')));
    // put_checked refuses bytes whose hash differs from the expected identifier and accepts them
    // when it matches.
    EXPECT_FALSE(store.put_checked(bytes_of("x"), std::string(64, 'a')));
    EXPECT_TRUE(store.put_checked(bytes_of("x"), util::sha256_hex(bytes_of("x"))));
}

TEST(FsBlobStore, AcceptsExactlyTheSizeLimitAndRefusesOneByteMore)
{
    TempDir dir;
    FsBlobStore store(dir.path, 33'554'432, 268'435'456, 8'192, 16'384);
    Bytes at_limit(33'554'432, 0x5a);
    // Exactly max_blob_bytes is accepted: the limit is inclusive.
    EXPECT_TRUE(store.put(at_limit));
    at_limit.push_back(0);
    auto over = store.put(at_limit);
    ASSERT_FALSE(over);
    // The refusal message names the limit in bytes.
    EXPECT_NE(over.error().message.find("33554432-byte limit"), std::string::npos)
        << over.error().message;
}

TEST(FsBlobStore, RefusesPutsBeyondTheCountAndTotalLimitsUntilEviction)
{
    TempDir dir;
    // Limits: 100 bytes per blob, 10 bytes in total, 2 blobs.
    FsBlobStore store(dir.path, 100, 10, 2, 64);
    auto a = store.put(bytes_of("aaaa"));
    ASSERT_TRUE(a);
    EXPECT_FALSE(store.put(bytes_of("bbbbbbbb"))); // 12 bytes > 10
    // Total 4 + 2 = 6 bytes in 2 blobs, within both limits.
    auto b = store.put(bytes_of("bb"));
    ASSERT_TRUE(b);
    EXPECT_FALSE(store.put(bytes_of("c"))); // third blob

    // Keeping only b removes a, freeing its 4 bytes and a blob slot, after which "c" fits with 2
    // blobs and 3 bytes.
    auto report = store.evict_unreferenced({*b});
    ASSERT_TRUE(report);
    EXPECT_EQ(report->removed, 1u);
    EXPECT_EQ(report->freed_bytes, 4u);
    EXPECT_FALSE(store.has(*a));
    EXPECT_TRUE(store.has(*b));
    EXPECT_TRUE(store.put(bytes_of("c")));

    // A store reopened over the same folder counts what is already there.
    FsBlobStore reopened(dir.path, 100, 10, 2, 64);
    // The reopened store counts b and c from disk, so a third blob is refused although this
    // instance stored nothing.
    EXPECT_FALSE(reopened.put(bytes_of("d")));
}

TEST(FsBlobStore, DetectsCorruptionAndHealsOnTheNextPut)
{
    TempDir dir;
    FsBlobStore store(dir.path, blobstore::Limits{});
    auto bytes = bytes_of("precious bytes");
    auto id = store.put(bytes).value();
    auto path = dir.path / id.substr(0, 2) / id;

    {
        // Overwrites the byte at offset 3 in place without changing the length, so only a content
        // check can notice.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(3);
        file.put('X');
    }
    auto damaged = store.get(id);
    ASSERT_FALSE(damaged);
    EXPECT_NE(damaged.error().message.find("corrupt"), std::string::npos);

    fs::resize_file(path, 4); // truncated: a put of the real bytes replaces it
    EXPECT_FALSE(store.get(id));
    // The put rewrites the damaged file instead of treating the existing file as the blob.
    EXPECT_TRUE(store.put(bytes));
    EXPECT_EQ(store.get(id).value(), bytes);
}

TEST(FsBlobStore, FailedWriteLeavesNeitherBlobNorTemporaryFile)
{
    TempDir dir;
    FsBlobStore store(dir.path, blobstore::Limits{});
    auto bytes = bytes_of("cannot land");
    auto id = util::sha256_hex(bytes);
    // A directory squatting on the blob's name makes the final rename fail.
    fs::create_directories(dir.path / id.substr(0, 2) / id);
    EXPECT_FALSE(store.put(bytes));
    EXPECT_FALSE(store.get(id));
    // Zero files: the temporary file is gone after the rename failed, and the squatting directory
    // does not count.
    EXPECT_EQ(files_under(dir.path), 0u);
    // The failed write gave its reservation back.
    FsBlobStore tight(dir.path / "other", 100, 100, 1, 64);
    fs::create_directories(dir.path / "other" / id.substr(0, 2) / id);
    EXPECT_FALSE(tight.put(bytes));
    fs::remove(dir.path / "other" / id.substr(0, 2) / id);
    // With max_blobs 1, this put succeeds only because the failed one did not keep its count.
    EXPECT_TRUE(tight.put(bytes));
}

TEST(FsBlobStore, UnusableRootReportsErrorsPerCall)
{
    TempDir dir;
    std::ofstream(dir.path / "file") << "not a directory";
    // The root lies beneath a regular file and cannot be created; construction still succeeds and
    // each call reports the failure.
    FsBlobStore store(dir.path / "file" / "blobs", blobstore::Limits{});
    auto put = store.put(bytes_of("x"));
    ASSERT_FALSE(put);
    EXPECT_FALSE(put.error().message.empty());
    EXPECT_FALSE(store.get(util::sha256_hex(bytes_of("x"))));
    // Eviction with nothing stored has nothing to remove and still succeeds.
    EXPECT_TRUE(store.evict_unreferenced({}));
}

TEST(FsBlobStore, ConcurrentPutsOfTheSameBytesCountOnce)
{
    TempDir dir;
    // Only one blob is allowed, so the four puts of identical bytes all succeed only if they are
    // counted as one.
    FsBlobStore store(dir.path, 1'000'000, 1'000'000, 1, 64);
    Bytes bytes(100'000, 7);
    std::vector<std::thread> threads;
    std::atomic<int> ok = 0;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] { ok += store.put(bytes) ? 1 : 0; });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ok.load(), 4);
    EXPECT_EQ(store.get(util::sha256_hex(bytes)).value(), bytes);
    // Bytes{1} is a one-byte blob; its refusal shows the four puts fill the single slot.
    EXPECT_FALSE(store.put(Bytes{1})); // still exactly one blob accounted
}

TEST(FsBlobStore, ListenersHearEveryChangeOfABlobsState)
{
    TempDir dir;
    FsBlobStore store(dir.path, blobstore::Limits{});
    auto bytes = bytes_of("arriving");
    auto id = util::sha256_hex(bytes);
    std::vector<blobstore::BlobState> heard;
    // The listener samples the state at each notification, recording the sequence of states a put
    // passes through.
    store.set_change_listener([&] { heard.push_back(store.state(id)); });

    ASSERT_TRUE(store.put(bytes));
    using enum blobstore::BlobState;
    EXPECT_EQ(heard, (std::vector{Loading, Decoding}));
    // generation counts notifications: one for each of the two state changes.
    EXPECT_EQ(store.generation(), 2u);

    // Bytes already there, a refused put and an eviction that removes nothing change nothing.
    ASSERT_TRUE(store.put(bytes));
    EXPECT_FALSE(store.put_checked(bytes_of("other"), id));
    ASSERT_TRUE(store.evict_unreferenced({id}));
    EXPECT_EQ(store.generation(), 2u);

    // An empty referenced set removes the blob and fires one more notification.
    ASSERT_TRUE(store.evict_unreferenced({}));
    EXPECT_EQ(heard.back(), Unavailable);
    EXPECT_EQ(store.generation(), 3u);
}

TEST(Blobstore, FreeFunctionsReachTheInstalledStore)
{
    // With no store installed, the free functions fail and report Unavailable.
    blobstore::set_store(nullptr);
    EXPECT_FALSE(blobstore::put(bytes_of("x")));
    EXPECT_EQ(blobstore::state(util::sha256_hex(bytes_of("x"))), blobstore::BlobState::Unavailable);

    TempDir dir;
    blobstore::set_store(std::make_shared<FsBlobStore>(dir.path, blobstore::Limits{}));
    auto id = blobstore::put(bytes_of("x"));
    ASSERT_TRUE(id);
    EXPECT_TRUE(blobstore::has(*id));
    EXPECT_EQ(blobstore::get(*id).value(), bytes_of("x"));
    // Two notifications from the single put.
    EXPECT_EQ(blobstore::generation(), 2u);
    blobstore::set_store(nullptr);
    // Uninstalling the store resets the generation to zero.
    EXPECT_EQ(blobstore::generation(), 0u);
}

TEST(FsBlobStore, DefaultRootFollowsXdgDataHome)
{
    // Saves the variable so the test leaves the environment as it found it.
    auto* saved = std::getenv("XDG_DATA_HOME");
    std::string saved_value = saved ? saved : "";
    ::setenv("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ(FsBlobStore::default_root(), fs::path("/srv/data/ruvo/blobs"));
    ::setenv("XDG_DATA_HOME", "relative/is/ignored", 1);
    // A relative XDG_DATA_HOME is not used; a fallback root is chosen instead.
    EXPECT_NE(FsBlobStore::default_root(), fs::path("relative/is/ignored/ruvo/blobs"));
    if (saved)
        ::setenv("XDG_DATA_HOME", saved_value.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

} // namespace
