#pragma once
// GStreamer is initialised once per process, by whichever media object needs it first.
// Thread: any; the first call initialises, later calls return the remembered answer.

namespace chat::audio {

// Initialises GStreamer if it is not initialised yet and says whether it is ready. Every
// pipeline this library builds asks first and gives up when the answer is no.
bool gstreamer_ready();

} // namespace chat::audio
