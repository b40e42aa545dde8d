/*
 * Plays a short tone pipeline and lets a detached thread stop and free it after a fixed time.
 * play_tone builds and starts the pipeline on the caller's thread, then hands its only reference
 * to a new thread. running_tones counts a tone from just before that hand-over until the thread
 * has released the pipeline, which is what tones_playing reports.
 */
#include "audio/tone.h"

#include "audio/gst_ptr.h"
#include "audio/gstreamer_ready.h"
#include "audio/pipeline.h"

#include <atomic>
#include <chrono>
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <system_error>
#include <thread>

namespace chat::audio {
namespace {

// The tone's 8 test buffers play within this time or are cut off.
constexpr auto tone_lifetime = std::chrono::milliseconds(260);

std::atomic<std::size_t> running_tones{0};

} // namespace

int tone_frequency(Tone tone)
{
    // Every tone other than Join gets the higher frequency.
    return tone == Tone::Join ? 523 : 784;
}

std::string tone_description(Tone tone)
{
    return fmt::format("audiotestsrc num-buffers=8 freq={} volume=0.3 ! audioconvert ! "
                       "autoaudiosink",
                       tone_frequency(tone));
}

void play_tone(bool available, Tone tone)
{
    if (!available || !gstreamer_ready())
        return;
    auto pipeline = parse_pipeline(tone_description(tone).c_str());
    if (!pipeline) {
        spdlog::debug("tone: {}", pipeline.error().message);
        return;
    }
    ElementPtr owned = std::move(*pipeline);
    if (!start_playing(owned.get())) {
        gst_element_set_state(owned.get(), GST_STATE_NULL);
        return;
    }
    // Counted before the thread exists, so the thread's decrement can never come first.
    ++running_tones;
    try {
        // The thread takes the pipeline over only once it exists; until then `owned` keeps it.
        std::thread([raw = owned.get()] {
            ElementPtr tone_pipeline(raw);
            std::this_thread::sleep_for(tone_lifetime);
            gst_element_set_state(tone_pipeline.get(), GST_STATE_NULL);
            // The reference goes before the count falls, so a count of zero means every tone
            // pipeline is released.
            tone_pipeline.reset();
            --running_tones;
        }).detach();
        (void)owned.release();
    } catch (const std::system_error& error) {
        spdlog::debug("tone: no thread: {}", error.what());
        // Thread creation failed: owned still holds the pipeline, which is stopped here and freed
        // when owned leaves scope.
        gst_element_set_state(owned.get(), GST_STATE_NULL);
        --running_tones;
    }
}

std::size_t tones_playing()
{
    return running_tones.load();
}

} // namespace chat::audio
