// Bytes on the wire and rounds of the sync protocol: a fresh replica fetching a whole workspace,
// one new message between synced replicas, and one new message crossing a chain of ten peers.
// Each figure of bytes per new message is printed beside the size of the message's change.

#include "platform/crdt/sync.h"

#include <benchmark/benchmark.h>
#include <map>

namespace {

using namespace crdt;

// Every byte of the id is i + 1, so indices 0 to 254 give distinct actors; i = 255 wraps to 0 in
// the uint8_t cast.
ActorId actor_of(std::size_t i)
{
    ActorId a{};
    a.fill(static_cast<std::uint8_t>(i + 1));
    return a;
}

// A chat message as the application writes it: a map in the channel's list, one commit each.
void post_message(Document& doc, const ObjId& list, std::size_t i)
{
    // Inserting at the list's current length appends, so messages keep the order they were posted
    // in.
    auto msg = doc.insert_object(list, doc.length(list), ObjType::Map).value();
    (void)doc.put(msg, "author", std::string("user-") + std::to_string(i % 7));
    (void)doc.put(msg, "time", static_cast<std::int64_t>(1700000000 + i));
    auto text = doc.put_object(msg, "text", ObjType::Text).value();
    (void)doc.splice_text(text, 0, 0, "message number " + std::to_string(i) + ", a line of chat");
    doc.commit();
}

// docs are addressed by index. Each link is undirected, but states holds one SyncState per
// direction, keyed (self, peer). bytes and messages accumulate across rounds until reset_counts.
struct Peers {
    std::vector<Document> docs;
    std::vector<std::pair<std::size_t, std::size_t>> links;
    std::map<std::pair<std::size_t, std::size_t>, SyncState> states;
    std::size_t bytes = 0;
    std::size_t messages = 0;

    // All messages of a round are generated before any is delivered, so nothing received in a
    // round can shape a message sent in that same round. Returns false once no side has anything
    // to send.
    bool round()
    {
        struct Sent {
            std::size_t from, to;
            Bytes bytes;
        };
        std::vector<Sent> sent;
        for (auto [a, b] : links) {
            if (auto m = generate_sync_message(docs[a], states[{a, b}]))
                sent.push_back({a, b, std::move(*m)});
            if (auto m = generate_sync_message(docs[b], states[{b, a}]))
                sent.push_back({b, a, std::move(*m)});
        }
        for (const auto& s : sent) {
            bytes += s.bytes.size();
            ++messages;
            // The receiver uses its own state for the sender, the reverse of the key the sender
            // generated with. A rejected message aborts the benchmark.
            if (!receive_sync_message(docs[s.to], states[{s.to, s.from}], s.bytes))
                std::abort();
        }
        return !sent.empty();
    }
    // The final round, which sends nothing, is not counted.
    int run_until_quiet()
    {
        int rounds = 0;
        while (round())
            ++rounds;
        return rounds;
    }
    void reset_counts()
    {
        bytes = 0;
        messages = 0;
    }
};

Document workspace(std::size_t messages)
{
    Document doc(actor_of(0));
    auto list = doc.put_object(Document::root(), "messages", ObjType::List).value();
    doc.commit();
    for (std::size_t i = 0; i < messages; ++i)
        post_message(doc, list, i);
    return doc;
}

void BM_FreshReplica(benchmark::State& state)
{
    std::size_t n = static_cast<std::size_t>(state.range(0));
    Document source = workspace(n);
    std::size_t change_bytes = source.get_changes().size();
    int rounds = 0;
    std::size_t wire = 0;
    for (auto _ : state) {
        // Building the two peers is excluded from the timing; only the sync is timed.
        state.PauseTiming();
        Peers p;
        // The full replica is a fork under actor 0, the source's own actor. The empty replica uses
        // actor 1.
        p.docs.push_back(source.fork(actor_of(0)));
        p.docs.emplace_back(actor_of(1));
        p.links = {{0, 1}};
        state.ResumeTiming();
        rounds = p.run_until_quiet();
        wire = p.bytes;
        // Equal heads confirm the fresh replica received everything.
        if (p.docs[1].get_heads() != p.docs[0].get_heads())
            std::abort();
    }
    state.counters["rounds"] = rounds;
    state.counters["wire_bytes"] = static_cast<double>(wire);
    state.counters["change_bytes"] = static_cast<double>(change_bytes);
    // For example, 120,000 wire bytes for 100,000 change bytes gives an overhead of 1.2.
    state.counters["overhead"] = static_cast<double>(wire) / static_cast<double>(change_bytes);
}

// One new message between replicas already in sync, over `hops` links in a chain.
void BM_OneNewMessage(benchmark::State& state)
{
    std::size_t hops = static_cast<std::size_t>(state.range(0));
    Document source = workspace(10000);
    auto list = source.get(Document::root(), "messages")->object()->id;
    Peers p;
    // hops + 1 replicas joined by hops links. For example, 9 hops gives the chain of ten peers.
    for (std::size_t i = 0; i <= hops; ++i)
        p.docs.push_back(source.fork(actor_of(i)));
    for (std::size_t i = 0; i < hops; ++i)
        p.links.emplace_back(i, i + 1);
    // The initial sync happens once, before the loop, so each iteration starts from replicas in
    // sync.
    p.run_until_quiet();
    int rounds = 0;
    std::size_t wire = 0;
    std::size_t change = 0;
    std::size_t posted = 0;
    for (auto _ : state) {
        p.reset_counts();
        auto before = p.docs[0].get_heads();
        // Ids start at 10000 so they continue after the workspace's own messages.
        post_message(p.docs[0], list, 10000 + posted++);
        // Only the change since before is counted, which is the one new message.
        change = p.docs[0].get_changes(before).size();
        rounds = p.run_until_quiet();
        wire = p.bytes;
        // Checking the chain's last replica confirms the message crossed every hop.
        if (p.docs[hops].get_heads() != p.docs[0].get_heads())
            std::abort();
    }
    state.counters["rounds"] = rounds;
    state.counters["wire_bytes_per_msg"] = static_cast<double>(wire);
    state.counters["change_bytes"] = static_cast<double>(change);
    state.counters["overhead"] = static_cast<double>(wire) / static_cast<double>(change);
}

} // namespace

// A single iteration, since each one syncs a whole workspace.
BENCHMARK(BM_FreshReplica)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
// The counters keep the figures of the last of the 20 iterations.
BENCHMARK(BM_OneNewMessage)->Arg(1)->Arg(9)->Unit(benchmark::kMicrosecond)->Iterations(20);

BENCHMARK_MAIN();
