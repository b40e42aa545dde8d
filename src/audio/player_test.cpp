// The player against real GStreamer: what reaches the mixer and the sink is read from probes on
// the pipeline's pads and from the sink's position, not from the player's own bookkeeping.

#include "audio/audio_capture.h"
#include "audio/audio_player.h"
#include "audio/test_support.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace chat::audio {
namespace {

using namespace std::chrono_literals;
using testing::PadRecorder;

constexpr auto tick = 20ms;

const testing::Packets& tone_packets()
{
    static const testing::Packets packets = testing::encode_tone(250, 440);
    return packets;
}

// Calls `step(i)` for i = 0 .. ticks-1, one call every 20 ms on a steady schedule, the way a
// peer's packets arrive.
void paced(int ticks, const std::function<void(int)>& step)
{
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < ticks; ++i) {
        step(i);
        next += tick;
        std::this_thread::sleep_until(next);
    }
}

// Waits (up to a second) until `done` holds.
bool eventually(const std::function<bool()>& done)
{
    auto const deadline = std::chrono::steady_clock::now() + 1s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::span<const std::uint8_t> packet(std::size_t i)
{
    const auto& packets = tone_packets();
    return packets[i % packets.size()];
}

double ms(nanoseconds value)
{
    return std::chrono::duration<double, std::milli>(value).count();
}

class PlayerTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(tone_packets().empty());
        player = AudioPlayer::create();
        ASSERT_TRUE(player);
        // Headless, the automatic sink warns once that it found no device and uses a fake one.
        warnings_at_start = player->bus_counts().warnings;
    }

    // The mixer's input pad for `sender`, recorded from now on.
    std::unique_ptr<PadRecorder> record_mixer_input(std::string_view sender)
    {
        PadPtr const pad = testing::mixer_pad_fed_by(player->source_of(sender));
        EXPECT_TRUE(pad);
        return pad ? std::make_unique<PadRecorder>(pad.get(), player->pipeline()) : nullptr;
    }

    std::unique_ptr<PadRecorder> record_mixer_output()
    {
        ElementPtr const mixer(gst_bin_get_by_name(GST_BIN(player->pipeline()), "mix"));
        PadPtr const pad(gst_element_get_static_pad(mixer.get(), "src"));
        return std::make_unique<PadRecorder>(pad.get(), player->pipeline(), true);
    }

    // How much audio is queued ahead of what the sink plays, for the senders recorded by
    // `inputs`: the end of the latest audio that reached the mixer, plus what still waits in
    // the sender's source, minus the sink's position.
    struct Input {
        const PadRecorder* recorder;
        std::string_view sender;
    };
    std::optional<nanoseconds> queued_ahead_of_sink(const std::vector<Input>& inputs) const
    {
        auto const position = testing::sink_position(player->pipeline());
        if (!position)
            return std::nullopt;
        std::optional<nanoseconds> latest;
        for (const auto& input : inputs) {
            auto end = input.recorder->latest_end();
            if (!end)
                continue;
            guint64 waiting = 0;
            g_object_get(player->source_of(input.sender), "current-level-time", &waiting, nullptr);
            *end += nanoseconds(waiting);
            if (!latest || *end > *latest)
                latest = end;
        }
        if (!latest)
            return std::nullopt;
        return *latest - *position;
    }

    std::unique_ptr<AudioPlayer> player;
    std::uint64_t warnings_at_start = 0;
};

TEST_F(PlayerTest, PlaysCapturedPacketsWithoutAnyPipelineError)
{
    auto capture = AudioCapture::create();
    ASSERT_TRUE(capture);
    auto output = record_mixer_output();
    std::size_t pushed = 0;
    paced(100, [&](int) {
        for (const auto& bytes : capture->drain()) {
            player->push("u_peer", bytes);
            ++pushed;
        }
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_GE(pushed, 80u);
    auto const counts = player->bus_counts();
    EXPECT_EQ(counts.errors, 0u);
    EXPECT_EQ(counts.warnings, warnings_at_start);
    EXPECT_EQ(counts.late, 0u);
    EXPECT_FALSE(player->failed());
    // The test source is a loud sine tone: the mixed output must carry it.
    int loudest = 0;
    for (const auto& seen : output->seen())
        loudest = std::max(loudest, seen.peak);
    EXPECT_GT(loudest, 5000);
}

TEST_F(PlayerTest, EachSendersPacketsAreStampedAsItsNextTwentyMilliseconds)
{
    player->push("u_a", packet(0)); // creates the branch, so its source can be watched
    ASSERT_TRUE(player->source_of("u_a"));
    PadPtr const source_pad(gst_element_get_static_pad(player->source_of("u_a"), "src"));
    PadRecorder leaving_source(source_pad.get(), player->pipeline());
    for (std::size_t i = 1; i < 5; ++i) {
        player->push("u_a", packet(i));
        player->push("u_b", packet(i)); // another sender does not advance u_a's timeline
    }
    // The recorder was attached after the first packet may already have left; every packet
    // seen must sit exactly on u_a's 20 ms grid, counted from the first.
    auto const last = player->sender_stats("u_a")->latest_pts.value();
    auto const first = last - 4 * tick;
    ASSERT_TRUE(eventually([&] { return leaving_source.latest_end() == last + tick; }));
    std::vector<nanoseconds> offsets;
    for (const auto& buffer : leaving_source.seen()) {
        offsets.push_back(buffer.pts - first);
        EXPECT_EQ(buffer.duration, nanoseconds(tick));
        EXPECT_EQ(buffer.discont, buffer.pts == first);
    }
    std::vector<nanoseconds> const expected = {20ms, 40ms, 60ms, 80ms};
    ASSERT_GE(offsets.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.rbegin(), expected.rend(), offsets.rbegin()))
        << "the fifth packet is not 80 ms after the first: " << ::testing::PrintToString([&] {
               std::vector<double> v;
               for (auto o : offsets)
                   v.push_back(ms(o));
               return v;
           }());
}

TEST_F(PlayerTest, SenderJoiningARunningMixerIsStampedFromTheRunningTime)
{
    std::this_thread::sleep_for(1s); // the mixer has been producing output for a second
    nanoseconds const before = player->running_time();
    ASSERT_GT(before, 800ms);
    player->push("u_late", packet(0));
    auto input = record_mixer_input("u_late");
    paced(50, [&](int i) { player->push("u_late", packet(i + 1)); });
    std::this_thread::sleep_for(200ms);

    auto const seen = input->seen();
    ASSERT_GE(seen.size(), 45u);
    // Its first audio is due one playout lead after it arrived, not at the start of the stream.
    EXPECT_GE(seen.front().pts, before + 50ms) << ms(seen.front().pts) << " vs " << ms(before);
    EXPECT_LE(seen.front().pts, before + 100ms) << ms(seen.front().pts) << " vs " << ms(before);
    for (const auto& buffer : seen)
        EXPECT_LT(buffer.at, buffer.pts) << "reached the mixer after it was due";
    EXPECT_EQ(player->bus_counts().late, 0u);
}

TEST_F(PlayerTest, TwoSendersTalkingAtOnceForTenSecondsStayWithinTwoHundredMilliseconds)
{
    player->push("u_a", packet(0));
    player->push("u_b", packet(0));
    auto input_a = record_mixer_input("u_a");
    auto input_b = record_mixer_input("u_b");
    nanoseconds worst(0);
    paced(500, [&](int i) {
        player->push("u_a", packet(i + 1));
        player->push("u_b", packet(i + 101));
        if (auto queued = queued_ahead_of_sink({{input_a.get(), "u_a"}, {input_b.get(), "u_b"}}))
            worst = std::max(worst, *queued);
    });
    std::this_thread::sleep_for(200ms);

    EXPECT_LT(worst, 200ms) << ms(worst) << " ms queued";
    EXPECT_GT(worst, 0ms);
    // Everything each sender had placed reached the mixer, and none of it arrived too late.
    // (The recorders were attached just after each sender's first packet, which they may miss.)
    for (auto [input, sender] :
         {std::pair{input_a.get(), "u_a"}, std::pair{input_b.get(), "u_b"}}) {
        SCOPED_TRACE(sender);
        auto const placed = player->sender_stats(sender)->schedule.placed;
        EXPECT_GE(input->count(), placed - 1);
        EXPECT_LE(input->count(), placed);
    }
    EXPECT_GE(input_a->count(), 450u);
    EXPECT_EQ(player->bus_counts().late, 0u);
    EXPECT_EQ(player->bus_counts().errors, 0u);
}

TEST_F(PlayerTest, SenderResumingAfterASilenceStartsAgainNearNow)
{
    player->push("u_a", packet(0));
    auto input = record_mixer_input("u_a");
    nanoseconds worst(0);
    auto talk = [&](int ticks) {
        paced(ticks, [&](int i) {
            player->push("u_a", packet(i + 1));
            if (auto queued = queued_ahead_of_sink({{input.get(), "u_a"}}))
                worst = std::max(worst, *queued);
        });
    };
    talk(50);
    std::this_thread::sleep_for(1s); // muted, or the network lost a second
    std::size_t const before_silence = input->count();
    nanoseconds const resumed_at = player->running_time();
    talk(50);
    std::this_thread::sleep_for(200ms);

    auto const seen = input->seen();
    ASSERT_GT(seen.size(), before_silence);
    auto const& first_after = seen[before_silence];
    EXPECT_TRUE(first_after.discont);
    EXPECT_GE(first_after.pts, resumed_at + 50ms);
    EXPECT_LE(first_after.pts, resumed_at + 100ms);
    EXPECT_LT(worst, 200ms) << ms(worst) << " ms queued";
    EXPECT_EQ(player->bus_counts().late, 0u) << "audio after the silence was stamped in the past";
    EXPECT_EQ(player->sender_stats("u_a")->schedule.restarts, 1u);
}

TEST_F(PlayerTest, SenderFasterThanRealTimeIsCappedAndItsDropsCounted)
{
    player->push("u_fast", packet(0));
    auto input = record_mixer_input("u_fast");
    nanoseconds worst(0);
    paced(150, [&](int i) {
        player->push("u_fast", packet(2 * i + 1));
        player->push("u_fast", packet(2 * i + 2));
        if (auto queued = queued_ahead_of_sink({{input.get(), "u_fast"}}))
            worst = std::max(worst, *queued);
    });
    EXPECT_LT(worst, 200ms) << ms(worst) << " ms queued";
    auto const stats = player->sender_stats("u_fast").value();
    EXPECT_GE(stats.schedule.overflow + stats.schedule.trimmed, 120u);
    EXPECT_LE(stats.schedule.placed, 190u);
}

TEST_F(PlayerTest, GarbageFromOneSenderNeitherStopsNorSilencesAnother)
{
    std::mt19937 random(19);
    std::uniform_int_distribution<int> length(1, 1500);
    std::uniform_int_distribution<int> byte(0, 255);
    player->push("u_good", packet(0));
    auto input = record_mixer_input("u_good");
    auto output = record_mixer_output();
    paced(150, [&](int i) {
        player->push("u_good", packet(i + 1));
        std::vector<std::uint8_t> garbage(static_cast<std::size_t>(length(random)));
        for (auto& b : garbage)
            b = static_cast<std::uint8_t>(byte(random));
        player->push("u_garbage", garbage);
    });
    std::this_thread::sleep_for(200ms);

    EXPECT_GE(input->count(), 140u);
    EXPECT_EQ(player->bus_counts().errors, 0u);
    EXPECT_FALSE(player->failed());
    // The good sender's tone is still heard in the last second of output.
    auto const mixed = output->seen();
    ASSERT_GE(mixed.size(), 100u);
    int loudest_late = 0;
    for (std::size_t i = mixed.size() - 100; i < mixed.size(); ++i)
        loudest_late = std::max(loudest_late, mixed[i].peak);
    EXPECT_GT(loudest_late, 5000);
}

TEST_F(PlayerTest, RemovingSendersReleasesTheirBranchesWhileAudioFlows)
{
    GstElement* pipeline = player->pipeline();
    ElementPtr const mixer(gst_bin_get_by_name(GST_BIN(pipeline), "mix"));
    std::size_t const elements = testing::element_count(pipeline);
    std::vector<std::string> const names = {"u_a", "u_b", "u_c"};
    paced(15, [&](int i) {
        for (const auto& name : names)
            player->push(name, packet(i));
    });
    EXPECT_EQ(player->senders(), 3u);
    EXPECT_EQ(testing::element_count(pipeline), elements + 6);
    EXPECT_EQ(mixer->numsinkpads, 3);

    // Every object of a removed branch must go: a reference kept anywhere (a message nobody
    // released, say) would keep the elements, their pads and their buffers alive for good.
    testing::FinalizeWatch removed;
    {
        GstElement* const source = player->source_of("u_b");
        PadPtr const mixer_pad = testing::mixer_pad_fed_by(source);
        PadPtr const source_pad(gst_element_get_static_pad(source, "src"));
        PadPtr const decoder_pad(gst_pad_get_peer(source_pad.get()));
        removed.watch(source);
        removed.watch(GST_OBJECT_PARENT(decoder_pad.get()));
        removed.watch(mixer_pad.get());
    }

    player->remove_sender("u_b");
    EXPECT_EQ(player->senders(), 2u);
    EXPECT_EQ(testing::element_count(pipeline), elements + 4);
    EXPECT_EQ(mixer->numsinkpads, 2);
    EXPECT_FALSE(player->sender_stats("u_b"));
    EXPECT_EQ(removed.finalized(), removed.watched());

    player->remove_sender("u_unknown");
    player->remove_sender("u_a");
    player->remove_sender("u_c");
    EXPECT_EQ(player->senders(), 0u);
    EXPECT_EQ(testing::element_count(pipeline), elements);
    EXPECT_EQ(mixer->numsinkpads, 0);
    // Removal while the branches were streaming reported nothing.
    EXPECT_EQ(player->bus_counts().errors, 0u);
    EXPECT_EQ(player->bus_counts().warnings, warnings_at_start);
}

TEST_F(PlayerTest, PayloadsThatCannotBeOpusCreateNoBranch)
{
    struct Case {
        const char* name;
        std::size_t size;
        std::size_t senders;
    };
    for (const Case& c :
         {Case{"empty", 0, 0},
          Case{"one byte over the largest Opus packet", AudioPlayer::max_packet_bytes + 1, 0},
          Case{"the largest Opus packet", AudioPlayer::max_packet_bytes, 1}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> const payload(c.size, 0x08);
        player->push("u_a", payload);
        EXPECT_EQ(player->senders(), c.senders);
    }
}

// The decoder would take these for stream headers; a malformed one used to stop the branch.
std::vector<std::uint8_t> fake_header(std::string_view magic)
{
    std::vector<std::uint8_t> bytes(magic.begin(), magic.end());
    for (std::uint8_t b : {0xf8, 0xb5, 0x0e, 0x7d, 0x91, 0xcc, 0x05, 0x82, 0x75, 0x72, 0x48, 0xc1})
        bytes.push_back(b);
    return bytes;
}

TEST_F(PlayerTest, PacketsThatLookLikeStreamHeadersNeverReachADecoder)
{
    player->push("u_a", fake_header("OpusHead"));
    player->push("u_a", fake_header("OpusTags"));
    EXPECT_EQ(player->senders(), 0u);
    player->push("u_a", packet(0));
    auto input = record_mixer_input("u_a");
    paced(20, [&](int i) {
        player->push("u_a", i % 2 ? fake_header("OpusHead") : fake_header("OpusTags"));
        player->push("u_a", packet(i + 1));
    });
    std::this_thread::sleep_for(150ms);
    EXPECT_GE(input->count(), 19u);
    auto const counts = player->bus_counts();
    EXPECT_EQ(counts.errors, 0u);
    EXPECT_EQ(counts.isolated_errors, 0u);
    EXPECT_EQ(player->rebuilt_branches(), 0u);
}

TEST_F(PlayerTest, BranchStoppedByAnErrorIsRebuiltWhileTheOthersPlayOn)
{
    player->push("u_a", packet(0));
    player->push("u_b", packet(0));
    GstElement* const broken = player->source_of("u_a");
    // Names, not addresses: a new element may be allocated where a finalised one was.
    std::string const broken_name = GST_OBJECT_NAME(broken);
    std::string const other_name = GST_OBJECT_NAME(player->source_of("u_b"));
    // What a decoder posts when a payload stops it.
    GError* error = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE, "stopped");
    gst_element_post_message(broken, gst_message_new_error(GST_OBJECT(broken), error, "test"));
    g_error_free(error);
    EXPECT_FALSE(player->failed());
    EXPECT_EQ(player->bus_counts().errors, 0u);
    EXPECT_EQ(player->bus_counts().isolated_errors, 1u);

    player->push("u_a", packet(1));
    player->push("u_b", packet(1));
    EXPECT_NE(GST_OBJECT_NAME(player->source_of("u_a")), broken_name);
    EXPECT_EQ(GST_OBJECT_NAME(player->source_of("u_b")), other_name);
    EXPECT_EQ(player->rebuilt_branches(), 1u);
    auto input = record_mixer_input("u_a");
    paced(20, [&](int i) { player->push("u_a", packet(i + 2)); });
    std::this_thread::sleep_for(150ms);
    EXPECT_GE(input->count(), 19u);
}

TEST_F(PlayerTest, SendersBeyondTheLimitWaitUntilOneLeaves)
{
    for (std::size_t i = 0; i <= AudioPlayer::max_senders; ++i)
        player->push("u_" + std::to_string(i), packet(i));
    EXPECT_EQ(player->senders(), AudioPlayer::max_senders);
    EXPECT_EQ(player->ignored_senders(), 1u);
    std::string const last = "u_" + std::to_string(AudioPlayer::max_senders);
    EXPECT_FALSE(player->sender_stats(last));

    player->remove_sender("u_0");
    player->push(last, packet(0));
    EXPECT_TRUE(player->sender_stats(last));
    EXPECT_EQ(player->senders(), AudioPlayer::max_senders);
}

TEST_F(PlayerTest, IdleSendersAreThoseQuietForTheGivenTime)
{
    player->push("u_quiet", packet(0));
    std::this_thread::sleep_for(300ms);
    player->push("u_talking", packet(0));
    EXPECT_EQ(player->idle_senders(200ms), std::vector<std::string>{"u_quiet"});
    EXPECT_EQ(player->idle_senders(10s), std::vector<std::string>{});
    auto both = player->idle_senders(0ms);
    std::sort(both.begin(), both.end());
    EXPECT_EQ(both, (std::vector<std::string>{"u_quiet", "u_talking"}));
}

} // namespace
} // namespace chat::audio
