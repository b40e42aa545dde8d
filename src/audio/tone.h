#pragma once
// The short tones that mark joining and leaving a call. Each tone plays on a short-lived thread
// of its own that holds only the tone's pipeline: the caller keeps nothing, and the thread ends
// by itself about a quarter of a second later.
//
// Thread: play_tone is called on the UI thread and returns at once.

#include <cstddef>
#include <string>

namespace chat::audio {

enum class Tone { Join, Leave };

// 523 Hz for joining, 784 Hz for leaving.
int tone_frequency(Tone tone);

// The tone's pipeline description, exactly as it is parsed.
std::string tone_description(Tone tone);

// Plays `tone` when `available` holds (GStreamer initialised at start-up); otherwise nothing.
// A tone whose pipeline does not build or start is skipped.
void play_tone(bool available, Tone tone);

// Tone threads still running (for tests: a tone must end by itself).
std::size_t tones_playing();

} // namespace chat::audio
