#pragma once
// Owners for the GStreamer and GLib objects this library holds: each releases its object with
// the call that object needs, so no path forgets an unref. Any thread may hold one; the object's
// own thread rules apply to what is done with it.

#include <gst/gst.h>
#include <memory>

namespace chat::audio {

struct GstObjectUnref {
    void operator()(gpointer object) const { gst_object_unref(object); }
};

struct GstMiniObjectUnref {
    void operator()(GstMiniObject* object) const { gst_mini_object_unref(object); }
    void operator()(GstSample* sample) const { gst_sample_unref(sample); }
    void operator()(GstBuffer* buffer) const { gst_buffer_unref(buffer); }
    void operator()(GstCaps* caps) const { gst_caps_unref(caps); }
    void operator()(GstMessage* message) const { gst_message_unref(message); }
};

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

using ElementPtr = std::unique_ptr<GstElement, GstObjectUnref>;
using PadPtr = std::unique_ptr<GstPad, GstObjectUnref>;
using BusPtr = std::unique_ptr<GstBus, GstObjectUnref>;
using ClockPtr = std::unique_ptr<GstClock, GstObjectUnref>;
using SamplePtr = std::unique_ptr<GstSample, GstMiniObjectUnref>;
using BufferPtr = std::unique_ptr<GstBuffer, GstMiniObjectUnref>;
using CapsPtr = std::unique_ptr<GstCaps, GstMiniObjectUnref>;
using MessagePtr = std::unique_ptr<GstMessage, GstMiniObjectUnref>;
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

// Takes ownership of an element returned with a floating reference (factories, the description
// parser), so that releasing it later never finalises a floating object.
inline ElementPtr adopt_floating(GstElement* element)
{
    return ElementPtr(element ? GST_ELEMENT(gst_object_ref_sink(element)) : nullptr);
}

// A new reference of our own to an element someone else also holds (a bin's child).
inline ElementPtr share(GstElement* element)
{
    return ElementPtr(element ? GST_ELEMENT(gst_object_ref(element)) : nullptr);
}

} // namespace chat::audio
