#include "audio/audio_player.h"

#include "audio/gstreamer_ready.h"
#include "audio/pipeline.h"
#include "audio/sender_branch.h"

#include <algorithm>
#include <gst/app/gstappsrc.h>
#include <gst/base/gstaggregator.h>
#include <gst/base/gstbasesink.h>
#include <spdlog/spdlog.h>
#include <string_view>

namespace chat::audio {
namespace {

// The decoder takes a stream's first two packets for Ogg Opus headers when they open with these
// magic strings, and a malformed header stops it. Our senders send no headers (the caps say all
// there is to know), so a packet that opens this way is refused before it reaches a decoder.
bool looks_like_stream_header(std::span<const std::uint8_t> packet)
{
    constexpr std::string_view magics[] = {"OpusHead", "OpusTags"};
    for (std::string_view magic : magics)
        if (packet.size() >= magic.size() &&
            std::equal(magic.begin(), magic.end(), packet.begin(),
                       [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
            return true;
    return false;
}

// The output is live: there is nothing for its sink to preroll. A sink that waits to preroll
// leaves the pipeline between PAUSED and PLAYING until audio reaches it, and an error of any
// branch in that time (a peer's bad packet) would fail the pending change and stall the mixer
// for everyone. The automatic sink creates its device sink only when it starts, hence the
// signal rather than a property in the description.
void on_element_added(GstBin*, GstBin*, GstElement* element, gpointer)
{
    if (GST_IS_BASE_SINK(element))
        g_object_set(element, "async", FALSE, nullptr);
}

} // namespace

std::unique_ptr<AudioPlayer> AudioPlayer::create()
{
    if (!gstreamer_ready())
        return nullptr;
    // The branches need these two; finding out now spares a player that could never play.
    for (const char* factory : {"appsrc", "opusdec"}) {
        if (GstElementFactory* found = gst_element_factory_find(factory))
            gst_object_unref(found);
        else {
            spdlog::warn("audio player: no GStreamer element \"{}\"", factory);
            return nullptr;
        }
    }
    auto pipeline = parse_pipeline(output_description);
    if (!pipeline) {
        spdlog::warn("audio player: {}", pipeline.error().message);
        return nullptr;
    }
    ElementPtr mixer = find_element(pipeline->get(), "mix", GST_TYPE_AGGREGATOR);
    if (!mixer)
        return nullptr;
    g_signal_connect(pipeline->get(), "deep-element-added", G_CALLBACK(on_element_added), nullptr);
    std::unique_ptr<AudioPlayer> player(new AudioPlayer(std::move(*pipeline), std::move(mixer)));
    // An element that fails while starting may post its error instead of failing the state
    // change (the automatic source does, when it finds no device at all).
    if (!start_playing(player->pipeline_.get()) || player->failed()) {
        spdlog::warn("audio player: the pipeline does not start");
        return nullptr;
    }
    return player;
}

AudioPlayer::AudioPlayer(ElementPtr pipeline, ElementPtr mixer)
    : pipeline_(std::move(pipeline)), mixer_(std::move(mixer)),
      position_(std::make_unique<MixerPosition>())
{
    attach_bus_counters(pipeline_.get(), counters_, "playback");
    gst_segment_init(&position_->segment, GST_FORMAT_TIME);
    PadPtr const mixed(gst_element_get_static_pad(mixer_.get(), "src"));
    position_probe_ =
        gst_pad_add_probe(mixed.get(),
                          static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                       GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                          on_mixed, position_.get(), nullptr);
}

AudioPlayer::~AudioPlayer()
{
    for (auto& [sender, branch] : branches_)
        gst_app_src_end_of_stream(GST_APP_SRC(branch->source()));
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    branches_.clear();
    PadPtr const mixed(gst_element_get_static_pad(mixer_.get(), "src"));
    gst_pad_remove_probe(mixed.get(), position_probe_);
    detach_bus_counters(pipeline_.get());
}

GstPadProbeReturn AudioPlayer::on_mixed(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* position = static_cast<MixerPosition*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
            const GstSegment* segment = nullptr;
            gst_event_parse_segment(event, &segment);
            if (segment->format == GST_FORMAT_TIME)
                gst_segment_copy_into(segment, &position->segment);
        }
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer))
        return GST_PAD_PROBE_OK;
    GstClockTime end = GST_BUFFER_PTS(buffer);
    if (GST_BUFFER_DURATION_IS_VALID(buffer))
        end += GST_BUFFER_DURATION(buffer);
    GstClockTime const running =
        gst_segment_to_running_time(&position->segment, GST_FORMAT_TIME, end);
    if (GST_CLOCK_TIME_IS_VALID(running))
        position->mixed_until_ns.store(static_cast<std::int64_t>(running));
    return GST_PAD_PROBE_OK;
}

nanoseconds AudioPlayer::running_time() const
{
    ClockPtr const clock(gst_element_get_clock(pipeline_.get()));
    if (!clock)
        return nanoseconds(0);
    GstClockTime const now = gst_clock_get_time(clock.get());
    GstClockTime const base = gst_element_get_base_time(pipeline_.get());
    return nanoseconds(now > base ? static_cast<std::int64_t>(now - base) : 0);
}

SenderBranch* AudioPlayer::ensure_branch(std::string_view sender)
{
    if (auto found = branches_.find(sender); found != branches_.end()) {
        if (!found->second->failed())
            return found->second.get();
        // A branch stopped by an error plays nothing more; the sender gets a fresh one.
        branches_.erase(found);
        ++rebuilt_branches_;
    }
    if (branches_.size() >= max_senders) {
        ++ignored_senders_;
        return nullptr;
    }
    auto branch = SenderBranch::attach(pipeline_.get(), mixer_.get(), next_serial_++);
    if (!branch)
        return nullptr;
    return branches_.emplace(std::string(sender), std::move(branch)).first->second.get();
}

void AudioPlayer::push(std::string_view sender, std::span<const std::uint8_t> packet)
{
    if (packet.empty() || packet.size() > max_packet_bytes || looks_like_stream_header(packet))
        return;
    SenderBranch* branch = ensure_branch(sender);
    if (!branch)
        return;
    nanoseconds const mixed_until(position_->mixed_until_ns.load());
    if (auto slot = branch->schedule().place(running_time(), mixed_until))
        branch->push(packet, *slot);
}

void AudioPlayer::remove_sender(std::string_view sender)
{
    if (auto found = branches_.find(sender); found != branches_.end())
        branches_.erase(found);
}

std::size_t AudioPlayer::senders() const
{
    return branches_.size();
}

std::vector<std::string> AudioPlayer::idle_senders(std::chrono::steady_clock::duration quiet) const
{
    auto const now = std::chrono::steady_clock::now();
    std::vector<std::string> idle;
    for (const auto& [sender, branch] : branches_)
        if (now - branch->last_push() >= quiet)
            idle.push_back(sender);
    return idle;
}

bool AudioPlayer::failed() const
{
    return counters_.errors.load() > 0;
}

std::optional<SenderStats> AudioPlayer::sender_stats(std::string_view sender) const
{
    auto found = branches_.find(sender);
    if (found == branches_.end())
        return std::nullopt;
    const SenderBranch& branch = *found->second;
    return SenderStats{branch.schedule().counts(), branch.shed(), branch.schedule().latest()};
}

BusCounts AudioPlayer::bus_counts() const
{
    return read_counts(counters_);
}

GstElement* AudioPlayer::source_of(std::string_view sender) const
{
    auto found = branches_.find(sender);
    return found == branches_.end() ? nullptr : found->second->source();
}

} // namespace chat::audio
