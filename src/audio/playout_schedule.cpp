/*
 * Assigns one sender's packet a playout slot: a missing or too-late next slot starts a fresh
 * timeline, otherwise the lead cap and the periodic trim may drop the packet, and a placed packet
 * advances the timeline by one packet.
 */
#include "audio/playout_schedule.h"

#include <algorithm>

namespace chat::audio {

std::optional<PlayoutSchedule::Slot> PlayoutSchedule::place(nanoseconds now,
                                                            nanoseconds mixed_until)
{
    bool discont = false;
    if (!next_ || *next_ < now + limits_.min_lead) {
        if (next_)
            ++counts_.restarts;
        // With the default limits, now 1s and mixed_until 1.1s give max(1.06s, 1.11s) = 1.11s.
        next_ = std::max(now + limits_.target_lead, mixed_until + limits_.min_lead);
        discont = true;
        window_min_lead_ = nanoseconds::max();
        window_packets_ = 0;
    } else {
        nanoseconds const lead = *next_ - now;
        if (lead > limits_.max_lead) {
            ++counts_.overflow;
            // next_ is left unchanged, so the next packet reuses this slot.
            return std::nullopt;
        }
        window_min_lead_ = std::min(window_min_lead_, lead);
        if (++window_packets_ >= limits_.trim_window) {
            bool const standing = window_min_lead_ >= limits_.target_lead + limits_.packet;
            window_min_lead_ = nanoseconds::max();
            window_packets_ = 0;
            if (standing) {
                ++counts_.trimmed;
                return std::nullopt;
            }
        }
    }
    Slot const slot{*next_, discont};
    *next_ += limits_.packet;
    latest_ = slot.pts;
    ++counts_.placed;
    return slot;
}

} // namespace chat::audio
