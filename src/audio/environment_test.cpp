// Creating the audio objects where GStreamer is incomplete gives nothing, never a crash. Each
// case runs a probe program in a process of its own, since GStreamer reads its plugin registry
// and feature ranks once per process: the registry is built from a folder of links to the
// installed plugins, less the ones the case takes away.

#include <array>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string output;
};

// Runs the probe with the current environment, less GStreamer's registry settings, plus `extra`.
Outcome run_probe(const std::vector<std::string>& extra)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string const variable = *entry;
        if (!variable.starts_with("GST_PLUGIN_") && !variable.starts_with("GST_REGISTRY"))
            environment.push_back(variable);
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (auto& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    std::array<int, 2> pipe_ends{};
    if (::pipe(pipe_ends.data()) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    char probe[] = CHAT_AUDIO_ENV_PROBE;
    char* argv[] = {probe, nullptr};
    pid_t pid = 0;
    int const spawned = posix_spawn(&pid, probe, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]);
    Outcome outcome;
    if (spawned != 0) {
        ::close(pipe_ends[0]);
        return outcome;
    }
    std::array<char, 256> chunk{};
    ssize_t got = 0;
    while ((got = ::read(pipe_ends[0], chunk.data(), chunk.size())) > 0)
        outcome.output.append(chunk.data(), static_cast<std::size_t>(got));
    ::close(pipe_ends[0]);
    ::waitpid(pid, &outcome.status, 0);
    return outcome;
}

// A folder of links to every installed plugin except `without`, and a registry file beside it.
struct Registry {
    fs::path root;

    explicit Registry(const std::set<std::string>& without)
    {
        root = fs::temp_directory_path() / ("chat-audio-registry-" + std::to_string(::getpid()) +
                                            "-" + std::to_string(counter++));
        fs::create_directories(root / "plugins");
        for (const auto& entry : fs::directory_iterator(CHAT_GST_PLUGINS_DIR)) {
            std::string const name = entry.path().filename();
            if (entry.path().extension() == ".so" && !without.contains(name))
                fs::create_symlink(entry.path(), root / "plugins" / name);
        }
    }
    ~Registry() { fs::remove_all(root); }

    std::vector<std::string> environment(std::string rank = "") const
    {
        std::vector<std::string> variables = {
            "GST_PLUGIN_SYSTEM_PATH_1_0=" + (root / "plugins").string(),
            "GST_PLUGIN_PATH_1_0=",
            "GST_REGISTRY_1_0=" + (root / "registry.bin").string(),
            "RUVO_CHAT_LIVE_TEST_SOURCES=1",
        };
        if (!rank.empty())
            variables.push_back("GST_PLUGIN_FEATURE_RANK=" + rank);
        return variables;
    }

    static inline int counter = 0;
};

// Every plugin that can produce audio from a device or a test source.
const std::set<std::string> audio_sources = {
    "libgstaudiotestsrc.so", "libgstpulseaudio.so", "libgstalsa.so",    "libgstjack.so",
    "libgstoss4.so",         "libgstossaudio.so",   "libgstpipewire.so"};

TEST(AudioEnvironment, MissingPiecesGiveNothingInsteadOfACrash)
{
    struct Case {
        const char* name;
        std::set<std::string> without;
        std::string rank;
        const char* expected;
    };
    auto everything_but = [](std::set<std::string> set, const char* extra) {
        set.insert(extra);
        return set;
    };
    for (const Case& c : {
             Case{"every plugin", {}, "audiotestsrc:MAX", "ready=1 capture=1 player=1"},
             Case{"no plugin at all", {"*"}, "", "ready=1 capture=0 player=0"},
             Case{"no Opus plugin",
                  {"libgstopus.so"},
                  "audiotestsrc:MAX",
                  "ready=1 capture=0 player=0"},
             Case{"no mixer",
                  {"libgstaudiomixer.so"},
                  "audiotestsrc:MAX",
                  "ready=1 capture=1 player=0"},
             Case{"no automatic devices",
                  {"libgstautodetect.so"},
                  "audiotestsrc:MAX",
                  "ready=1 capture=0 player=0"},
             Case{"no core elements (queues, fake sinks)",
                  {"libgstcoreelements.so"},
                  "audiotestsrc:MAX",
                  "ready=1 capture=0 player=0"},
             Case{"nothing that can produce audio", everything_but(audio_sources, ""), "",
                  "ready=1 capture=0 player=1"},
             // Ranks cannot take the fake sink away: the automatic sink falls back to it.
             Case{"ranks that leave no device",
                  {},
                  "pulsesink:NONE,alsasink:NONE,jackaudiosink:NONE,oss4sink:NONE,osssink:NONE,"
                  "pipewiresink:NONE,pulsesrc:NONE,alsasrc:NONE,jackaudiosrc:NONE,oss4src:NONE,"
                  "osssrc:NONE,pipewiresrc:NONE",
                  "ready=1 capture=1 player=1"},
         }) {
        SCOPED_TRACE(c.name);
        std::set<std::string> without = c.without;
        if (without.contains("*")) {
            without.clear();
            for (const auto& entry : fs::directory_iterator(CHAT_GST_PLUGINS_DIR))
                without.insert(entry.path().filename());
        }
        Registry const registry(without);
        Outcome const outcome = run_probe(registry.environment(c.rank));
        ASSERT_TRUE(WIFEXITED(outcome.status)) << "the probe died: status " << outcome.status;
        EXPECT_EQ(WEXITSTATUS(outcome.status), 0);
        // The probe's own line; the library may log warnings before it.
        auto const at = outcome.output.rfind("ready=");
        ASSERT_NE(at, std::string::npos) << outcome.output;
        EXPECT_EQ(outcome.output.substr(at), std::string(c.expected) + "\n") << outcome.output;
    }
}

} // namespace
