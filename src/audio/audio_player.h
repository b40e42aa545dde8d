#pragma once
// The speaker side of a call: every remote sender gets a playback branch of its own (an
// application source and an Opus decoder), and GStreamer's audiomixer mixes the branches into
// one output (audioconvert, audioresample, a small queue, the automatic audio sink). Each
// packet is stamped by its sender's playout schedule (playout_schedule.h) in the pipeline's
// running time, so senders do not delay one another, a sender that pauses and resumes starts
// again near now, and no sender queues more than a bounded amount of audio.
//
// Thread: the UI thread creates, feeds and drops a player and calls every member below.
// GStreamer's streaming threads decode and mix; nothing here waits for them, except dropping a
// branch or the player, which stops the threads involved (a join of threads that are not
// blocked: no audio is waited for).

#include "audio/bus_counters.h"
#include "audio/gst_ptr.h"
#include "audio/playout_schedule.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace chat::audio {

class SenderBranch;

// What the player did with one sender's packets (for tests, benchmarks and diagnostics).
struct SenderStats {
    PlayoutCounts schedule;                // placed, restarts, overflow, trimmed
    std::uint64_t shed = 0;                // dropped from the front of the branch's source queue
    std::optional<nanoseconds> latest_pts; // running time of the latest packet queued
};

class AudioPlayer {
  public:
    // The mixing and output half of the pipeline; the branches are added beside it.
    // force-live: the mixer produces output on the clock from the start, so the pipeline runs
    // (and has a running time to stamp by) before the first sender arrives. It mixes 16-bit
    // 48 kHz mono, what every branch's decoder produces. The queue gives the sink the buffering
    // it asks for and bounds how far the mixer may run ahead of the clock.
    static constexpr const char* output_description =
        "audiomixer name=mix force-live=true ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! "
        "audioconvert ! audioresample ! "
        "queue max-size-buffers=0 max-size-bytes=0 max-size-time=40000000 ! autoaudiosink";

    // Remote senders played at once; packets of further senders are ignored until one is
    // removed. Each branch costs a streaming thread, and sender names come from peers.
    static constexpr std::size_t max_senders = 16;

    // No Opus packet can be larger: at most 120 ms in at most 48 frames of at most 1,275 bytes.
    static constexpr std::size_t max_packet_bytes = 64 * 1024;

    // Builds and starts the output; nothing when GStreamer is not ready, an element is missing
    // or the pipeline refuses to start.
    static std::unique_ptr<AudioPlayer> create();

    // Queues one Opus packet of `sender` for playback, creating the sender's branch on its first
    // packet (or afresh, when an error stopped the branch). An empty payload is ignored, and so
    // is one too large to be an Opus packet or one that looks like an Ogg Opus stream header.
    // The packet may be dropped to keep the sender's queue bounded (see the playout schedule).
    void push(std::string_view sender, std::span<const std::uint8_t> packet);

    // Drops the sender's branch (they left the call). Unknown senders are ignored.
    void remove_sender(std::string_view sender);

    // Number of senders with a branch.
    std::size_t senders() const;

    // Senders whose latest packet arrived at least `quiet` ago, for the owner to remove.
    std::vector<std::string> idle_senders(std::chrono::steady_clock::duration quiet) const;

    // Whether the pipeline reported an error outside the senders' branches (the mixer, the
    // sink); the owner may drop the player and create another. An error inside a branch only
    // has that branch rebuilt.
    bool failed() const;

    // Observers for tests, benchmarks and diagnostics.
    std::optional<SenderStats> sender_stats(std::string_view sender) const;
    BusCounts bus_counts() const;
    std::uint64_t ignored_senders() const { return ignored_senders_; }
    std::uint64_t rebuilt_branches() const { return rebuilt_branches_; }
    // The pipeline's running time now (0 until it runs), the clock packets are stamped by.
    nanoseconds running_time() const;
    // The pipeline and a sender's source, not owned, valid while the player and branch live.
    GstElement* pipeline() const { return pipeline_.get(); }
    GstElement* source_of(std::string_view sender) const;

    // Signals end-of-stream on every source, stops the pipeline and releases everything; the
    // streaming threads have ended when this returns.
    ~AudioPlayer();

    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

  private:
    // Running time up to which the mixer has produced output, written by the mixer's streaming
    // thread, read by the UI thread when it places a new timeline.
    struct MixerPosition {
        GstSegment segment; // the mixer's output segment; streaming thread only
        std::atomic<std::int64_t> mixed_until_ns{0};
    };

    AudioPlayer(ElementPtr pipeline, ElementPtr mixer);
    SenderBranch* ensure_branch(std::string_view sender);
    static GstPadProbeReturn on_mixed(GstPad* pad, GstPadProbeInfo* info, gpointer data);

    ElementPtr pipeline_;
    ElementPtr mixer_;
    BusCounters counters_;
    std::unique_ptr<MixerPosition> position_;
    gulong position_probe_ = 0;
    std::map<std::string, std::unique_ptr<SenderBranch>, std::less<>> branches_;
    std::uint64_t next_serial_ = 0;
    std::uint64_t ignored_senders_ = 0;
    std::uint64_t rebuilt_branches_ = 0;
};

} // namespace chat::audio
