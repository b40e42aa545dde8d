// Dropping a capture, a player or a branch ends every streaming thread it started (counted in
// /proc/self/task, after GLib has been asked to end the idle threads it keeps for reuse) and
// releases every object it made.

#include "audio/audio_capture.h"
#include "audio/audio_player.h"
#include "audio/test_support.h"
#include "audio/tone.h"

#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace chat::audio {
namespace {

using namespace std::chrono_literals;

// Drains for about half a second (25 rounds of 20 ms), then drops the capture as the scope ends.
void use_capture()
{
    auto capture = AudioCapture::create();
    ASSERT_TRUE(capture);
    for (int i = 0; i < 25; ++i) {
        capture->drain();
        std::this_thread::sleep_for(20ms);
    }
}

// Two senders get the same packets, so two branches stream at once; with `remove_one`, `u_b`'s
// branch is dropped at packet 20 while packets are still arriving.
void use_player(bool remove_one)
{
    // Static, so the tone is encoded once and reused by every call.
    static const auto packets = testing::encode_tone(50, 330);
    auto player = AudioPlayer::create();
    ASSERT_TRUE(player);
    for (std::size_t i = 0; i < packets.size(); ++i) {
        player->push("u_a", packets[i]);
        player->push("u_b", packets[i]);
        if (remove_one && i == 20)
            player->remove_sender("u_b");
        std::this_thread::sleep_for(10ms);
    }
}

TEST(AudioLifetime, DroppingLeavesNoStreamingThreadBehind)
{
    // Warm-up: GLib's pool and GStreamer's one-time threads start on first use.
    use_capture();
    use_player(false);
    // Measured after the warm-up, so GLib's pooled threads and GStreamer's one-time threads are
    // already in the baseline.
    std::size_t const baseline = testing::quiet_thread_count();

    struct Case {
        const char* name;
        std::function<void()> use;
    };
    for (const Case& c : {
             Case{"capture", use_capture},
             Case{"player with two senders", [] { use_player(false); }},
             Case{"player that removed a sender while it streamed", [] { use_player(true); }},
         }) {
        SCOPED_TRACE(c.name);
        std::size_t during = 0;
        // Samples the thread count every 10 ms while the case runs and keeps the highest value
        // seen.
        std::jthread watcher([&](std::stop_token stop) {
            while (!stop.stop_requested()) {
                during = std::max(during, testing::thread_count());
                std::this_thread::sleep_for(10ms);
            }
        });
        c.use();
        watcher.request_stop();
        watcher.join();
        // Without this check, a pipeline that never started streaming would pass the check below
        // trivially.
        EXPECT_GT(during, baseline + 2) << "the pipeline ran no streaming threads";
        // After the case drops its objects, the thread count must settle back to the baseline or
        // lower.
        EXPECT_LE(testing::settle_threads(baseline), baseline);
    }
}

TEST(AudioLifetime, DroppingACaptureOrAPlayerReleasesItsPipeline)
{
    static const auto packets = testing::encode_tone(20, 330);
    // Each pipeline given to `watch` must be reported as finalized by the end, once both scopes
    // below have closed.
    testing::FinalizeWatch gone;
    {
        auto capture = AudioCapture::create();
        ASSERT_TRUE(capture);
        gone.watch(capture->pipeline());
        std::this_thread::sleep_for(200ms);
        capture->drain();
    }
    {
        auto player = AudioPlayer::create();
        ASSERT_TRUE(player);
        gone.watch(player->pipeline());
        for (const auto& packet : packets) {
            player->push("u_a", packet);
            player->push("u_b", packet);
            std::this_thread::sleep_for(10ms);
        }
    }
    // Both scopes have ended here, so the capture and the player have already been destroyed.
    EXPECT_EQ(gone.finalized(), gone.watched());
}

} // namespace
} // namespace chat::audio
