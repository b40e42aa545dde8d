/*
 * Makes test sources live: when the variable equals "1", a deep-element-added handler sets is-live
 * on each audiotestsrc or videotestsrc added at any depth of the pipeline.
 */
#include "audio/live_test_sources.h"

#include <cstdlib>
#include <string_view>

namespace chat::audio {
namespace {

void on_element_added(GstBin*, GstBin*, GstElement* element, gpointer)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    // Elements without a factory have no name to match.
    if (!factory)
        return;
    std::string_view const name = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory));
    if (name == "audiotestsrc" || name == "videotestsrc")
        g_object_set(element, "is-live", TRUE, nullptr);
}

} // namespace

void pace_test_sources(GstElement* pipeline)
{
    const char* value = std::getenv(live_test_sources_variable);
    if (value && std::string_view(value) == "1")
        g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(on_element_added), nullptr);
}

} // namespace chat::audio
