// Arbitrary Opus payloads from a few senders into one player, the way packets from peers reach
// it. The input is a sequence of records: a header byte (bits 0-1 the sender, bit 2 a second
// length byte, bits 6-7 the operation: 0-2 push, 3 remove the sender), one or two length bytes
// and that many payload bytes. Branches live on from run to run, as in a call; a sender that
// pushes faster than real time has its packets dropped by the playout schedule before they are
// decoded, so what reaches the decoders is about one packet per sender every 20 ms of wall time,
// plus the first packets after each removal. Nothing may crash, and the player must stay free of
// pipeline errors.

#include "audio/audio_player.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using chat::audio::AudioPlayer;

AudioPlayer& player()
{
    static std::unique_ptr<AudioPlayer> const instance = [] {
        auto made = AudioPlayer::create();
        if (!made)
            std::abort();
        return made;
    }();
    return *instance;
}

const std::array<std::string, 4> senders = {"u_fuzz0", "u_fuzz1", "u_fuzz2", "u_fuzz3"};

} // namespace

// libFuzzer looks for leaks after every input that allocated more than it freed. Every input
// here does: the player copies packets into buffers that GStreamer's threads free after the
// input has returned. Each of those checks scans the whole heap and slows fuzzing twentyfold
// while it cannot find anything (the buffers are still referenced). The leak check at exit stays.
void skip_leak_checks_between_inputs(int* argc, char*** argv)
{
    static std::vector<char*> arguments;
    static char flag[] = "-detect_leaks=0";
    arguments.assign(*argv, *argv + *argc);
    for (char* argument : arguments)
        if (std::string_view(argument).starts_with("-detect_leaks="))
            return;
    arguments.insert(arguments.begin() + 1, flag);
    arguments.push_back(nullptr);
    *argc = static_cast<int>(arguments.size() - 1);
    *argv = arguments.data();
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    skip_leak_checks_between_inputs(argc, argv);
    // No sound server or device: the automatic sink uses its fake sink at once.
    ::setenv("GST_PLUGIN_FEATURE_RANK",
             "pulsesink:NONE,alsasink:NONE,jackaudiosink:NONE,oss4sink:NONE,osssink:NONE,"
             "pipewiresink:NONE",
             1);
    player();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::span<const std::uint8_t> input(data, size);
    while (input.size() >= 2) {
        std::uint8_t const header = input[0];
        std::size_t length = input[1];
        input = input.subspan(2);
        if ((header & 0x04) && !input.empty()) {
            length = length << 8 | input[0];
            input = input.subspan(1);
        }
        length = std::min(length, input.size());
        const std::string& sender = senders[header & 0x03];
        if ((header >> 6) == 3)
            player().remove_sender(sender);
        else
            player().push(sender, input.first(length));
        input = input.subspan(length);
    }
    if (player().failed())
        std::abort();
    return 0;
}
