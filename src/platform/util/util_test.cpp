/*
 * Unit tests for the util helpers: bounded queue, one-shot slot, random UUIDs, SHA-256, hex and
 * the file functions. The file tests work inside a temporary folder named with a fresh UUID and
 * remove it at the end.
 */
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "platform/util/bounded_queue.h"
#include "platform/util/file.h"
#include "platform/util/hex.h"
#include "platform/util/one_shot.h"
#include "platform/util/random.h"
#include "platform/util/sha256.h"

namespace {

TEST(BoundedQueue, RefusesWhenFullAndCountsTheDrops)
{
    util::BoundedQueue<int> queue(2);
    EXPECT_TRUE(queue.try_push(1));
    EXPECT_TRUE(queue.try_push(2));
    // At capacity 2 the third push is refused and counted as a drop. A pop then frees a slot, so 4
    // is accepted and items come out in order 1, 2, 4.
    EXPECT_FALSE(queue.try_push(3));
    EXPECT_EQ(queue.dropped(), 1u);
    EXPECT_EQ(queue.try_pop(), 1);
    EXPECT_TRUE(queue.try_push(4));
    EXPECT_EQ(queue.try_pop(), 2);
    EXPECT_EQ(queue.try_pop(), 4);
    EXPECT_EQ(queue.try_pop(), std::nullopt);
}

TEST(BoundedQueue, ConcurrentProducersNeverExceedCapacityOrLoseCountedItems)
{
    util::BoundedQueue<int> queue(64);
    std::atomic<int> accepted = 0;
    std::vector<std::thread> producers;
    // Four producers making 1000 attempts each give 4000 pushes. Each push is either accepted or
    // dropped, which is the sum checked at the end.
    for (int t = 0; t < 4; ++t) {
        producers.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                accepted += queue.try_push(i) ? 1 : 0;
        });
    }
    int popped = 0;
    // The spin limit lets the loop end even though drops mean 4000 pops may never happen. The size
    // is checked while the producers are still running.
    for (int spins = 0; spins < 100000 && popped < 4000; ++spins) {
        if (queue.try_pop())
            ++popped;
        EXPECT_LE(queue.size(), 64u);
    }
    for (auto& p : producers)
        p.join();
    // After the joins, leftover items are drained so that popped counts every accepted item.
    while (queue.try_pop())
        ++popped;
    EXPECT_EQ(popped, accepted.load());
    EXPECT_EQ(static_cast<std::size_t>(accepted.load()) + queue.dropped(), 4000u);
}

TEST(OneShot, DeliversTheFirstResultOnceWithItsRequestNumber)
{
    auto slot = util::make_one_shot<std::string>();
    EXPECT_FALSE(slot->poll_take());
    std::thread worker([slot] {
        slot->fulfil(7, "done");
        // The second fulfil must be ignored; joining first ensures both calls have finished before
        // polling.
        slot->fulfil(8, "ignored");
    });
    worker.join();
    auto result = slot->poll_take();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->request, 7u);
    EXPECT_EQ(result->value, "done");
    // A value can be taken only once.
    EXPECT_FALSE(slot->poll_take());
}

TEST(Random, Uuid4HasVersionAndVariantBitsAndDiffers)
{
    auto a = util::uuid_v4();
    // Checks the version nibble in byte 6 and the two variant bits in byte 8 that mark a random
    // UUID.
    EXPECT_EQ(a[6] >> 4, 4);
    EXPECT_EQ(a[8] >> 6, 2);
    auto hex = util::uuid_v4_hex();
    // 16 bytes give 32 lowercase hex digits, and two calls must differ.
    EXPECT_EQ(hex.size(), 32u);
    EXPECT_TRUE(util::is_lower_hex(hex));
    EXPECT_NE(hex, util::uuid_v4_hex());
}

TEST(Sha256, MatchesKnownVectorsWholeAndInPieces)
{
    std::string abc = "abc";
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size());
    EXPECT_EQ(util::sha256_hex(bytes), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(util::sha256_hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    util::Sha256Builder builder;
    // Feeding 1 byte and then 2 bytes to the builder must give the same digest as hashing all
    // three at once.
    builder.update(bytes.first(1));
    builder.update(bytes.subspan(1));
    EXPECT_EQ(util::to_hex(builder.finish()), util::sha256_hex(bytes));
}

TEST(Hex, RoundTripsAndRejectsBadDigits)
{
    std::vector<std::uint8_t> bytes{0x00, 0x7f, 0xff, 0x10};
    EXPECT_EQ(util::to_hex(bytes), "007fff10");
    // Parsing accepts either case; the odd length "0" and the non-hex "zz" are rejected.
    EXPECT_EQ(util::from_hex("007FfF10"), bytes);
    EXPECT_FALSE(util::from_hex("0"));
    EXPECT_FALSE(util::from_hex("zz"));
}

TEST(File, AtomicWriteReplacesContentAndLeavesNoTemporaryFiles)
{
    auto dir = std::filesystem::temp_directory_path() / ("util-file-" + util::uuid_v4_hex());
    std::filesystem::create_directories(dir);
    auto path = dir / "f";
    std::vector<std::uint8_t> first{1, 2, 3}, second{4, 5};
    ASSERT_TRUE(util::write_file_atomic(path, first));
    // The second content is shorter than the first, so reading back exactly {4, 5} shows the file
    // was replaced, not overwritten in place.
    ASSERT_TRUE(util::write_file_atomic(path, second));
    EXPECT_EQ(util::read_file(path).value(), second);
    // Only "f" remains, so no temporary file was left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
    EXPECT_FALSE(util::read_file(path, 1));
    EXPECT_FALSE(util::read_file(dir / "missing"));
    // The parent folder is missing, so creating the temporary file fails; the write does not
    // create folders.
    EXPECT_FALSE(util::write_file_atomic(dir / "no" / "such", first));
    // Expects 0600 exactly, assuming the umask leaves the owner bits alone.
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::remove_all(dir);
}

TEST(File, PrivateFoldersAreOpenToTheirOwnerOnly)
{
    namespace fs = std::filesystem;
    auto dir = fs::temp_directory_path() / ("util-private-" + util::uuid_v4_hex());
    fs::create_directories(dir / "shared");
    fs::permissions(dir / "shared", fs::perms(0755));

    ASSERT_TRUE(util::create_private_directories(dir / "a" / "b"));
    // Both new levels get 0700.
    EXPECT_EQ(fs::status(dir / "a").permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(dir / "a" / "b").permissions(), fs::perms::owner_all);
    // A folder that exists keeps its permissions unless it belongs to the program alone.
    ASSERT_TRUE(util::create_private_directories(dir / "shared"));
    EXPECT_EQ(fs::status(dir / "shared").permissions(), fs::perms(0755));
    // create_private_directories left the existing 0755 alone; ensure_private_directory narrows it
    // to 0700.
    ASSERT_TRUE(util::ensure_private_directory(dir / "shared"));
    EXPECT_EQ(fs::status(dir / "shared").permissions(), fs::perms::owner_all);

    std::vector<std::uint8_t> bytes{1};
    ASSERT_TRUE(util::write_file_atomic(dir / "file", bytes));
    // Stat of "file/below" fails with ENOTDIR rather than ENOENT, so the call fails without trying
    // mkdir.
    EXPECT_FALSE(util::create_private_directories(dir / "file" / "below"));
    fs::remove_all(dir);
}

} // namespace
