// The join and leave tones: played on a thread of their own that ends by itself.

#include "audio/gstreamer_ready.h"
#include "audio/test_support.h"
#include "audio/tone.h"

#include <gtest/gtest.h>
#include <thread>

namespace chat::audio {
namespace {

using namespace std::chrono_literals;

// Polls every 5 ms until no tone thread is left or the limit passes, then checks once more.
bool tones_end_within(std::chrono::milliseconds limit)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (tones_playing() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    return tones_playing() == 0;
}

TEST(Tone, PlaysOnlyWhenGStreamerIsAvailableAndEndsByItself)
{
    ASSERT_TRUE(gstreamer_ready());
    play_tone(true, Tone::Join); // warm-up: GLib's thread pools start once
    ASSERT_TRUE(tones_end_within(1s));
    // Taken after the warm-up tone has ended and idle pool threads have stopped, so later
    // comparisons see only threads the next tone adds.
    std::size_t const baseline = testing::quiet_thread_count();

    play_tone(false, Tone::Join);
    play_tone(false, Tone::Leave);
    // With available false play_tone returns before building anything, so neither the tone count
    // nor the threads change.
    EXPECT_EQ(tones_playing(), 0u);
    EXPECT_EQ(testing::thread_count(), baseline);

    play_tone(true, Tone::Leave);
    // play_tone returns while its thread sleeps out the tone's lifetime, so the tone is still
    // counted right afterwards.
    EXPECT_EQ(tones_playing(), 1u);
    EXPECT_GT(testing::thread_count(), baseline);
    EXPECT_TRUE(tones_end_within(1s));
    // Pool threads the tone used linger until GLib stops them, so the count is settled rather than
    // read at once.
    EXPECT_LE(testing::settle_threads(baseline), baseline);
}

TEST(Tone, JoinAndLeaveHaveTheirOwnPitch)
{
    struct Case {
        Tone tone;
        int frequency;
        const char* description;
    };
    for (const Case& c : {
             Case{Tone::Join, 523,
                  "audiotestsrc num-buffers=8 freq=523 volume=0.3 ! audioconvert ! autoaudiosink"},
             Case{Tone::Leave, 784,
                  "audiotestsrc num-buffers=8 freq=784 volume=0.3 ! audioconvert ! autoaudiosink"},
         }) {
        SCOPED_TRACE(c.frequency);
        EXPECT_EQ(tone_frequency(c.tone), c.frequency);
        EXPECT_EQ(tone_description(c.tone), c.description);
    }
}

} // namespace
} // namespace chat::audio
