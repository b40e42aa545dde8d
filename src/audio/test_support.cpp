/*
 * Helpers for the audio tests, built directly on GStreamer and GLib. A static initialiser sets
 * environment variables before GStreamer starts, so every later pipeline sees them. encode_tone
 * runs a throwaway pipeline of its own to make Opus packets. The thread helpers poll
 * /proc/self/task while asking GLib to stop idle pool threads. PadRecorder's probe runs on the
 * streaming thread and appends under a mutex while the test thread reads copies; the free
 * functions query a running pipeline's clock, position and links.
 */
#include "audio/test_support.h"

#include "audio/gstreamer_ready.h"
#include "audio/live_test_sources.h"
#include "audio/pipeline.h"

#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <gst/app/gstappsink.h>
#include <string>
#include <thread>

namespace chat::audio::testing {
namespace {

// Before GStreamer initialises (static initialisation, ahead of every test): the automatic
// audio source picks the test source (a sine tone) instead of any device, and that source is
// paced like a device; the automatic audio sink finds no device sink and falls back to a fake
// sink, so tests neither play through a developer's speakers nor depend on a sound server.
const bool environment_prepared = [] {
    std::string rank = "audiotestsrc:MAX,pulsesink:NONE,alsasink:NONE,jackaudiosink:NONE,"
                       "oss4sink:NONE,osssink:NONE,pipewiresink:NONE";
    // A rank list already in the environment is kept, ahead of these entries, instead of being
    // overwritten.
    if (const char* existing = std::getenv("GST_PLUGIN_FEATURE_RANK"); existing && *existing)
        rank = std::string(existing) + "," + rank;
    ::setenv("GST_PLUGIN_FEATURE_RANK", rank.c_str(), 1);
    ::setenv(live_test_sources_variable, "1", 1);
    // Runs once during static initialisation, before any test calls into GStreamer; the stored
    // value itself carries no meaning.
    return true;
}();

} // namespace

Packets encode_tone(int count, int frequency)
{
    (void)environment_prepared;
    Packets packets;
    // When GStreamer cannot start or the description does not parse, callers get no packets rather
    // than an error.
    if (!gstreamer_ready())
        return packets;
    // 960 samples per buffer at 48 kHz is 20 ms, one packet per source buffer; sync=false lets the
    // sink take buffers as fast as they are encoded instead of in real time.
    auto description = fmt::format(
        "audiotestsrc num-buffers={} samplesperbuffer=960 freq={} ! audioconvert ! "
        "audioresample ! audio/x-raw,rate=48000,channels=1 ! opusenc ! appsink name=sink "
        "sync=false",
        count, frequency);
    auto pipeline = parse_pipeline(description.c_str());
    if (!pipeline)
        return packets;
    ElementPtr sink = find_element(pipeline->get(), "sink", GST_TYPE_APP_SINK);
    gst_element_set_state(pipeline->get(), GST_STATE_PLAYING);
    // Pulling blocks until a sample arrives and gives null once the stream ends after num-buffers
    // buffers, which ends the loop; each packet is copied out of the mapped buffer.
    while (SamplePtr sample{gst_app_sink_pull_sample(GST_APP_SINK(sink.get()))}) {
        GstBuffer* buffer = gst_sample_get_buffer(sample.get());
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            packets.emplace_back(map.data, map.data + map.size);
            gst_buffer_unmap(buffer, &map);
        }
    }
    gst_element_set_state(pipeline->get(), GST_STATE_NULL);
    return packets;
}

std::size_t thread_count()
{
    // Each entry in /proc/self/task is one thread of this process, so the count is the thread
    // count at that instant.
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

std::size_t settle_threads(std::size_t limit)
{
    // Polls every 20 ms; after two seconds it gives up and returns a count that may still be above
    // limit.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::size_t count = thread_count();
    while (count > limit && std::chrono::steady_clock::now() < deadline) {
        g_thread_pool_stop_unused_threads();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        count = thread_count();
    }
    return count;
}

std::size_t quiet_thread_count()
{
    // A GLib pool thread that finishes a task waits half a second for another task of its pool
    // before it becomes an unused thread that can be stopped.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
    std::size_t count = thread_count();
    // The loop ends only when both hold: five successive reads (about 100 ms) showed the same
    // count, and the 700 ms deadline, which outlasts the half-second idle wait, has passed.
    for (int steady = 0; steady < 5 || std::chrono::steady_clock::now() < deadline;) {
        g_thread_pool_stop_unused_threads();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::size_t const now = thread_count();
        steady = now == count ? steady + 1 : 0;
        count = now;
    }
    return count;
}

// The recorder holds its own pad reference and is the probe's user data, so it must outlive any
// buffer the probe can see; the destructor removes the probe.
PadRecorder::PadRecorder(GstPad* pad, GstElement* pipeline, bool measure_peak)
    : pad_(GST_PAD(gst_object_ref(pad))), pipeline_(pipeline), measure_peak_(measure_peak)
{
    probe_ = gst_pad_add_probe(pad_.get(), GST_PAD_PROBE_TYPE_BUFFER, on_buffer, this, nullptr);
}

PadRecorder::~PadRecorder()
{
    gst_pad_remove_probe(pad_.get(), probe_);
}

GstPadProbeReturn PadRecorder::on_buffer(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* self = static_cast<PadRecorder*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    // A buffer without a valid PTS or duration records zero; the running time is read when the
    // probe runs on the streaming thread.
    Seen seen{nanoseconds(GST_BUFFER_PTS_IS_VALID(buffer) ? GST_BUFFER_PTS(buffer) : 0),
              nanoseconds(GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0),
              running_time_of(self->pipeline_), GST_BUFFER_IS_DISCONT(buffer), -1};
    if (self->measure_peak_) {
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            int peak = 0;
            // Reads little-endian signed 16-bit samples and ignores a trailing odd byte: bytes
            // 0x00 0x80 make -32768, a peak of 32768.
            for (std::size_t i = 0; i + 1 < map.size; i += 2) {
                auto const sample = static_cast<std::int16_t>(map.data[i] | (map.data[i + 1] << 8));
                peak = std::max(peak, std::abs(static_cast<int>(sample)));
            }
            seen.peak = peak;
            gst_buffer_unmap(buffer, &map);
        }
    }
    // Appends here and reads in seen() or count() come from different threads, so both take this
    // mutex.
    std::lock_guard const lock(self->mutex_);
    self->seen_.push_back(seen);
    return GST_PAD_PROBE_OK;
}

std::vector<PadRecorder::Seen> PadRecorder::seen() const
{
    std::lock_guard const lock(mutex_);
    return seen_;
}

std::size_t PadRecorder::count() const
{
    std::lock_guard const lock(mutex_);
    return seen_.size();
}

std::optional<nanoseconds> PadRecorder::latest_end() const
{
    std::lock_guard const lock(mutex_);
    std::optional<nanoseconds> latest;
    // The largest end, not the last buffer's: (0, 20 ms), (40 ms, 20 ms), (20 ms, 20 ms) give 60
    // ms; with no buffers the result is empty.
    for (const auto& seen : seen_)
        if (!latest || seen.pts + seen.duration > *latest)
            latest = seen.pts + seen.duration;
    return latest;
}

void FinalizeWatch::watch(gpointer object)
{
    ++watched_;
    // The weak reference keeps this watch as callback data, so the watch has to outlive every
    // object it watches.
    g_object_weak_ref(G_OBJECT(object), on_finalized, this);
}

void FinalizeWatch::on_finalized(gpointer data, GObject*)
{
    // Runs on whichever thread drops the last reference, which is why finalized_ is atomic.
    ++static_cast<FinalizeWatch*>(data)->finalized_;
}

nanoseconds running_time_of(GstElement* pipeline)
{
    ClockPtr const clock(gst_element_get_clock(pipeline));
    if (!clock)
        return nanoseconds(0);
    GstClockTime const now = gst_clock_get_time(clock.get());
    GstClockTime const base = gst_element_get_base_time(pipeline);
    // A clock reading below the base time gives 0 instead of wrapping the unsigned difference.
    return nanoseconds(now > base ? static_cast<std::int64_t>(now - base) : 0);
}

std::optional<nanoseconds> sink_position(GstElement* pipeline)
{
    gint64 position = 0;
    if (!gst_element_query_position(pipeline, GST_FORMAT_TIME, &position) || position < 0)
        return std::nullopt;
    return nanoseconds(position);
}

PadPtr mixer_pad_fed_by(GstElement* source)
{
    // Follows source pad, its peer on the decoder, the decoder's src pad and that pad's peer; an
    // unlinked step gives null.
    PadPtr const source_pad(gst_element_get_static_pad(source, "src"));
    PadPtr const decoder_sink(source_pad ? gst_pad_get_peer(source_pad.get()) : nullptr);
    if (!decoder_sink)
        return nullptr;
    ElementPtr const decoder(gst_pad_get_parent_element(decoder_sink.get()));
    PadPtr const decoder_src(gst_element_get_static_pad(decoder.get(), "src"));
    return PadPtr(decoder_src ? gst_pad_get_peer(decoder_src.get()) : nullptr);
}

std::size_t element_count(GstElement* bin)
{
    std::size_t count = 0;
    GstIterator* iterator = gst_bin_iterate_recurse(GST_BIN(bin));
    GValue item = G_VALUE_INIT;
    // Nested bins count as well as their children; the loop stops at the first result other than
    // OK, and each item is reset to release its reference.
    while (gst_iterator_next(iterator, &item) == GST_ITERATOR_OK) {
        ++count;
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(iterator);
    return count;
}

} // namespace chat::audio::testing
