#pragma once
// Building our pipelines from textual descriptions and finding their named elements.
// Thread: the caller's; the pipelines built here are used on the UI thread (the tone's on its
// own thread).

#include "audio/gst_ptr.h"
#include "platform/util/result.h"

namespace chat::audio {

// Parses `description` into a pipeline that the result owns. Fails when the parser reports an
// error (a missing element, a bad link) or returns something that is not a pipeline.
util::Result<ElementPtr> parse_pipeline(const char* description);

// The element of `pipeline` named `name` when it is of type `type` (or derives from it);
// nothing otherwise.
ElementPtr find_element(GstElement* pipeline, const char* name, GType type);

// Asks `pipeline` to play; false when the state change fails at once (missing device, no
// usable sink). A change that completes later counts as success.
bool start_playing(GstElement* pipeline);

} // namespace chat::audio
