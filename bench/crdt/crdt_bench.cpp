// Replays the editing traces into a text object and measures the document's everyday work:
// map puts, list appends and whole-document reads.
//
// Memory: the heap held by the finished document (`held_mb`) and the peak heap growth during the
// replay (`peak_mb`), counted at operator new. `crdt_bench --memory <trace> <each|once>` instead
// replays once in a fresh process and prints the growth of its peak resident set, measured the
// way bench/crdt/peers/bench.mjs measures the peers (see rss.h).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "platform/crdt/document.h"
#include "alloc_meter.h"
#include "rss.h"
#include "trace.h"

namespace {

using crdt::Document;

// Loads each named trace from the trace directory at most once per process and keeps it in a
// function-static map, so every benchmark and the memory mode share one parsed copy; the returned
// reference stays valid because map nodes do not move when later traces are added. A trace that
// fails to load prints its error and ends the process with status 1.
const bench::Trace& trace(const std::string& name)
{
    static std::map<std::string, bench::Trace> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        auto loaded = bench::load_trace(bench::trace_dir() + "/" + name + ".json.gz");
        if (!loaded) {
            std::fprintf(stderr, "%s\n", loaded.error().message.c_str());
            std::exit(1);
        }
        it = cache.emplace(name, std::move(*loaded)).first;
    }
    return it->second;
}

// "prefix" + number, built by appending (g++ 12 warns falsely about operator+ here).
std::string numbered(std::string_view prefix, long long n)
{
    std::string s(prefix);
    s += std::to_string(n);
    return s;
}

// EachPatch commits after every transaction of the trace; Once leaves all edits pending until the
// single commit at the end of the replay.
enum class Commits { EachPatch, Once };

// Builds a fresh document with one text object under the root key "text", committed on its own so
// its creation is separate from the edits. It then applies every patch of every transaction in
// order, and the id of that text object is written to the out-parameter. A splice that fails
// aborts the process rather than skipping, so a timing never covers a partial replay.
Document replay(const bench::Trace& t, Commits commits, crdt::ObjId& text)
{
    Document doc;
    text = doc.put_object(crdt::root, "text", crdt::ObjType::Text).value();
    doc.commit();
    for (const auto& txn : t.txns) {
        for (const auto& p : txn)
            if (!doc.splice_text(text, p.pos, p.del, p.insert))
                std::abort();
        if (commits == Commits::EachPatch)
            doc.commit();
    }
    // Commits whatever the Once mode left pending; the caller always receives a document with
    // nothing uncommitted.
    doc.commit();
    return doc;
}

void BM_Replay(benchmark::State& state, const std::string& name, Commits commits)
{
    const auto& t = trace(name);
    std::size_t saved = 0;
    double peak_mb = 0;
    double held_mb = 0;
    bool verified = false;
    for (auto _ : state) {
        // Resetting the peak first makes peak_mb cover this iteration's replay only. Both figures
        // are differences from the live heap before it; for example, 12 MiB live before and a 62
        // MiB peak give peak_mb 50.
        bench::reset_peak();
        std::size_t before = bench::live_bytes();
        crdt::ObjId text;
        Document doc = replay(t, commits, text);
        // The verification and the save below are kept out of the timed region; only the replay
        // itself counts.
        state.PauseTiming();
        peak_mb = static_cast<double>(bench::peak_bytes() - before) / (1024.0 * 1024.0);
        held_mb = static_cast<double>(bench::live_bytes() - before) / (1024.0 * 1024.0);
        // Every iteration replays the same trace, so the text is compared only on the first one.
        if (!verified) {
            verified = doc.text(text) == t.end_content;
            if (!verified)
                state.SkipWithError("final text differs from the trace's");
        }
        saved = doc.save().size();
        state.ResumeTiming();
    }
    state.counters["patches"] = static_cast<double>(t.patch_count);
    state.counters["save_bytes"] = static_cast<double>(saved);
    state.counters["peak_mb"] = peak_mb;
    state.counters["held_mb"] = held_mb;
}

// The document is replayed and saved once, outside the loop, so each timed iteration is a load
// alone.
void BM_Load(benchmark::State& state, const std::string& name, Commits commits)
{
    crdt::ObjId text;
    Document doc = replay(trace(name), commits, text);
    auto bytes = doc.save();
    // The peers report their fastest of five loads; `min_ms` is ours on the same terms.
    double min_ms = 1e300;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto loaded = Document::load(bytes);
        min_ms = std::min(min_ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!loaded) {
            state.SkipWithError(loaded.error().message.c_str());
            break;
        }
        // The text id from the replayed document is used on the loaded one, so this check also
        // confirms that the loaded document resolves the same object id.
        if (loaded->length(text) != trace(name).end_content.size()) {
            state.SkipWithError("loaded text has the wrong length");
            break;
        }
        benchmark::DoNotOptimize(loaded);
    }
    state.counters["save_bytes"] = static_cast<double>(bytes.size());
    state.counters["min_ms"] = min_ms;
}

// A load leaves the history unread. What a user does first costs little on top of it: the heads,
// a keystroke and its commit, which the saved heads' hashes and op counters answer.
void BM_LoadAndEdit(benchmark::State& state, const std::string& name, Commits commits)
{
    crdt::ObjId text;
    Document doc = replay(trace(name), commits, text);
    auto bytes = doc.save();
    // The heads of the saved document; a load must report exactly these before it takes the
    // one-character edit at position 0.
    auto heads = doc.get_heads();
    for (auto _ : state) {
        auto loaded = Document::load(bytes);
        if (!loaded || loaded->get_heads() != heads || !loaded->splice_text(text, 0, 0, "x") ||
            !loaded->commit()) {
            state.SkipWithError("the loaded document took no edit");
            break;
        }
    }
}

// What the first exchange with a replica lacking the history costs once: reading all of it.
void BM_LoadAndHistory(benchmark::State& state, const std::string& name, Commits commits)
{
    crdt::ObjId text;
    Document doc = replay(trace(name), commits, text);
    auto bytes = doc.save();
    // The full change list of the original; each load must produce a list of the same length,
    // which forces the whole history to be read.
    auto all = doc.get_changes();
    for (auto _ : state) {
        auto loaded = Document::load(bytes);
        if (!loaded || loaded->get_changes().size() != all.size()) {
            state.SkipWithError("the loaded history differs");
            break;
        }
    }
}

// 100,000 puts spread over 5,000 keys, so each key is overwritten 20 times, all in one commit per
// iteration.
void BM_MapPuts(benchmark::State& state)
{
    for (auto _ : state) {
        Document doc;
        for (int i = 0; i < 100000; ++i)
            (void)doc.put(crdt::root, numbered("key", i % 5000), std::int64_t{i});
        doc.commit();
        benchmark::DoNotOptimize(doc);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}

// Each insert goes at index i, the current end of the list. A commit follows every 100th message
// (i = 99, 199, …), giving 1,000 changes for 100,000 messages; the final commit covers any
// remainder.
void BM_ListAppendsOfMaps(benchmark::State& state)
{
    for (auto _ : state) {
        Document doc;
        auto list = doc.put_object(crdt::root, "messages", crdt::ObjType::List).value();
        for (std::size_t i = 0; i < 100000; ++i) {
            auto m = doc.insert_object(list, i, crdt::ObjType::Map).value();
            (void)doc.put(m, "id", numbered("m", i));
            (void)doc.put(m, "ts", std::int64_t(i));
            if (i % 100 == 99)
                doc.commit();
        }
        doc.commit();
        benchmark::DoNotOptimize(doc);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}

// Every message is its own change, with i passed to commit. Authors cycle through seven names, and
// the text of each message ends with its index.
Document message_document(std::size_t messages)
{
    Document doc;
    auto list = doc.put_object(crdt::root, "messages", crdt::ObjType::List).value();
    for (std::size_t i = 0; i < messages; ++i) {
        auto m = doc.insert_object(list, i, crdt::ObjType::Map).value();
        (void)doc.put(m, "id", numbered("m", i));
        (void)doc.put(m, "author", numbered("person", i % 7));
        (void)doc.put(m, "ts", std::int64_t(1700000000 + i));
        auto text = doc.put_object(m, "text", crdt::ObjType::Text).value();
        (void)doc.splice_text(text, 0, 0, numbered("a chat message of ordinary length, ", i));
        doc.commit(static_cast<std::int64_t>(i));
    }
    return doc;
}

// Opening a long-lived workspace: 100,000 messages, one change each.
void BM_LoadMessages(benchmark::State& state)
{
    // The 100,000-message document is built and saved once; only the loads are timed.
    auto bytes = message_document(100000).save();
    for (auto _ : state) {
        auto loaded = Document::load(bytes);
        if (!loaded)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(loaded);
    }
    state.counters["save_bytes"] = static_cast<double>(bytes.size());
}

// Reads a workspace-like document completely, as a projection does every changed frame.
void BM_ReadAll(benchmark::State& state)
{
    // 100 channels of 100 messages each give 10,000 messages, each holding an author, a timestamp
    // and a text object, all in a single commit.
    Document doc;
    auto channels = doc.put_object(crdt::root, "channels", crdt::ObjType::Map).value();
    for (int c = 0; c < 100; ++c) {
        auto ch = doc.put_object(channels, numbered("c", c), crdt::ObjType::Map).value();
        for (int m = 0; m < 100; ++m) {
            auto msg = doc.put_object(ch, numbered("m", m), crdt::ObjType::Map).value();
            (void)doc.put(msg, "author", std::string("someone"));
            (void)doc.put(msg, "ts", std::int64_t{m});
            auto text = doc.put_object(msg, "text", crdt::ObjType::Text).value();
            (void)doc.splice_text(text, 0, 0, "a short chat message");
        }
    }
    doc.commit();
    std::size_t values = 0;
    // Each pass walks every channel and every message, reading three values per message, so values
    // reaches 30,000 and the items figure is that count times the iterations.
    for (auto _ : state) {
        values = 0;
        for (const auto& ck : doc.keys(channels)) {
            // This assumes every channel and message value is an object, as the setup above built
            // them.
            auto ch = doc.get(channels, ck)->object()->id;
            for (const auto& mk : doc.keys(ch)) {
                auto msg = doc.get(ch, mk)->object()->id;
                benchmark::DoNotOptimize(doc.get(msg, "author"));
                benchmark::DoNotOptimize(doc.get(msg, "ts"));
                benchmark::DoNotOptimize(doc.text(doc.get(msg, "text")->object()->id));
                values += 3;
            }
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values));
}

void register_all()
{
    // Two traces × two commit modes × four benchmarks gives 16 registrations, named like
    // "replay/seph-blog1/commit_once", plus the four fixed benchmarks that follow.
    for (std::string name : {"automerge-paper", "seph-blog1"}) {
        for (auto [mode, commits] : {std::pair{"commit_each", Commits::EachPatch}, std::pair{"commit_once", Commits::Once}}) {
            benchmark::RegisterBenchmark(("replay/" + name + "/" + mode).c_str(), BM_Replay, name, commits)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
            benchmark::RegisterBenchmark(("load/" + name + "/" + mode).c_str(), BM_Load, name, commits)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(5);
            benchmark::RegisterBenchmark(("load_and_edit/" + name + "/" + mode).c_str(), BM_LoadAndEdit, name, commits)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(5);
            benchmark::RegisterBenchmark(("load_and_history/" + name + "/" + mode).c_str(), BM_LoadAndHistory, name, commits)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
        }
    }
    benchmark::RegisterBenchmark("map_puts_100k", BM_MapPuts)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("list_appends_of_maps_100k", BM_ListAppendsOfMaps)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("read_all_10k_messages", BM_ReadAll)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("load_100k_messages", BM_LoadMessages)->Unit(benchmark::kMillisecond)->Iterations(3);
}

// One replay in this fresh process: peak resident set growth over the resident set before it.
int measure_memory(const std::string& name, Commits commits)
{
    // Settling the heap and resetting the peak resident set first make the reported figure the
    // growth caused by this one replay, not earlier allocations such as the trace load.
    const auto& t = trace(name);
    bench::settle_heap();
    std::size_t before = bench::reset_peak_rss();
    std::size_t heap_before = bench::live_bytes();
    crdt::ObjId text;
    Document doc = replay(t, commits, text);
    std::size_t peak = bench::peak_rss();
    std::size_t held = bench::live_bytes() - heap_before;
    // A mismatch prints an error and returns 1, and no JSON line is printed.
    if (doc.text(text) != t.end_content) {
        std::fprintf(stderr, "final text differs from the trace's\n");
        return 1;
    }
    // One JSON line per run, e.g.
    // {"trace":"seph-blog1","mode":"once","peak_rss_mb":…,"held_mb":…}, in megabytes of 1,048,576
    // bytes.
    std::printf("{\"trace\":\"%s\",\"mode\":\"%s\",\"peak_rss_mb\":%.2f,\"held_mb\":%.2f}\n", name.c_str(),
                commits == Commits::EachPatch ? "each" : "once", static_cast<double>(peak - before) / (1024.0 * 1024.0),
                static_cast<double>(held) / (1024.0 * 1024.0));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Exactly three arguments after the program name select memory mode and bypass Google
    // Benchmark entirely; any last argument other than "each" selects the Once mode.
    if (argc == 4 && std::string(argv[1]) == "--memory")
        return measure_memory(argv[2], std::string(argv[3]) == "each" ? Commits::EachPatch : Commits::Once);
    // Registration is done at run time because the benchmark names are built from the trace names.
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
