/*
 * Builds the microphone pipeline from its fixed description, starts it, and hands out the Opus
 * packets that collect in its application sink. create checks GStreamer, parses the description,
 * finds the sink named sink and starts playing, returning nothing at any failed step; the bus
 * counters attached in the constructor let failed() see errors posted later.
 */
#include "audio/audio_capture.h"

#include "audio/gstreamer_ready.h"
#include "audio/live_test_sources.h"
#include "audio/pipeline.h"

#include <gst/app/gstappsink.h>
#include <spdlog/spdlog.h>

namespace chat::audio {

std::unique_ptr<AudioCapture> AudioCapture::create()
{
    if (!gstreamer_ready())
        return nullptr;
    auto pipeline = parse_pipeline(description);
    if (!pipeline) {
        spdlog::warn("audio capture: {}", pipeline.error().message);
        return nullptr;
    }
    ElementPtr sink = find_element(pipeline->get(), "sink", GST_TYPE_APP_SINK);
    if (!sink)
        return nullptr;
    pace_test_sources(pipeline->get());
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<AudioCapture> capture(new AudioCapture(std::move(*pipeline), std::move(sink)));
    // An element that fails while starting may post its error instead of failing the state
    // change (the automatic source does, when it finds no device at all).
    if (!start_playing(capture->pipeline_.get()) || capture->failed()) {
        spdlog::warn("audio capture: the pipeline does not start");
        return nullptr; // the destructor sets the pipeline to NULL and releases it
    }
    return capture;
}

AudioCapture::AudioCapture(ElementPtr pipeline, ElementPtr sink)
    : pipeline_(std::move(pipeline)), sink_(std::move(sink))
{
    attach_bus_counters(pipeline_.get(), counters_, "capture");
}

AudioCapture::~AudioCapture()
{
    // The pipeline is stopped first so its streaming threads have ended before the bus counters
    // are detached.
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    detach_bus_counters(pipeline_.get());
}

std::vector<std::vector<std::uint8_t>> AudioCapture::drain()
{
    std::vector<std::vector<std::uint8_t>> packets;
    auto* sink = GST_APP_SINK(sink_.get());
    // A zero timeout returns null at once when the sink is empty, ending the loop; SamplePtr
    // releases each sample.
    while (SamplePtr sample{gst_app_sink_try_pull_sample(sink, 0)}) {
        GstBuffer* buffer = gst_sample_get_buffer(sample.get());
        GstMapInfo map;
        if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ))
            continue;
        packets.emplace_back(map.data, map.data + map.size);
        gst_buffer_unmap(buffer, &map);
    }
    return packets;
}

bool AudioCapture::failed() const
{
    return counters_.errors.load() > 0;
}

BusCounts AudioCapture::bus_counts() const
{
    return read_counts(counters_);
}

} // namespace chat::audio
