#pragma once
// The microphone side of a call: a pipeline from the automatic audio source to Opus packets
// of 20 ms (48 kHz, mono) that wait in an application sink until the frame update takes them.
//
// Thread: the UI thread creates, drains and drops a capture; GStreamer's streaming threads fill
// the sink, which holds at most 8 packets and drops the oldest, so a stalled UI thread loses old
// audio instead of piling it up. Nothing here waits.

#include "audio/bus_counters.h"
#include "audio/gst_ptr.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace chat::audio {

class AudioCapture {
  public:
    // The capture pipeline, exactly as it is parsed.
    static constexpr const char* description =
        "autoaudiosrc ! audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=1 ! "
        "opusenc ! appsink name=sink sync=false max-buffers=8 drop=true";

    // Builds and starts the pipeline; nothing when GStreamer is not ready, the description does
    // not build (a missing plugin) or the pipeline refuses to start (no usable device).
    static std::unique_ptr<AudioCapture> create();

    // Every Opus packet the sink holds now, oldest first, each a copy of one buffer's bytes.
    // Never waits; a sample whose buffer cannot be read is skipped.
    std::vector<std::vector<std::uint8_t>> drain();

    // Whether the pipeline reported an error since it started (the device went away, for
    // example). Such a capture yields nothing more; the owner may drop it and create another.
    bool failed() const;

    // What the pipeline reported so far (for tests and diagnostics).
    BusCounts bus_counts() const;

    // The pipeline, not owned, valid while the capture lives (for tests).
    GstElement* pipeline() const { return pipeline_.get(); }

    // Stops the pipeline and releases it; the streaming threads have ended when this returns.
    ~AudioCapture();

    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

  private:
    AudioCapture(ElementPtr pipeline, ElementPtr sink);

    ElementPtr pipeline_;
    ElementPtr sink_;
    BusCounters counters_;
};

} // namespace chat::audio
