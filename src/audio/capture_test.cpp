// The capture against real GStreamer, with the test source standing in for a microphone
// (ranked above devices and paced like one by the test environment).

#include "audio/audio_capture.h"
#include "audio/test_support.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <thread>

namespace chat::audio {
namespace {

using namespace std::chrono_literals;

TEST(AudioCapture, YieldsAboutFiftyOpusPacketsASecond)
{
    auto capture = AudioCapture::create();
    ASSERT_TRUE(capture);
    std::size_t total = 0;
    std::size_t largest_batch = 0;
    // Starts at `SIZE_MAX` so the first packet sets it; if no packet ever arrives, it stays there
    // and fails its upper bound.
    std::size_t smallest = SIZE_MAX;
    std::size_t largest = 0;
    // Polls every 10 ms for two seconds, so the queue rarely builds up and batches stay small
    // unless the sink holds packets back.
    auto const until = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < until) {
        auto const packets = capture->drain();
        total += packets.size();
        largest_batch = std::max(largest_batch, packets.size());
        for (const auto& packet : packets) {
            smallest = std::min(smallest, packet.size());
            largest = std::max(largest, packet.size());
        }
        std::this_thread::sleep_for(10ms);
    }
    struct Bound {
        const char* what;
        std::size_t value;
        std::size_t low;
        std::size_t high;
    };
    for (const Bound& b : {
             // At 20 ms per packet, two seconds give 100 packets; the range 90 to 110 allows for
             // start-up delay and scheduling jitter.
             Bound{"packets in two seconds (20 ms each)", total, 90, 110},
             Bound{"packets in one drain (the sink keeps 8)", largest_batch, 1, 8},
             Bound{"smallest packet, bytes", smallest, 2, 1275},
             Bound{"largest packet, bytes (one Opus frame)", largest, 2, 1275},
             Bound{"pipeline errors", static_cast<std::size_t>(capture->bus_counts().errors), 0, 0},
         }) {
        SCOPED_TRACE(b.what);
        EXPECT_GE(b.value, b.low);
        EXPECT_LE(b.value, b.high);
    }
    EXPECT_FALSE(capture->failed());
}

TEST(AudioCapture, StalledDrainFindsOnlyTheNewestEightPackets)
{
    auto capture = AudioCapture::create();
    ASSERT_TRUE(capture);
    // 600 ms at 20 ms per packet is 30 packets, but only the newest 8 are kept, so the first drain
    // returns exactly 8.
    std::this_thread::sleep_for(600ms); // a UI thread that stalled for 30 packets
    EXPECT_EQ(capture->drain().size(), 8u);
    // The second drain comes right after the first, so at most one new packet can have arrived in
    // between.
    EXPECT_LE(capture->drain().size(), 1u);
}

} // namespace
} // namespace chat::audio
