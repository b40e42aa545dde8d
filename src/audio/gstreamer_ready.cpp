#include "audio/gstreamer_ready.h"

#include "audio/gst_ptr.h"

#include <spdlog/spdlog.h>

namespace chat::audio {

bool gstreamer_ready()
{
    // The function-local static makes concurrent first calls wait for one initialisation.
    static bool const ready = [] {
        GError* raw = nullptr;
        bool const ok = gst_init_check(nullptr, nullptr, &raw);
        ErrorPtr const error(raw);
        if (!ok)
            spdlog::warn("GStreamer is not available: {}", error ? error->message : "unknown");
        return ok;
    }();
    return ready;
}

} // namespace chat::audio
