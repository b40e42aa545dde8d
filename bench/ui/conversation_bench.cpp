// Frame cost of the conversation column and the details pane: the header, the message list and
// the people pane of a channel holding 5,000 messages, scrolled to the latest message and to
// the middle, and at the latest message with the rows rebuilt every frame (an inline edit that
// starts and ends: every other message's height comes from the measure cache). The peer is the
// same frame with the row measure cache turned off, so every row's text is measured again each
// frame (as a view without it would). Prints the median frame of both and their ratio.

#include "doc/apply.h"
#include "ui/conversation_fixture.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace chat;
using chat::ui::testing::ConversationFixture;

namespace {

constexpr int message_count = 5000;

const char* const people[] = {"u_hana", "u_kofi", "u_elin", "u_tomas", "u_me", "u_nadia"};

const char* const bodies[] = {
    "Short one.",
    "Pushed the new overlay mock, the 2x2 grid reads calmer than the filmstrip did.",
    "Can the follow-the-host affordance live on the host tile itself instead of the controls "
    "bar? It would keep the bar for the things everyone needs and make the host's choice "
    "visible where people already look.",
    "+1 — read every colour from the theme so it matches whatever the cluster is themed to 🎉",
    "Notes from the sync:\n- transport over the mesh\n- tile promotion\n- audio-only chips",
};

// Five thousand top-level messages in c_random from six authors, a few minutes apart so groups
// form and break; every 25th has reactions, every 40th a thread, every 7th mentions someone.
void fill(ConversationFixture& f)
{
    doc::ActionApplier applier;
    std::int64_t ts = 1782000000;
    for (int i = 0; i < message_count; ++i) {
        ts += (i % 3 == 0) ? 400 : 90;
        actions::SendMessage send;
        send.channel = "c_random";
        send.id = "m_b" + std::to_string(i);
        send.author = people[(i / 3) % 6];
        send.ts = ts;
        send.text = std::string(bodies[i % 5]) + " #" + std::to_string(i);
        if (i % 7 == 0) {
            send.text = "@Hana " + send.text;
            send.mentions.push_back({"u_hana", 0, 5, false});
        }
        applier.apply(f.doc, send);
        if (i % 25 == 0)
            applier.apply(f.doc, actions::AddReaction{"c_random", send.id, "👍", "u_kofi"});
        if (i % 40 == 0) {
            actions::SendMessage reply;
            reply.channel = "c_random";
            reply.id = send.id + "_r";
            reply.author = "u_elin";
            reply.ts = ts + 30;
            reply.text = "A reply";
            reply.parent = send.id;
            applier.apply(f.doc, reply);
        }
    }
    f.doc.commit();
    f.state.selection.channel = "c_random";
    f.state.details_pane.override_shown = true;
    ui::refresh_projection(f.state);
}

enum class Position {
    Latest,
    Middle,
    Rebuilt,
};

const char* name_of(Position position)
{
    switch (position) {
    case Position::Latest:
        return "latest";
    case Position::Middle:
        return "middle";
    case Position::Rebuilt:
        return "rebuilt";
    }
    return "";
}

// A fixture holding the channel, placed at `position` and warmed by a few frames.
struct Scene {
    ConversationFixture f;
    Position position;
    Scene(Position where, bool cache) : position(where)
    {
        fill(f);
        f.state.row_measures.set_enabled(cache);
        f.frame();
        f.frame();
        if (position == Position::Middle) {
            ui::scroll_messages(f.state, f.state.previous_content_height / 2);
            f.frame();
        }
    }
    void frame()
    {
        if (position == Position::Rebuilt) {
            if (f.state.editing)
                f.state.editing.reset();
            else
                f.state.editing = "m_b4990";
        }
        f.frame();
    }
};

void run(benchmark::State& state, Position position, bool cache)
{
    Scene scene(position, cache);
    for (auto _ : state)
        scene.frame();
}

void BM_LatestCached(benchmark::State& s)
{
    run(s, Position::Latest, true);
}
void BM_LatestUncached(benchmark::State& s)
{
    run(s, Position::Latest, false);
}
void BM_MiddleCached(benchmark::State& s)
{
    run(s, Position::Middle, true);
}
void BM_MiddleUncached(benchmark::State& s)
{
    run(s, Position::Middle, false);
}
void BM_RebuiltCached(benchmark::State& s)
{
    run(s, Position::Rebuilt, true);
}
BENCHMARK(BM_LatestCached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LatestUncached)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MiddleCached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MiddleUncached)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RebuiltCached)->Unit(benchmark::kMillisecond);

double median_frame_ms(Scene& scene, int rounds)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        auto start = std::chrono::steady_clock::now();
        scene.frame();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::nth_element(times.begin(), times.begin() + rounds / 2, times.end());
    return times[std::size_t(rounds / 2)];
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nmedian frame 1280x800, header + message list + people pane, %d messages:\n",
                message_count);
    for (auto position : {Position::Latest, Position::Middle, Position::Rebuilt}) {
        Scene cached(position, true);
        Scene uncached(position, false);
        double with_cache = median_frame_ms(cached, 60);
        double without = median_frame_ms(uncached, 5);
        std::printf("  %-8s row measure cache   %8.3f ms\n", name_of(position), with_cache);
        std::printf("  %-8s peer: measured anew %8.3f ms   ratio %.1fx\n", name_of(position),
                    without, without / with_cache);
    }
    std::printf("budget for a whole application frame: 8 ms\n");
    return 0;
}
