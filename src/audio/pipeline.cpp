#include "audio/pipeline.h"

namespace chat::audio {

util::Result<ElementPtr> parse_pipeline(const char* description)
{
    GError* raw = nullptr;
    // Strict parsing refuses a description that only partly builds (a missing element would
    // otherwise leave a pipeline with a hole in it and a "recoverable" error).
    ElementPtr pipeline = adopt_floating(
        gst_parse_launch_full(description, nullptr, GST_PARSE_FLAG_FATAL_ERRORS, &raw));
    ErrorPtr const error(raw);
    if (error)
        return util::fail("cannot build \"{}\": {}", description, error->message);
    if (!pipeline || !GST_IS_PIPELINE(pipeline.get()))
        return util::fail("\"{}\" does not make a pipeline", description);
    return pipeline;
}

ElementPtr find_element(GstElement* pipeline, const char* name, GType type)
{
    ElementPtr element(gst_bin_get_by_name(GST_BIN(pipeline), name));
    if (!element || !G_TYPE_CHECK_INSTANCE_TYPE(element.get(), type))
        return nullptr;
    return element;
}

bool start_playing(GstElement* pipeline)
{
    return gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

} // namespace chat::audio
