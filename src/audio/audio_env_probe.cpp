// Run by the environment tests in a process of its own, under an environment they prepare
// (a plugin registry missing a plugin, ranks that leave no device): initialises GStreamer,
// tries each audio object once and prints what it got. It must never crash, whatever is missing.

#include "audio/audio_capture.h"
#include "audio/audio_player.h"
#include "audio/gstreamer_ready.h"
#include "audio/tone.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

int main()
{
    using namespace chat::audio;
    bool const ready = gstreamer_ready();
    bool captured = false;
    if (auto capture = AudioCapture::create()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        captured = true;
        (void)capture->drain();
    }
    bool played = false;
    if (auto player = AudioPlayer::create()) {
        std::vector<std::uint8_t> const packet = {0x08, 0x01, 0x02};
        player->push("u_probe", packet);
        played = player->senders() == 1;
    }
    play_tone(ready, Tone::Join);
    for (int i = 0; i < 200 && tones_playing() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::printf("ready=%d capture=%d player=%d\n", ready, captured, played);
    return 0;
}
