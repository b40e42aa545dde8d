#pragma once
// The playback branch of one remote sender inside the player's pipeline: an application source
// that takes the sender's Opus packets, a decoder of its own (packets of two encoders must never
// meet in one decoder), and a request pad of the mixer that the decoded audio enters.
//
// Thread: the UI thread attaches, feeds and detaches a branch; the source's streaming thread
// decodes and hands the audio to the mixer.

#include "audio/gst_ptr.h"
#include "audio/playout_schedule.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>

namespace chat::audio {

class SenderBranch {
  public:
    // Packets the source may hold before it drops its oldest. Normally a branch holds no more
    // than the playout lead (a few packets); this bounds memory when decoded audio is longer
    // than the 20 ms a packet is scheduled for (packets of another frame size, or garbage).
    static constexpr unsigned queued_packets_limit = 16;

    // Builds the branch into the running `pipeline` and links it to a new pad of `mixer`;
    // nothing when an element is missing or does not link. `serial` makes element names unique.
    static std::unique_ptr<SenderBranch> attach(GstElement* pipeline, GstElement* mixer,
                                                std::uint64_t serial);

    // Queues one packet at `slot`; the copy is the only one made. A push the source refuses
    // (it is shutting down) loses this packet only.
    void push(std::span<const std::uint8_t> packet, PlayoutSchedule::Slot slot);

    PlayoutSchedule& schedule() { return schedule_; }
    const PlayoutSchedule& schedule() const { return schedule_; }

    std::chrono::steady_clock::time_point last_push() const { return last_push_; }

    // Packets the source dropped from the front of its queue to stay within its limit.
    std::uint64_t shed() const { return shed_; }

    GstElement* source() const { return source_.get(); }

    // Whether one of the branch's elements reported an error (a payload that stopped the
    // decoder, say): such a branch plays nothing more and is to be rebuilt.
    bool failed() const { return failed_.load(); }

    // Unlinks the branch from the mixer, stops its elements and takes them out of the pipeline,
    // without a data-flow error and without waiting for the audio still queued.
    ~SenderBranch();

    SenderBranch(const SenderBranch&) = delete;
    SenderBranch& operator=(const SenderBranch&) = delete;

  private:
    SenderBranch(ElementPtr pipeline, ElementPtr mixer, ElementPtr source, ElementPtr decoder,
                 PadPtr mixer_pad);

    ElementPtr pipeline_;
    ElementPtr mixer_;
    ElementPtr source_;
    ElementPtr decoder_;
    PadPtr mixer_pad_;
    PlayoutSchedule schedule_;
    std::chrono::steady_clock::time_point last_push_;
    std::uint64_t shed_ = 0;
    std::atomic<bool> failed_{false}; // set by a streaming thread through the bus handler
};

} // namespace chat::audio
