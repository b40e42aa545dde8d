// Replication between real replicators on loopback QUIC, each pumped the way a window pumps it:
//   (a) a fresh member fetching a document of 100,000 messages (one change each),
//   (b) one new message between two members in sync,
//   (c) one new message crossing a chain of ten members.
// Time is from the commit (or the join) until the last replica has the same heads. Bytes are
// everything the endpoints put on the wire (QUIC and TLS included), printed beside the bytes of
// the changes carried. The latency of one new message is printed beside a UDP round trip on
// loopback measured in the same run.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include <asio/ip/udp.hpp>

#include "generated_workspace.h"
#include "platform/ui/sync/replica_fixture.h"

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

// Median round trip of a small datagram between two sockets on loopback.
double udp_round_trip_ms()
{
    asio::io_context io;
    asio::ip::udp::socket a(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
    asio::ip::udp::socket b(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
    std::array<char, 200> buffer{};
    std::vector<double> times;
    for (int i = 0; i < 200; ++i) {
        auto start = Clock::now();
        a.send_to(asio::buffer(buffer), b.local_endpoint());
        asio::ip::udp::endpoint from;
        b.receive_from(asio::buffer(buffer), from);
        b.send_to(asio::buffer(buffer), from);
        a.receive_from(asio::buffer(buffer), from);
        times.push_back(ms_since(start));
    }
    return median(times);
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
    if (!testing::pump_until(all, [&] { return testing::converged(all); }, std::chrono::seconds(30)))
        fail("a new message did not arrive");
    return {ms_since(start), size};
}

} // namespace

int main()
{
    double rtt = udp_round_trip_ms();
    std::printf("peer: UDP round trip on loopback, median of 200: %.3f ms\n\n", rtt);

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
        if (!testing::pump_until(pair, [&] { return testing::converged(pair); }, std::chrono::seconds(300)))
            fail("the fresh member did not converge");
        double took = ms_since(start);
        auto bytes = wire_bytes(pair);
        std::printf("    converged in %.0f ms; %.2f MB on the wire for %.2f MB of changes (%.3fx), "
                    "saved document %.2f MB\n\n",
                    took, bytes / 1e6, changes / 1e6, double(bytes) / double(changes), saved / 1e6);
    }

    {
        Replica a, b;
        std::vector<Replica*> pair{&a, &b};
        if (!testing::join(b, a, a.invite()) || !testing::pump_until(pair, [&] { return testing::converged(pair); }))
            fail("the pair did not meet");
        std::puts("(b) one new message between two members in sync (median of 50)");
        std::vector<double> times, bytes;
        std::size_t change = 0;
        for (int i = 0; i < 50; ++i) {
            auto wire = wire_bytes(pair);
            auto [ms, size] = one_message(pair, i % 2 ? b : a, 10'000 + i);
            // Let the closing acknowledgements land before the next message.
            testing::pump_until(pair, [] { return false; }, std::chrono::milliseconds(30));
            times.push_back(ms);
            bytes.push_back(double(wire_bytes(pair) - wire));
            change = size;
        }
        std::printf("    arrives in %.2f ms (UDP round trip %.3f ms, %.0fx); %.0f bytes on the wire for a "
                    "%zu-byte change (%.2fx)\n\n",
                    median(times), rtt, median(times) / rtt, median(bytes), change, median(bytes) / double(change));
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
        std::vector<double> times, bytes;
        std::size_t change = 0;
        for (int i = 0; i < 20; ++i) {
            auto wire = wire_bytes(all);
            auto [ms, size] = one_message(all, *chain.front(), 20'000 + i);
            testing::pump_until(all, [] { return false; }, std::chrono::milliseconds(30));
            times.push_back(ms);
            bytes.push_back(double(wire_bytes(all) - wire) / 9);
            change = size;
        }
        std::printf("    reaches the far end in %.2f ms (%.2f ms a hop); %.0f bytes a link for a %zu-byte "
                    "change (%.2fx)\n",
                    median(times), median(times) / 9, median(bytes), change, median(bytes) / double(change));
    }
}
