// The audio library's cost on the UI thread and the delay it adds, each beside a peer measured
// in the same run:
// - drain(): the capture's sink emptied once per 20 ms frame, beside an empty drain;
// - push(): one packet per sender per 20 ms, beside a bare push of the same bytes into a plain
//   application source (the least any player must do);
// - push to decoded audio leaving the mixer (p50/p99), for one and three senders, beside the
//   same single-branch path without the mixer (source, decoder, probe on the decoder's output).
// GStreamer's test source stands in for the microphone and the fake sink for the speakers.

#include "audio/audio_capture.h"
#include "audio/audio_player.h"
#include "audio/gst_ptr.h"
#include "audio/live_test_sources.h"
#include "audio/pipeline.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fmt/format.h>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace chat::audio;
using Clock = std::chrono::steady_clock;
using Packets = std::vector<std::vector<std::uint8_t>>;

constexpr auto frame = std::chrono::milliseconds(20);

Packets encode_tone(int count)
{
    Packets packets;
    auto pipeline = parse_pipeline(
        fmt::format("audiotestsrc num-buffers={} samplesperbuffer=960 ! audioconvert ! "
                    "audioresample ! audio/x-raw,rate=48000,channels=1 ! opusenc ! appsink "
                    "name=sink sync=false",
                    count)
            .c_str());
    if (!pipeline)
        std::abort();
    ElementPtr sink = find_element(pipeline->get(), "sink", GST_TYPE_APP_SINK);
    gst_element_set_state(pipeline->get(), GST_STATE_PLAYING);
    while (SamplePtr sample{gst_app_sink_pull_sample(GST_APP_SINK(sink.get()))}) {
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample.get());
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            packets.emplace_back(map.data, map.data + map.size);
            gst_buffer_unmap(buffer, &map);
        }
    }
    gst_element_set_state(pipeline->get(), GST_STATE_NULL);
    return packets;
}

const Packets& packets()
{
    static const Packets made = encode_tone(250);
    return made;
}

double micros(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

void report_percentiles(benchmark::State& state, std::vector<double> values, const char* unit)
{
    if (values.empty())
        return;
    std::sort(values.begin(), values.end());
    state.counters[std::string("p50_") + unit] = values[values.size() / 2];
    state.counters[std::string("p99_") + unit] =
        values[std::min(values.size() - 1, values.size() * 99 / 100)];
    state.counters["samples"] = static_cast<double>(values.size());
}

void BM_CaptureDrain(benchmark::State& state)
{
    bool const empty = state.range(0) == 0;
    auto capture = AudioCapture::create();
    if (!capture)
        std::abort();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    capture->drain();
    std::size_t drained = 0;
    std::vector<double> us;
    for (auto _ : state) {
        if (!empty)
            std::this_thread::sleep_for(frame); // one frame's worth of packets waits
        auto const start = Clock::now();
        auto got = capture->drain();
        auto const took = Clock::now() - start;
        drained += got.size();
        us.push_back(micros(took));
        benchmark::DoNotOptimize(got);
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        if (empty)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    state.counters["packets_per_drain"] =
        static_cast<double>(drained) / static_cast<double>(state.iterations());
    report_percentiles(state, us, "us");
}
BENCHMARK(BM_CaptureDrain)
    ->ArgName("packets")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(150)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// One packet per sender every 20 ms into the player; only the push calls are timed.
void BM_PlayerPush(benchmark::State& state)
{
    auto const senders = static_cast<std::size_t>(state.range(0));
    auto player = AudioPlayer::create();
    if (!player)
        std::abort();
    std::vector<std::string> names;
    for (std::size_t i = 0; i < senders; ++i)
        names.push_back("u_sender" + std::to_string(i));
    // Each sender's first packet builds its branch; that is not the steady cost of a push.
    for (const auto& name : names)
        player->push(name, packets()[0]);
    std::size_t i = 1;
    std::vector<double> us;
    auto next = Clock::now();
    for (auto _ : state) {
        auto const start = Clock::now();
        for (const auto& name : names) {
            auto const one = Clock::now();
            player->push(name, packets()[i % packets().size()]);
            us.push_back(micros(Clock::now() - one));
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        ++i;
        next += frame;
        std::this_thread::sleep_until(next);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * senders));
    report_percentiles(state, us, "us_per_push");
}
BENCHMARK(BM_PlayerPush)
    ->ArgName("senders")
    ->Arg(1)
    ->Arg(7)
    ->Iterations(150)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The peer of a push: the same bytes copied into a buffer and handed to a plain live source.
void BM_BareSourcePush(benchmark::State& state)
{
    auto pipeline = parse_pipeline("appsrc name=src is-live=true format=time "
                                   "caps=audio/x-opus,rate=48000,channels=1,"
                                   "channel-mapping-family=0 ! opusdec ! fakesink sync=false");
    if (!pipeline)
        std::abort();
    ElementPtr source = find_element(pipeline->get(), "src", GST_TYPE_APP_SRC);
    gst_element_set_state(pipeline->get(), GST_STATE_PLAYING);
    std::size_t i = 0;
    std::vector<double> us;
    auto next = Clock::now();
    for (auto _ : state) {
        auto const& bytes = packets()[i % packets().size()];
        auto const start = Clock::now();
        GstBuffer* buffer = gst_buffer_new_memdup(bytes.data(), bytes.size());
        GST_BUFFER_PTS(buffer) = i * 20 * GST_MSECOND;
        GST_BUFFER_DURATION(buffer) = 20 * GST_MSECOND;
        gst_app_src_push_buffer(GST_APP_SRC(source.get()), buffer);
        us.push_back(micros(Clock::now() - start));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        ++i;
        next += frame;
        std::this_thread::sleep_until(next);
    }
    gst_element_set_state(pipeline->get(), GST_STATE_NULL);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    report_percentiles(state, us, "us_per_push");
}
BENCHMARK(BM_BareSourcePush)->Iterations(150)->UseManualTime()->Unit(benchmark::kMicrosecond);

// When each presentation time was pushed, and when audio covering it passed a probed pad.
struct Arrivals {
    std::mutex mutex;
    std::map<GstClockTime, Clock::time_point> pushed;
    std::vector<double> ms;

    static GstPadProbeReturn on_buffer(GstPad*, GstPadProbeInfo* info, gpointer data)
    {
        auto* self = static_cast<Arrivals*>(data);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        auto const now = Clock::now();
        GstClockTime const start = GST_BUFFER_PTS(buffer);
        GstClockTime const end = start + GST_BUFFER_DURATION(buffer);
        std::lock_guard const lock(self->mutex);
        // Each pushed packet counts once, at the first output that carries its first sample.
        for (auto it = self->pushed.begin(); it != self->pushed.end() && it->first < end;) {
            if (it->first >= start)
                self->ms.push_back(micros(now - it->second) / 1000.0);
            it = self->pushed.erase(it);
        }
        return GST_PAD_PROBE_OK;
    }

    void record(GstClockTime pts, Clock::time_point at)
    {
        std::lock_guard const lock(mutex);
        pushed.emplace(pts, at);
    }
};

void BM_PushToMixedAudio(benchmark::State& state)
{
    auto const senders = static_cast<std::size_t>(state.range(0));
    auto player = AudioPlayer::create();
    if (!player)
        std::abort();
    Arrivals arrivals;
    ElementPtr const mixer(gst_bin_get_by_name(GST_BIN(player->pipeline()), "mix"));
    PadPtr const mixed(gst_element_get_static_pad(mixer.get(), "src"));
    gulong const probe = gst_pad_add_probe(mixed.get(), GST_PAD_PROBE_TYPE_BUFFER,
                                           Arrivals::on_buffer, &arrivals, nullptr);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < senders; ++i)
        names.push_back("u_sender" + std::to_string(i));
    std::size_t i = 0;
    std::vector<double> ahead_ms;
    auto next = Clock::now();
    for (auto _ : state) {
        for (const auto& name : names) {
            auto const before = player->sender_stats(name);
            auto const now = player->running_time();
            auto const pushed_at = Clock::now();
            player->push(name, packets()[i % packets().size()]);
            auto const after = player->sender_stats(name);
            // Only the first sender's packets are timed: the others share the mixer's output.
            if (&name == &names.front() && after &&
                (!before || after->schedule.placed > before->schedule.placed)) {
                arrivals.record(static_cast<GstClockTime>(after->latest_pts->count()), pushed_at);
                ahead_ms.push_back(
                    std::chrono::duration<double, std::milli>(*after->latest_pts - now).count());
            }
        }
        ++i;
        next += frame;
        std::this_thread::sleep_until(next);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    gst_pad_remove_probe(mixed.get(), probe);
    std::lock_guard const lock(arrivals.mutex);
    report_percentiles(state, arrivals.ms, "ms");
    // How far ahead of the clock each packet was scheduled: the playout lead, which the sink
    // adds to the delay whatever the mixer does.
    std::sort(ahead_ms.begin(), ahead_ms.end());
    if (!ahead_ms.empty())
        state.counters["scheduled_ahead_p50_ms"] = ahead_ms[ahead_ms.size() / 2];
}
BENCHMARK(BM_PushToMixedAudio)
    ->ArgName("senders")
    ->Arg(1)
    ->Arg(3)
    ->Iterations(150)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The peer: one source and one decoder, no mixer; timed to the decoder's output.
void BM_PushToDecodedAudioWithoutMixer(benchmark::State& state)
{
    auto pipeline = parse_pipeline("appsrc name=src is-live=true format=time "
                                   "caps=audio/x-opus,rate=48000,channels=1,"
                                   "channel-mapping-family=0 ! opusdec name=dec ! queue ! "
                                   "fakesink sync=true");
    if (!pipeline)
        std::abort();
    ElementPtr source = find_element(pipeline->get(), "src", GST_TYPE_APP_SRC);
    ElementPtr decoder = find_element(pipeline->get(), "dec", GST_TYPE_ELEMENT);
    Arrivals arrivals;
    PadPtr const decoded(gst_element_get_static_pad(decoder.get(), "src"));
    gulong const probe = gst_pad_add_probe(decoded.get(), GST_PAD_PROBE_TYPE_BUFFER,
                                           Arrivals::on_buffer, &arrivals, nullptr);
    gst_element_set_state(pipeline->get(), GST_STATE_PLAYING);
    std::size_t i = 0;
    auto next = Clock::now();
    for (auto _ : state) {
        auto const& bytes = packets()[i % packets().size()];
        GstClockTime const pts = i * 20 * GST_MSECOND;
        auto const pushed_at = Clock::now();
        arrivals.record(pts, pushed_at);
        GstBuffer* buffer = gst_buffer_new_memdup(bytes.data(), bytes.size());
        GST_BUFFER_PTS(buffer) = pts;
        GST_BUFFER_DURATION(buffer) = 20 * GST_MSECOND;
        gst_app_src_push_buffer(GST_APP_SRC(source.get()), buffer);
        ++i;
        next += frame;
        std::this_thread::sleep_until(next);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    gst_pad_remove_probe(decoded.get(), probe);
    gst_element_set_state(pipeline->get(), GST_STATE_NULL);
    std::lock_guard const lock(arrivals.mutex);
    report_percentiles(state, arrivals.ms, "ms");
}
BENCHMARK(BM_PushToDecodedAudioWithoutMixer)
    ->Iterations(150)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Before GStreamer starts: the test source stands in for a microphone, paced like one, and
    // the fake sink for the speakers.
    ::setenv("GST_PLUGIN_FEATURE_RANK",
             "audiotestsrc:MAX,pulsesink:NONE,alsasink:NONE,jackaudiosink:NONE,oss4sink:NONE,"
             "osssink:NONE,pipewiresink:NONE",
             1);
    ::setenv(live_test_sources_variable, "1", 1);
    if (!gst_init_check(nullptr, nullptr, nullptr))
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
