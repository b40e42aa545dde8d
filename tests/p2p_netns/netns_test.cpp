// Two peer transports, and two document replicas, in two network namespaces joined by a veth
// pair: the tickets and invitations must carry the veth addresses, and media and the document
// must flow over them. Needs root (or CAP_NET_ADMIN) and the ip
// tool; the test skips with a message when the machine does not allow it.

#include "media/peer_transport.h"
#include "platform/p2p/endpoint_addr.h"
#include "platform/ui/sync/replica_fixture.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fmt/format.h>
#include <future>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using chat::media::PeerTransport;

// Succeeds only when the shell reports exit status 0, with both stdout and stderr discarded so
// failing ip commands leave nothing in the test log.
bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Each test gets its own pair of namespaces joined by veth ends, built in SetUp and torn down in
// TearDown; a test body runs only once `ready` is true.
class NetnsPair : public ::testing::Test {
  protected:
    // The process id in each name keeps concurrent runs apart, and pid % 100000 limits the veth
    // names to at most eight characters (for example, pid 1234567 gives cpa34567).
    std::string a = fmt::format("chatp2p_a_{}", getpid());
    std::string b = fmt::format("chatp2p_b_{}", getpid());
    std::string veth_a = fmt::format("cpa{}", getpid() % 100000);
    std::string veth_b = fmt::format("cpb{}", getpid() % 100000);
    bool ready = false;

    void SetUp() override
    {
        // Creating the first namespace also tests for permission, so a missing privilege skips the
        // test instead of failing it.
        if (!run("ip netns add " + a)) {
            GTEST_SKIP() << "ip netns is not permitted here (needs root or CAP_NET_ADMIN); "
                            "the namespace test did not run";
        }
        ready = run("ip netns add " + b) &&
                run(fmt::format("ip link add {} type veth peer name {}", veth_a, veth_b)) &&
                run(fmt::format("ip link set {} netns {}", veth_a, a)) &&
                run(fmt::format("ip link set {} netns {}", veth_b, b)) &&
                run(fmt::format("ip -n {} addr add 10.231.7.1/24 dev {}", a, veth_a)) &&
                run(fmt::format("ip -n {} addr add 10.231.7.2/24 dev {}", b, veth_b)) &&
                run(fmt::format("ip -n {} link set {} up", a, veth_a)) &&
                run(fmt::format("ip -n {} link set {} up", b, veth_b)) &&
                run(fmt::format("ip -n {} link set lo up", a)) &&
                run(fmt::format("ip -n {} link set lo up", b));
        if (!ready)
            GTEST_SKIP() << "could not build the veth pair between two namespaces";
    }

    void TearDown() override
    {
        // Cleanup ignores results, because SetUp may have stopped before some of these objects
        // existed.
        run("ip netns del " + a);
        run("ip netns del " + b);
        // A pair that never moved into the namespaces stays behind otherwise.
        run("ip link del " + veth_a);
    }

    // Runs `make` on a thread that joined namespace `name`, so the sockets it opens and the
    // addresses it lists are that namespace's.
    template <typename Make>
    static auto inside(const std::string& name, Make make) -> decltype(make())
    {
        // std::launch::async forces a fresh thread, so setns switches only that thread's network
        // namespace while the test thread stays where it was.
        auto task = std::async(std::launch::async, [name, make]() -> decltype(make()) {
            // `ip netns add` leaves a named handle under /var/run/netns that setns can join.
            int fd = open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) {
                if (fd >= 0)
                    close(fd);
                // A null result marks failure to enter the namespace, so `make` must return a type
                // built from nullptr, such as unique_ptr.
                return nullptr;
            }
            close(fd);
            return make();
        });
        // get() blocks until the thread ends and rethrows anything `make` threw.
        return task.get();
    }

    static std::unique_ptr<PeerTransport> start_in(const std::string& name)
    {
        return inside(name, []() -> std::unique_ptr<PeerTransport> {
            // A failed start also becomes nullptr, so the test's single ASSERT catches both
            // failure kinds.
            auto transport = PeerTransport::start();
            return transport ? std::move(*transport) : nullptr;
        });
    }

    static std::unique_ptr<ruvo_ui::sync::testing::Replica> replica_in(const std::string& name)
    {
        return inside(name, [] {
            // Binding to any address with port 0 lets the system choose a free port on this
            // namespace's interfaces.
            return std::make_unique<ruvo_ui::sync::testing::Replica>(
                asio::ip::udp::endpoint{asio::ip::address_v4::any(), 0});
        });
    }
};

TEST_F(NetnsPair, MediaCrossesTheVethPairInBothDirections)
{
    auto ta = start_in(a);
    auto tb = start_in(b);
    ASSERT_TRUE(ta && tb);

    // Peer b's ticket must list the veth address of namespace b, and a failure prints the ticket.
    auto ticket_b = p2p::parse_ticket(*tb->local_ticket());
    ASSERT_TRUE(ticket_b);
    bool has_veth = false;
    for (const auto& addr : ticket_b->addrs) {
        if (const auto* ip = std::get_if<p2p::IpAddr>(&addr))
            has_veth |= ip->endpoint.address() == asio::ip::make_address("10.231.7.2");
    }
    EXPECT_TRUE(has_veth) << *tb->local_ticket();

    ASSERT_TRUE(ta->connect_peer(*tb->local_ticket()));
    ASSERT_TRUE(tb->connect_peer(*ta->local_ticket()));
    std::size_t at_a = 0, at_b = 0;
    auto const deadline = std::chrono::steady_clock::now() + 10s;
    std::uint64_t sequence = 0;
    // Each round sends one 1000-byte packet each way and then waits 2 ms, until both sides have
    // counted 50 packets or 10 s pass; because sending continues, packets lost while the
    // connection forms do no harm.
    while ((at_a < 50 || at_b < 50) && std::chrono::steady_clock::now() < deadline) {
        chat::media::MediaPacket packet;
        packet.sender = "u_netns";
        packet.sequence = sequence++;
        packet.payload.assign(1000, 7);
        ta->send_packet(packet);
        tb->send_packet(packet);
        // Counts build up across rounds, summing every batch drained.
        at_a += ta->drain_incoming().size();
        at_b += tb->drain_incoming().size();
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_GE(at_a, 50u);
    EXPECT_GE(at_b, 50u);
}

TEST_F(NetnsPair, TheDocumentCrossesTheVethPairAfterAJoin)
{
    namespace sync = ruvo_ui::sync;
    auto ra = replica_in(a);
    auto rb = replica_in(b);
    ASSERT_TRUE(ra && rb);
    // The value is written before the invitation, so it can only reach b through the join and
    // sync.
    ASSERT_TRUE(ra->doc.put(crdt::root, "from_a", std::string("over the veth")));
    ra->doc.commit();

    auto invitation = ra->invite();
    bool has_veth = false;
    for (const auto& addr : invitation.inviter.addrs) {
        if (const auto* ip = std::get_if<p2p::IpAddr>(&addr))
            has_veth |= ip->endpoint.address() == asio::ip::make_address("10.231.7.1");
    }
    EXPECT_TRUE(has_veth) << p2p::encode_ticket(invitation.inviter);
    ASSERT_TRUE(sync::testing::join(*rb, *ra, invitation));
    ASSERT_TRUE(rb->doc.put(crdt::root, "from_b", std::string("back")));
    rb->doc.commit();
    std::vector<sync::testing::Replica*> both{ra.get(), rb.get()};
    // Equal canonical dumps plus each side holding the other's key show that data flowed in both
    // directions over the veth pair.
    ASSERT_TRUE(sync::testing::pump_until(both, [&] { return sync::testing::converged(both); }));
    EXPECT_EQ(ra->doc.canonical_dump(), rb->doc.canonical_dump());
    EXPECT_TRUE(rb->doc.get(crdt::root, "from_a"));
    EXPECT_TRUE(ra->doc.get(crdt::root, "from_b"));
}

} // namespace
