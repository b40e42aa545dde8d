// Replication between real replicators on loopback QUIC, each pumped the way a window pumps it:
//   (a) a fresh member fetching a document of 100,000 messages (one change each),
//   (b) one new message between two members in sync,
//   (c) one new message crossing a chain of ten members.
// Time is from the commit (or the join) until the last replica has the same heads. Bytes are
// everything the endpoints put on the wire (QUIC and TLS included), printed beside the bytes of
// the changes carried. The latency of one new message is printed beside the one-way time of a
// message of the same size over a bare QUIC stream between two endpoints, measured in the same run.

#include "generated_workspace.h"
#include "platform/ui/sync/replica_fixture.h"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <spdlog/spdlog.h>
#include <thread>

namespace {

using namespace ruvo_ui::sync;
using testing::Replica;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::uint64_t wire_bytes(const std::vector<Replica*>& replicas)
{
    std::uint64_t total = 0;
    for (auto* r : replicas)
        total += r->sync->stats().udp_bytes_sent;
    return total;
}

// Echoes every chunk it reads on the dialer's stream back on a stream of its own.
class Echo final : public p2p::ProtocolHandler {
  public:
    asio::awaitable<util::Result<void>> handle(p2p::Connection conn) override
    {
        auto in = co_await conn.accept_uni();
        if (!in)
            co_return std::unexpected(in.error());
        auto out = co_await conn.open_uni();
        if (!out)
            co_return std::unexpected(out.error());
        std::vector<std::uint8_t> chunk(message_bytes);
        for (;;) {
            auto read = co_await conn.read_exact(*in, chunk);
            if (!read)
                co_return util::Result<void>{};
            auto copy = chunk;
            auto sent = co_await conn.write(*out, std::move(copy));
            if (!sent)
                co_return std::unexpected(sent.error());
        }
    }
    static constexpr std::size_t message_bytes = 250;
};

asio::awaitable<std::vector<double>> echo_times(p2p::EndpointRef client, p2p::EndpointAddr server)
{
    std::vector<double> times;
    std::string alpn = "bench-echo";
    auto conn = co_await client.connect(server, std::move(alpn));
    if (!conn)
        co_return times;
    auto out = co_await conn->open_uni();
    std::vector<std::uint8_t> chunk(Echo::message_bytes, 7);
    std::optional<std::int64_t> in;
    for (int i = 0; i < 101 && out; ++i) {
        auto start = Clock::now();
        auto copy = chunk;
        auto sent = co_await conn->write(*out, std::move(copy));
        if (!sent)
            break;
        if (!in) {
            auto accepted = co_await conn->accept_uni();
            if (!accepted)
                break;
            in = *accepted;
        }
        auto read = co_await conn->read_exact(*in, chunk);
        if (!read)
            break;
        if (i > 0) // the first includes opening the streams
            times.push_back(ms_since(start));
    }
    conn->close("done");
    co_return times;
}

// Half the median round trip of a 250-byte message over a bare QUIC stream on loopback.
double bare_quic_one_way_ms()
{
    asio::io_context io;
    auto work = asio::make_work_guard(io);
    std::thread runner([&] { io.run(); });
    p2p::EndpointOptions options;
    options.bind = {asio::ip::make_address_v4("127.0.0.1"), 0};
    p2p::Router server_router;
    server_router.add("bench-echo", std::make_unique<Echo>());
    auto server =
        p2p::Endpoint::bind(io, *p2p::SecretKey::generate(), std::move(server_router), options);
    auto client = p2p::Endpoint::bind(io, *p2p::SecretKey::generate(), p2p::Router{}, options);
    double result = -1;
    if (server && client) {
        auto future =
            asio::co_spawn((*client)->executor(), echo_times((*client)->ref(), (*server)->addr()),
                           asio::use_future);
        auto times = future.get();
        if (!times.empty())
            result = median(times) / 2;
        (*client)->shutdown();
        (*server)->shutdown();
    }
    client->reset();
    server->reset();
    work.reset();
    io.stop();
    runner.join();
    return result;
}

// Pumps every replica, as often as a busy window would, until they hold the same heads.
bool pump_to_convergence(std::vector<Replica*>& all, std::chrono::seconds limit)
{
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        for (auto* r : all)
            r->pump();
        if (testing::converged(all))
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
}

void fail(const char* what)
{
    std::fprintf(stderr, "replication_bench: %s\n", what);
    std::exit(1);
}

// Commits one new message on `from` and pumps until every replica has it; the time it took
// and the change's size.
std::pair<double, std::size_t> one_message(std::vector<Replica*>& all, Replica& from, int i)
{
    auto before = from.doc.get_heads();
    add_generated_message(from.doc, generated_channel(i), i);
    auto start = Clock::now();
    from.doc.commit();
    auto size = from.doc.get_changes(before).size();
    if (!pump_to_convergence(all, std::chrono::seconds(30)))
        fail("a new message did not arrive");
    return {ms_since(start), size};
}

struct Figures {
    std::vector<double> times;
    std::vector<double> bytes; // per link
    std::size_t change = 0;
};

// `count` new messages, each written on `writer(i)` and awaited everywhere; the wire bytes of each
// are divided among `links`.
Figures new_messages(std::vector<Replica*>& all, int count,
                     const std::function<Replica&(int)>& writer, int first_id, int links)
{
    Figures f;
    for (int i = 0; i < count; ++i) {
        auto wire = wire_bytes(all);
        auto [ms, size] = one_message(all, writer(i), first_id + i);
        // Let the closing acknowledgements land before the next message.
        testing::pump_until(
            all, [] { return false; }, std::chrono::milliseconds(30));
        f.times.push_back(ms);
        f.bytes.push_back(double(wire_bytes(all) - wire) / links);
        f.change = size;
    }
    return f;
}

} // namespace

int main()
{
    // Joins and replaced connections are logged at info; the figures are what this prints.
    spdlog::set_level(spdlog::level::warn);
    double quic = bare_quic_one_way_ms();
    std::printf(
        "peer: a 250-byte message over a bare QUIC stream on loopback, one way (half the median\n"
        "      round trip of 100): %.3f ms\n\n",
        quic);

    {
        Replica a, b;
        std::puts("(a) a fresh member fetches 100,000 messages, one change each");
        auto start = Clock::now();
        a.doc = generated_workspace(100'000, 1);
        std::printf("    generated in %.0f ms\n", ms_since(start));
        auto changes = a.doc.get_changes().size();
        auto saved = a.doc.save().size();
        auto invitation = a.invite();
        std::vector<Replica*> pair{&a, &b};
        start = Clock::now();
        if (!testing::join(b, a, invitation))
            fail("the join failed");
        if (!testing::pump_until(
                pair, [&] { return testing::converged(pair); }, std::chrono::seconds(300)))
            fail("the fresh member did not converge");
        double took = ms_since(start);
        auto bytes = wire_bytes(pair);
        std::printf("    converged in %.0f ms; %.2f MB on the wire for %.2f MB of changes (%.3fx), "
                    "saved document %.2f MB\n",
                    took, bytes / 1e6, changes / 1e6, double(bytes) / double(changes), saved / 1e6);

        // What a keystroke costs the UI thread in that document: the draft splice and its commit,
        // then the pump that makes the member's next message.
        auto drafts = a.doc.put_object(crdt::root, "bench_draft", crdt::ObjType::Text).value();
        a.doc.commit();
        pump_to_convergence(pair, std::chrono::seconds(10));
        std::vector<double> edit_ms, pump_ms;
        for (int i = 0; i < 60; ++i) {
            auto t0 = Clock::now();
            (void)a.doc.splice_text(drafts, a.doc.length(drafts), 0, "x");
            a.doc.commit();
            auto t1 = Clock::now();
            a.pump();
            edit_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            pump_ms.push_back(ms_since(t1));
            pump_to_convergence(pair, std::chrono::seconds(10));
        }
        std::printf("    a keystroke in that document: pump %.3f ms beside the splice and commit "
                    "%.3f ms\n\n",
                    median(pump_ms), median(edit_ms));
    }

    {
        Replica a, b;
        std::vector<Replica*> pair{&a, &b};
        if (!testing::join(b, a, a.invite()) ||
            !testing::pump_until(pair, [&] { return testing::converged(pair); }))
            fail("the pair did not meet");
        std::puts("(b) one new message between two members in sync (median of 50)");
        auto [times, bytes, change] = new_messages(
            pair, 50, [&](int i) -> Replica& { return i % 2 ? b : a; }, 10'000, 1);
        std::printf(
            "    arrives in %.3f ms (bare QUIC %.3f ms, %.1fx); %.0f bytes on the wire for a "
            "%zu-byte change (%.2fx)\n\n",
            median(times), quic, median(times) / quic, median(bytes), change,
            median(bytes) / double(change));
    }

    {
        std::vector<std::unique_ptr<Replica>> chain;
        std::vector<Replica*> all;
        for (int i = 0; i < 10; ++i) {
            chain.push_back(std::make_unique<Replica>());
            all.push_back(chain.back().get());
        }
        for (int i = 1; i < 10; ++i)
            if (!testing::join(*chain[i], *chain[i - 1], chain[i - 1]->invite()))
                fail("the chain did not form");
        if (!testing::pump_until(all, [&] { return testing::converged(all); }))
            fail("the chain did not converge");
        std::puts("(c) one new message across a chain of ten members (median of 20)");
        auto [times, bytes, change] = new_messages(
            all, 20, [&](int) -> Replica& { return *chain.front(); }, 20'000, 9);
        std::printf("    reaches the far end in %.2f ms (%.3f ms a hop, bare QUIC %.3f ms); %.0f "
                    "bytes a link for "
                    "a %zu-byte change (%.2fx)\n",
                    median(times), median(times) / 9, quic, median(bytes), change,
                    median(bytes) / double(change));
    }
}
