#pragma once
// Shared by the audio tests: the test environment (GStreamer's test source ranked above real
// devices and paced like one), Opus packets made on the spot, threads of the process, and
// recorders that watch what really passes a pad.

#include "audio/gst_ptr.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace chat::audio::testing {

using std::chrono::nanoseconds;
using Packets = std::vector<std::vector<std::uint8_t>>;

// `count` Opus packets (20 ms each, 48 kHz mono) of a sine tone of `frequency` Hz, encoded as
// fast as GStreamer can by a pipeline of the test's own.
Packets encode_tone(int count, int frequency);

// Threads of this process, read from /proc/self/task.
std::size_t thread_count();

// Asks GLib to end the idle threads it keeps for reuse (a pool thread becomes idle half a
// second after its last task), until the thread count is at most `limit` or two seconds have
// passed; returns the last count seen.
std::size_t settle_threads(std::size_t limit);

// The thread count once idle threads have ended and the count has stopped changing.
std::size_t quiet_thread_count();

// Records every buffer that passes a pad, with the pipeline's running time when it passed.
class PadRecorder {
  public:
    struct Seen {
        nanoseconds pts;
        nanoseconds duration;
        nanoseconds at; // running time when the buffer passed
        bool discont;
        int peak; // largest absolute sample, for 16-bit audio; -1 otherwise
    };

    PadRecorder(GstPad* pad, GstElement* pipeline, bool measure_peak = false);
    ~PadRecorder();
    PadRecorder(const PadRecorder&) = delete;
    PadRecorder& operator=(const PadRecorder&) = delete;

    std::vector<Seen> seen() const;
    std::size_t count() const;
    // End (pts + duration) of the latest buffer seen.
    std::optional<nanoseconds> latest_end() const;

  private:
    static GstPadProbeReturn on_buffer(GstPad* pad, GstPadProbeInfo* info, gpointer data);

    PadPtr pad_;
    GstElement* pipeline_;
    bool measure_peak_;
    gulong probe_ = 0;
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
};

// Counts how many of the objects it watches have been finalised (their last reference gone).
class FinalizeWatch {
  public:
    void watch(gpointer object);
    std::size_t watched() const { return watched_; }
    std::size_t finalized() const { return finalized_.load(); }

  private:
    static void on_finalized(gpointer data, GObject*);
    std::size_t watched_ = 0;
    std::atomic<std::size_t> finalized_{0};
};

// The running time of `pipeline` now (0 before it has a clock).
nanoseconds running_time_of(GstElement* pipeline);

// Where the sink of `pipeline` is playing, as a running time; nothing if it cannot say yet.
std::optional<nanoseconds> sink_position(GstElement* pipeline);

// The mixer's input pad that the branch of `source` feeds (source → decoder → mixer pad).
PadPtr mixer_pad_fed_by(GstElement* source);

// Every element inside `bin`, at any depth.
std::size_t element_count(GstElement* bin);

} // namespace chat::audio::testing
