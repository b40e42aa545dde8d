// The per-frame projection on the demo document and on a generated one of 3 workspaces, 60
// channels and 100,000 messages: the first refresh, an idle refresh (document unchanged) and a
// refresh after one new message, each beside a from-scratch refresh of the same state measured in
// the same run (and checked equal to it). Then the document store: bytes on disk, and the time to
// open it again, split into its parts, beside a bare CRDT load of the same bytes.

#include "doc/access.h"
#include "doc/projection.h"
#include "doc/seed.h"
#include "generated_workspace.h"
#include "platform/ui/persist/document_store.h"
#include "platform/util/random.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace chat::doc;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Timed {
    double cached_ms = 0;
    double scratch_ms = 0;
};

// Times the cache's refresh and a from-scratch refresh of the same state; aborts when they differ.
Timed refresh_both(ProjectionCache& cache, const crdt::Document& doc, const Selection& selection,
                   const LocalPerson& me)
{
    Timed t;
    auto cached_selection = selection;
    auto start = Clock::now();
    cache.refresh(doc, cached_selection, me);
    t.cached_ms = ms_since(start);
    auto scratch_selection = selection;
    Projection scratch;
    start = Clock::now();
    refresh_projection(doc, scratch_selection, me, scratch);
    t.scratch_ms = ms_since(start);
    if (!(scratch == cache.projection()) || !(scratch_selection == cached_selection)) {
        std::fprintf(stderr, "the cached projection differs from a fresh one\n");
        std::exit(1);
    }
    return t;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void measure(const char* name, crdt::Document& doc, Selection selection, const std::string& channel)
{
    LocalPerson me{"u_me", {}, "Me", "ME", 0};
    ProjectionCache cache;
    auto first = refresh_both(cache, doc, selection, me);

    constexpr int idle_rounds = 1000;
    auto start = Clock::now();
    for (int i = 0; i < idle_rounds; ++i)
        cache.refresh(doc, selection, me);
    double idle_ms = ms_since(start) / idle_rounds;

    // Several rounds, each a new message and a refresh; the median of each kind is printed.
    constexpr int new_message_rounds = 5;
    std::vector<double> cached, scratch;
    for (int i = 0; i < new_message_rounds; ++i) {
        add_generated_message(doc, channel, 1'000'000 + i);
        doc.commit();
        auto t = refresh_both(cache, doc, selection, me);
        cached.push_back(t.cached_ms);
        scratch.push_back(t.scratch_ms);
    }
    double after_cached = median(cached);
    double after_scratch = median(scratch);

    // Typing writes the channel's draft on every keystroke, the most frequent change of all.
    cached.clear();
    scratch.clear();
    auto draft = ensure_text(doc, ensure_map(doc, crdt::root, "drafts"), channel);
    for (int i = 0; i < new_message_rounds; ++i) {
        (void)splice(doc, draft, doc.length(draft), 0, "x");
        doc.commit();
        auto t = refresh_both(cache, doc, selection, me);
        cached.push_back(t.cached_ms);
        scratch.push_back(t.scratch_ms);
    }
    double key_cached = median(cached);
    double key_scratch = median(scratch);

    std::printf("%s (%zu messages in view):\n", name, cache.projection().messages.size());
    std::printf("  first refresh          %9.3f ms   from scratch %9.3f ms\n", first.cached_ms,
                first.scratch_ms);
    std::printf("  idle refresh           %9.3f us   from scratch %9.3f ms   (%.0fx faster)\n",
                idle_ms * 1000, first.scratch_ms, first.scratch_ms / std::max(idle_ms, 1e-9));
    std::printf(
        "  after one new message  %9.3f ms   from scratch %9.3f ms   (%.0fx faster; budget 8 ms)\n",
        after_cached, after_scratch, after_scratch / std::max(after_cached, 1e-6));
    std::printf("  after one keystroke    %9.3f ms   from scratch %9.3f ms   (%.0fx faster)\n",
                key_cached, key_scratch, key_scratch / std::max(key_cached, 1e-6));
}

std::uintmax_t bytes_in(const std::filesystem::path& dir)
{
    std::uintmax_t bytes = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir))
        bytes += entry.file_size();
    return bytes;
}

// Stores the document as a snapshot plus a log of single-message changes, then opens it again.
int measure_store(crdt::Document& big)
{
    constexpr int logged_changes = 100;
    auto dir = std::filesystem::temp_directory_path() / ("projection-bench-" + util::uuid_v4_hex());
    crdt::Bytes snapshot;
    std::vector<crdt::Bytes> changes;
    {
        auto store = ruvo_ui::persist::open(dir, "document");
        if (!store) {
            std::fprintf(stderr, "%s\n", store.error().message.c_str());
            return 1;
        }
        auto& doc = (*store)->document();
        (void)doc.merge(big);
        (*store)->compact();
        (void)(*store)->flush();
        snapshot = doc.save();
        auto snapshot_heads = doc.get_heads();
        for (int i = 0; i < logged_changes; ++i) {
            add_generated_message(doc, "c_1_1", 2'000'000 + i);
            doc.commit();
            (*store)->save_committed();
            (void)(*store)->flush(); // one row per change, as a running application writes them
        }
        changes.push_back(doc.get_changes(snapshot_heads));
    }
    auto bytes = bytes_in(dir);

    // Best of three of each, so that a page-cache or scheduler hiccup does not decide the
    // comparison.
    double open_ms = 1e9;
    ruvo_ui::persist::OpenTimings timings;
    double bare_ms = 1e9, bare_load_ms = 0, bare_replay_ms = 0;
    for (int round = 0; round < 3; ++round) {
        auto start = Clock::now();
        auto reopened = ruvo_ui::persist::open(dir, "document");
        double ms = ms_since(start);
        if (!reopened) {
            std::fprintf(stderr, "%s\n", reopened.error().message.c_str());
            return 1;
        }
        if (ms < open_ms) {
            open_ms = ms;
            timings = (*reopened)->open_timings();
        }
        reopened = {};

        // The floor: the CRDT library loading the same snapshot and applying the same changes.
        start = Clock::now();
        auto bare = crdt::Document::load(snapshot).value();
        double load_ms = ms_since(start);
        for (const auto& c : changes)
            (void)bare.load_incremental(c);
        if (ms_since(start) < bare_ms) {
            bare_ms = ms_since(start);
            bare_load_ms = load_ms;
            bare_replay_ms = bare_ms - load_ms;
        }
    }

    std::printf(
        "document store of the 100,000-message document (snapshot + %llu logged changes):\n",
        static_cast<unsigned long long>(timings.logged_changes));
    std::printf("  bytes on disk          %9ju\n", bytes);
    std::printf(
        "  open                   %9.1f ms   (budget 300 ms) = sqlite read %.1f + load %.1f + "
        "load_incremental %.1f + other %.1f\n",
        open_ms, timings.read_ms, timings.load_ms, timings.replay_ms,
        open_ms - timings.read_ms - timings.load_ms - timings.replay_ms);
    std::printf("  bare CRDT load         %9.1f ms   = load %.1f + load_incremental %.1f; the "
                "store's own work "
                "(sqlite read + other) %.1f ms\n",
                bare_ms, bare_load_ms, bare_replay_ms,
                open_ms - timings.load_ms - timings.replay_ms);
    std::filesystem::remove_all(dir);
    return 0;
}

} // namespace

int main()
{
    crdt::Document demo;
    seed_demo(demo);
    demo.commit();
    measure("demo document", demo, Selection{"ws_acme", "ws_acme", "c_crit", std::nullopt},
            "c_crit");

    auto start = Clock::now();
    auto big = generated_workspace();
    std::printf("generated 100,000 messages in %.0f ms\n", ms_since(start));
    measure("100,000-message document", big, Selection{"ws_0", "ws_0", "c_0_0", std::nullopt},
            "c_0_0");
    return measure_store(big);
}
