#pragma once
// When each packet of one remote sender plays. Every packet is 20 ms of Opus audio and is
// stamped with a presentation time in the player pipeline's running time, the clock the mixer
// and the sink play by:
//
// - A sender's first packet, and the first after a silence that left its timeline behind
//   (a network gap, a mute), is placed `target_lead` after now, and never closer than
//   `min_lead` to what the mixer has already mixed (it runs ahead of now while every input has
//   audio queued; a slot before its position would be cut). The lead absorbs the jitter of
//   arrival (network, the frame loop pushing in batches); the packet is marked discontinuous so
//   the mixer places it by its time.
// - Every further packet is the sender's next 20 ms, as long as that slot is at least
//   `min_lead` ahead of now; otherwise the timeline restarts as above (playing it at its old
//   slot would be too late, and the mixer would drop it). The mixer's position plays no part
//   here: it runs ahead into this sender's own queued audio, and chasing it would push the
//   timeline further out with every packet.
// - A sender never has more than `max_lead` of audio queued ahead of now: a packet whose slot
//   lies further ahead is dropped and its slot is reused by the next packet.
// - A queue that stays above the target by a whole packet for a whole window of packets (after a
//   burst, or a sender whose clock runs a little fast) loses one packet per window, so delay
//   returns to the target instead of staying at the highest level it ever reached.
//
// Pure bookkeeping: the player passes the times in; no clock is read here. Thread: the owner's
// (the UI thread in the player).

#include <chrono>
#include <cstdint>
#include <optional>

namespace chat::audio {

using std::chrono::nanoseconds;

struct PlayoutLimits {
    nanoseconds packet = std::chrono::milliseconds(20);
    nanoseconds target_lead = std::chrono::milliseconds(60);
    nanoseconds min_lead = std::chrono::milliseconds(10);
    nanoseconds max_lead = std::chrono::milliseconds(140);
    int trim_window = 25; // packets, half a second of audio
};

struct PlayoutCounts {
    std::uint64_t placed = 0;   // packets given a slot
    std::uint64_t restarts = 0; // timelines restarted after a gap (not counting the first)
    std::uint64_t overflow = 0; // dropped because the sender was too far ahead
    std::uint64_t trimmed = 0;  // dropped to bring a standing queue back to the target
};

class PlayoutSchedule {
  public:
    struct Slot {
        nanoseconds pts;
        bool discont; // the timeline (re)starts here
    };

    explicit PlayoutSchedule(PlayoutLimits limits = {}) : limits_(limits) {}

    // The slot of the packet that arrives at running time `now`, when the mixer has produced
    // output up to `mixed_until`; nothing when the packet is dropped to bound the queue.
    std::optional<Slot> place(nanoseconds now, nanoseconds mixed_until);

    const PlayoutCounts& counts() const { return counts_; }

    // The presentation time of the latest placed packet, if any.
    std::optional<nanoseconds> latest() const { return latest_; }

    const PlayoutLimits& limits() const { return limits_; }

  private:
    PlayoutLimits limits_;
    PlayoutCounts counts_;
    std::optional<nanoseconds> next_;
    std::optional<nanoseconds> latest_;
    nanoseconds window_min_lead_ = nanoseconds::max();
    int window_packets_ = 0;
};

} // namespace chat::audio
