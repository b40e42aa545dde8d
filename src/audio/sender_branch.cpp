#include "audio/sender_branch.h"

#include "audio/bus_counters.h"

#include <fmt/format.h>
#include <gst/app/gstappsrc.h>

namespace chat::audio {
namespace {

// What every sender's source announces: Opus, 48 kHz, one channel, no stream headers.
CapsPtr opus_caps()
{
    return CapsPtr(gst_caps_new_simple("audio/x-opus", "rate", G_TYPE_INT, 48000, "channels",
                                       G_TYPE_INT, 1, "channel-mapping-family", G_TYPE_INT, 0,
                                       nullptr));
}

ElementPtr make_element(const char* factory, const std::string& name)
{
    // Our own reference, kept beside the one the pipeline takes when the element is added.
    return adopt_floating(gst_element_factory_make(factory, name.c_str()));
}

void configure_source(GstElement* element)
{
    auto* source = GST_APP_SRC(element);
    CapsPtr const caps = opus_caps();
    gst_app_src_set_caps(source, caps.get());
    gst_app_src_set_stream_type(source, GST_APP_STREAM_TYPE_STREAM);
    g_object_set(element, "format", GST_FORMAT_TIME, "is-live", TRUE, "block", FALSE, nullptr);
    gst_app_src_set_max_bytes(source, 0);
    gst_app_src_set_max_buffers(source, SenderBranch::queued_packets_limit);
    gst_app_src_set_leaky_type(source, GST_APP_LEAKY_TYPE_DOWNSTREAM);
}

GstPadProbeReturn drop_everything(GstPad*, GstPadProbeInfo*, gpointer)
{
    return GST_PAD_PROBE_DROP;
}

} // namespace

std::unique_ptr<SenderBranch> SenderBranch::attach(GstElement* pipeline, GstElement* mixer,
                                                   std::uint64_t serial)
{
    ElementPtr source = make_element("appsrc", fmt::format("sender-src-{}", serial));
    ElementPtr decoder = make_element("opusdec", fmt::format("sender-dec-{}", serial));
    if (!source || !decoder)
        return nullptr;
    configure_source(source.get());
    // A packet the decoder rejects is skipped with a warning; it never stops the branch.
    g_object_set(decoder.get(), "max-errors", -1, nullptr);

    gst_bin_add_many(GST_BIN(pipeline), source.get(), decoder.get(), nullptr);
    PadPtr mixer_pad(gst_element_request_pad_simple(mixer, "sink_%u"));
    std::unique_ptr<SenderBranch> branch(new SenderBranch(share(pipeline), share(mixer),
                                                          std::move(source), std::move(decoder),
                                                          std::move(mixer_pad)));
    if (!branch->mixer_pad_)
        return nullptr; // the destructor takes the elements out again
    // The mixer reports audio it drops for arriving late; the player counts those reports.
    g_object_set(branch->mixer_pad_.get(), "qos-messages", TRUE, nullptr);
    PadPtr const decoded(gst_element_get_static_pad(branch->decoder_.get(), "src"));
    if (!gst_element_link(branch->source_.get(), branch->decoder_.get()) ||
        gst_pad_link(decoded.get(), branch->mixer_pad_.get()) != GST_PAD_LINK_OK)
        return nullptr;
    // Downstream first, so the decoder is ready before the source produces anything.
    if (!gst_element_sync_state_with_parent(branch->decoder_.get()) ||
        !gst_element_sync_state_with_parent(branch->source_.get()))
        return nullptr;
    return branch;
}

SenderBranch::SenderBranch(ElementPtr pipeline, ElementPtr mixer, ElementPtr source,
                           ElementPtr decoder, PadPtr mixer_pad)
    : pipeline_(std::move(pipeline)), mixer_(std::move(mixer)), source_(std::move(source)),
      decoder_(std::move(decoder)), mixer_pad_(std::move(mixer_pad)),
      last_push_(std::chrono::steady_clock::now())
{
    // An error of this sender's elements is this sender's: it must not fail the whole player.
    set_failure_flag(source_.get(), &failed_);
    set_failure_flag(decoder_.get(), &failed_);
}

void SenderBranch::push(std::span<const std::uint8_t> packet, PlayoutSchedule::Slot slot)
{
    auto* source = GST_APP_SRC(source_.get());
    if (gst_app_src_get_current_level_buffers(source) >= queued_packets_limit)
        ++shed_;
    BufferPtr buffer(gst_buffer_new_memdup(packet.data(), packet.size()));
    GST_BUFFER_PTS(buffer.get()) = static_cast<GstClockTime>(slot.pts.count());
    GST_BUFFER_DURATION(buffer.get()) =
        static_cast<GstClockTime>(schedule_.limits().packet.count());
    if (slot.discont)
        GST_BUFFER_FLAG_SET(buffer.get(), GST_BUFFER_FLAG_DISCONT);
    gst_app_src_push_buffer(source, buffer.release());
    last_push_ = std::chrono::steady_clock::now();
}

SenderBranch::~SenderBranch()
{
    // Whatever the decoder still produces goes nowhere: without this, a buffer pushed after the
    // mixer pad is gone would stop the branch with a "not linked" error.
    PadPtr const decoded(gst_element_get_static_pad(decoder_.get(), "src"));
    gst_pad_add_probe(decoded.get(), GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM, drop_everything, nullptr,
                      nullptr);
    // Releasing the pad flushes it, which also wakes a streaming thread waiting in the mixer for
    // room; stopping the source then only has to join a thread that is not blocked.
    if (mixer_pad_)
        gst_element_release_request_pad(mixer_.get(), mixer_pad_.get());
    gst_element_set_state(source_.get(), GST_STATE_NULL);
    gst_element_set_state(decoder_.get(), GST_STATE_NULL);
    gst_bin_remove_many(GST_BIN(pipeline_.get()), source_.get(), decoder_.get(), nullptr);
    set_failure_flag(source_.get(), nullptr);
    set_failure_flag(decoder_.get(), nullptr);
}

} // namespace chat::audio
