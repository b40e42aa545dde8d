// The playout schedule alone, on a clock the test drives.

#include "audio/playout_schedule.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>
#include <vector>

namespace chat::audio {
namespace {

using namespace std::chrono_literals;

constexpr nanoseconds tick = 20ms;

struct Arrival {
    nanoseconds now;
    nanoseconds mixed_until = 0ns;
};

// Places one packet per arrival and returns the slots (nothing for a dropped packet).
std::vector<std::optional<PlayoutSchedule::Slot>> place_all(PlayoutSchedule& schedule,
                                                            const std::vector<Arrival>& arrivals)
{
    std::vector<std::optional<PlayoutSchedule::Slot>> slots;
    for (const auto& arrival : arrivals)
        slots.push_back(schedule.place(arrival.now, arrival.mixed_until));
    return slots;
}

// `count` packets arriving every 20 ms from `start`.
std::vector<Arrival> real_time(nanoseconds start, int count)
{
    std::vector<Arrival> arrivals;
    for (int i = 0; i < count; ++i)
        arrivals.push_back({start + i * tick});
    return arrivals;
}

TEST(PlayoutSchedule, FirstPacketIsPlacedOneLeadAfterNowAndTheRestFollowEveryTwentyMs)
{
    PlayoutSchedule schedule;
    // Five packets arriving together, long after the pipeline started.
    auto slots = place_all(schedule, std::vector<Arrival>(5, Arrival{7s}));
    ASSERT_TRUE(slots[0]);
    EXPECT_EQ(slots[0]->pts, 7s + 60ms);
    EXPECT_TRUE(slots[0]->discont);
    for (std::size_t i = 1; i < slots.size(); ++i) {
        ASSERT_TRUE(slots[i]);
        EXPECT_EQ(slots[i]->pts - slots[0]->pts, static_cast<int>(i) * tick);
        EXPECT_FALSE(slots[i]->discont);
    }
}

TEST(PlayoutSchedule, TimelineKeepsThroughJitterAndRestartsAfterASilence)
{
    struct Case {
        const char* name;
        nanoseconds gap;      // extra delay before the 11th packet
        nanoseconds expected; // its slot, relative to its arrival
        std::uint64_t restarts;
    };
    for (const Case& c : {
             // 40 ms late: still 20 ms ahead of now, so it keeps its place on the timeline.
             Case{"jitter", 40ms, 20ms, 0},
             // 55 ms late: 5 ms ahead, less than the minimum; starts again one lead ahead.
             Case{"late", 55ms, 60ms, 1},
             // A second of silence: the old slot is long gone.
             Case{"silence", 1s, 60ms, 1},
         }) {
        SCOPED_TRACE(c.name);
        PlayoutSchedule schedule;
        auto arrivals = real_time(1s, 10);
        nanoseconds const late = 1s + 10 * tick + c.gap;
        arrivals.push_back({late});
        auto slots = place_all(schedule, arrivals);
        ASSERT_TRUE(slots.back());
        EXPECT_EQ(slots.back()->pts - late, c.expected);
        EXPECT_EQ(slots.back()->discont, c.restarts > 0);
        EXPECT_EQ(schedule.counts().restarts, c.restarts);
    }
}

TEST(PlayoutSchedule, NewTimelineStartsAfterWhatTheMixerHasMixed)
{
    PlayoutSchedule schedule;
    auto first = schedule.place(1s, 1s + 100ms);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pts, 1s + 110ms);
    // A running timeline ignores the mixer: it runs ahead into this sender's own audio.
    auto second = schedule.place(1s + 20ms, 1s + 200ms);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->pts, 1s + 130ms);
}

TEST(PlayoutSchedule, SenderFasterThanRealTimeNeverQueuesMoreThanTheLimit)
{
    PlayoutSchedule schedule;
    std::vector<Arrival> arrivals;
    for (int i = 0; i < 500; ++i) // two packets every 20 ms for 5 s
        arrivals.push_back({1s + (i / 2) * tick});
    auto slots = place_all(schedule, arrivals);
    nanoseconds worst = 0ns;
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (slots[i])
            worst = std::max(worst, slots[i]->pts - arrivals[i].now);
    EXPECT_LE(worst, schedule.limits().max_lead);
    auto const& counts = schedule.counts();
    EXPECT_EQ(counts.placed + counts.overflow + counts.trimmed, 500u);
    EXPECT_GE(counts.overflow + counts.trimmed, 240u);
}

TEST(PlayoutSchedule, QueueLeftStandingByABurstShrinksBackToTheTarget)
{
    PlayoutSchedule schedule;
    std::vector<Arrival> arrivals = real_time(1s, 50);
    // The network holds 100 ms of packets back and delivers them at once.
    nanoseconds const burst = 1s + 55 * tick;
    for (int i = 0; i < 6; ++i)
        arrivals.push_back({burst});
    for (const auto& arrival : real_time(burst + tick, 200))
        arrivals.push_back(arrival);
    auto slots = place_all(schedule, arrivals);

    nanoseconds lead_after_burst = 0ns;
    for (std::size_t i = 50; i < 56; ++i)
        if (slots[i])
            lead_after_burst = std::max(lead_after_burst, slots[i]->pts - arrivals[i].now);
    EXPECT_GE(lead_after_burst, 140ms);
    ASSERT_TRUE(slots.back());
    EXPECT_LT(slots.back()->pts - arrivals.back().now, 60ms + tick);
    EXPECT_GE(schedule.counts().trimmed, 3u);
    EXPECT_LE(schedule.counts().trimmed, 5u);
}

RC_GTEST_PROP(PlayoutSchedule, SlotsMoveForwardAndStayWithinTheLimits,
              (std::vector<std::uint8_t> gaps_ms))
{
    PlayoutSchedule schedule;
    PlayoutLimits const limits = schedule.limits();
    nanoseconds now = 1s;
    std::optional<nanoseconds> previous;
    for (std::uint8_t gap : gaps_ms) {
        now += std::chrono::milliseconds(gap % 100);
        auto slot = schedule.place(now, now);
        if (!slot)
            continue;
        RC_ASSERT(slot->pts >= now + limits.min_lead);
        RC_ASSERT(slot->pts - now <=
                  std::max(limits.max_lead, limits.target_lead + limits.min_lead));
        if (previous)
            RC_ASSERT(slot->pts >= *previous + limits.packet);
        RC_ASSERT(slot->discont || (previous && slot->pts == *previous + limits.packet));
        previous = slot->pts;
    }
}

} // namespace
} // namespace chat::audio
