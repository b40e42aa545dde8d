#pragma once
// Pacing GStreamer's test sources like devices. Tests raise the rank of `audiotestsrc` so that
// the automatic source picks it instead of a microphone; that source is not live by default and
// then produces audio as fast as the pipeline takes it (thousands of packets a second). When the
// environment variable RUVO_CHAT_LIVE_TEST_SOURCES is "1", every test source that appears inside
// a pipeline we build is made live, so it produces audio in real time as a device would.
// Without the variable nothing changes. Thread: the caller's, before the pipeline starts.

#include <gst/gst.h>

namespace chat::audio {

inline constexpr const char* live_test_sources_variable = "RUVO_CHAT_LIVE_TEST_SOURCES";

// Watches `pipeline` for test sources added at any depth (the automatic source creates its
// child only when it starts) and makes them live, when the variable asks for it.
void pace_test_sources(GstElement* pipeline);

} // namespace chat::audio
