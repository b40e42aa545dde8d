// Replicators on loopback QUIC at the edges: a change too large to replicate, a peer that breaks
// the frame limit, changes waiting behind one the replica lost.

#include "platform/crdt/sync_message.h"
#include "platform/ui/sync/replica_fixture.h"
#include "platform/ui/sync/sync_network.h"

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace ruvo_ui::sync {
namespace {

using namespace std::chrono_literals;
using testing::pump_until;
using testing::Replica;

// CPU time this process has used, every thread included.
double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Pumps the replicas for `window` as their windows would; the CPU time the process used.
double cpu_while_pumping(const std::vector<Replica*>& replicas, std::chrono::milliseconds window)
{
    auto before = cpu_seconds();
    pump_until(
        replicas, [] { return false; }, window);
    return cpu_seconds() - before;
}

bool has_key(const crdt::Document& doc, std::string_view key)
{
    return doc.get(crdt::root, key).has_value();
}

bool connected(Replica& self, const Replica& peer)
{
    for (const auto& status : self.sync->peers(self.doc))
        if (status.id == peer.sync->id())
            return status.connected;
    return false;
}

// A member's store holds a change larger than a change may be (40 MB, as a hostile tester made
// it), and beside it changes that do not depend on it. Those reach the other member; the large
// one and what was made on top of it stay; the session stays up, nobody redials, and neither
// side spends its CPU on it.
TEST(ReplicationLimits, AnOversizedChangeStaysWithItsWriterWhileTheRestFlows)
{
    Replica a, b;
    ASSERT_TRUE(testing::join(b, a, a.invite()));
    ASSERT_TRUE(a.doc.put(crdt::root, "base", std::int64_t{1}));
    ASSERT_TRUE(pump_until({&a, &b}, [&] { return has_key(b.doc, "base"); }));

    // The large change comes first in A's history, the independent ones after it.
    auto huge_branch = a.doc.fork();
    auto other_branch = a.doc.fork();
    ASSERT_TRUE(huge_branch.put(crdt::root, "huge", std::string(40'000'000, 'x')));
    huge_branch.commit();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(other_branch.put(crdt::root, "m" + std::to_string(i), std::int64_t{i}));
        other_branch.commit();
    }
    ASSERT_TRUE(a.doc.merge(huge_branch));
    ASSERT_TRUE(a.doc.merge(other_branch));
    ASSERT_TRUE(a.doc.put(crdt::root, "after", std::string("made on top of the large one")));
    a.doc.commit();

    ASSERT_TRUE(pump_until({&a, &b}, [&] { return has_key(b.doc, "m4"); }));
    pump_until(
        {&a, &b}, [] { return false; }, 300ms);
    auto cpu = cpu_while_pumping({&a, &b}, 3s);
    EXPECT_LT(cpu, 0.75) << "both sides together, over three seconds";

    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(has_key(b.doc, "m" + std::to_string(i))) << i;
    EXPECT_FALSE(has_key(b.doc, "huge"));
    EXPECT_FALSE(has_key(b.doc, "after"));
    EXPECT_EQ(b.doc.queued_changes(), 0u) << "nothing was sent that could only wait";
    EXPECT_TRUE(connected(a, b) && connected(b, a)) << "the session stays up";
    EXPECT_EQ(a.sync->stats().changes_held_back, 2u);
    for (auto* r : {&a, &b}) {
        EXPECT_EQ(r->sync->stats().peers_refused, 0u);
        EXPECT_EQ(r->sync->stats().refused_by_peers, 0u);
    }

    // The link still carries everything else, both ways.
    ASSERT_TRUE(b.doc.put(crdt::root, "from_b", true));
    EXPECT_TRUE(pump_until({&a, &b}, [&] { return has_key(a.doc, "from_b"); }));
}

// Counts the sync connections an instance opens to this endpoint, and closes them.
class CountingHandler final : public p2p::ProtocolHandler {
  public:
    explicit CountingHandler(std::atomic<int>& count) : m_count(count) {}
    asio::awaitable<util::Result<void>> handle(p2p::Connection) override
    {
        ++m_count;
        co_return util::Result<void>{};
    }

  private:
    std::atomic<int>& m_count;
};

// An endpoint of its own on loopback, speaking the sync protocol by hand.
struct HostilePeer {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    std::unique_ptr<p2p::Endpoint> endpoint;
    std::thread thread;

    explicit HostilePeer(std::atomic<int>& dialed)
    {
        p2p::Router router;
        router.add(std::string(sync_alpn), std::make_unique<CountingHandler>(dialed));
        p2p::EndpointOptions options;
        options.bind = {asio::ip::make_address_v4("127.0.0.1"), 0};
        auto bound =
            p2p::Endpoint::bind(io, *p2p::SecretKey::generate(), std::move(router), options);
        if (!bound)
            throw std::runtime_error(bound.error().message);
        endpoint = std::move(*bound);
        thread = std::thread([this] { io.run(); });
    }
    ~HostilePeer()
    {
        endpoint->shutdown();
        endpoint.reset();
        work.reset();
        io.stop();
        thread.join();
    }
};

// A member that does not hold to the frame limit (an older or hostile program): an instance
// tells it once why it is refused, ends the session, and neither dials it nor admits it for a
// while, instead of reconnecting in a loop.
TEST(ReplicationLimits, APeerThatBreaksTheFrameLimitIsToldOnceAndLeftAlone)
{
    Replica a;
    std::atomic<int> dialed_by_a{0};
    HostilePeer peer(dialed_by_a);
    auto& hostile = peer.endpoint;
    {
        auto members = MemberStore::open(a.members_path());
        ASSERT_TRUE((*members)->remember(hostile->addr()));
    }

    struct Heard {
        bool welcomed = false;
        std::vector<std::string> refusals;
        std::string closed;
    };
    auto ticket = p2p::encode_ticket(hostile->addr());
    auto visit = [&, ref = hostile->ref()](bool oversize) -> asio::awaitable<Heard> {
        Heard heard;
        std::string alpn(sync_alpn);
        auto conn = co_await ref.connect(a.sync->addr(), std::move(alpn));
        if (!conn)
            co_return heard;
        auto out = co_await conn->open_uni();
        auto hello = encode_frame(Hello{protocol_version, ticket, std::nullopt});
        (void)co_await conn->write(*out, std::move(hello));
        auto in = co_await conn->accept_uni();
        if (!in)
            co_return heard;
        for (;;) {
            auto frame = co_await read_frame(*conn, *in);
            if (!frame || !*frame) {
                heard.closed = frame ? "end of stream" : frame.error().message;
                break;
            }
            if (auto* refused = std::get_if<Refused>(&**frame))
                heard.refusals.push_back(refused->reason);
            if (std::holds_alternative<Welcome>(**frame) && !heard.welcomed) {
                heard.welcomed = true;
                if (!oversize)
                    continue;
                // The header of a 40 MB frame, and the first bytes of it.
                Bytes header = {0x02, 0x62, 0x5b, 0xa5};
                header.resize(4 + 4096, 4);
                (void)co_await conn->write(*out, std::move(header));
            }
        }
        co_return heard;
    };
    auto run = [&](bool oversize) {
        auto future = asio::co_spawn(hostile->executor(), visit(oversize), asio::use_future);
        while (future.wait_for(2ms) != std::future_status::ready)
            a.pump();
        return future.get();
    };

    auto first = run(true);
    EXPECT_TRUE(first.welcomed);
    ASSERT_EQ(first.refusals.size(), 1u) << first.closed;
    EXPECT_NE(first.refusals[0].find("40000421"), std::string::npos) << first.refusals[0];
    EXPECT_EQ(a.sync->stats().peers_refused, 1u);

    // Both sides dial when a session starts, so a dial of the instance may be on its way; once
    // it has landed, the instance leaves the peer alone.
    pump_until(
        {&a}, [] { return false; }, 500ms);
    dialed_by_a = 0;
    auto cpu = cpu_while_pumping({&a}, 3s);
    EXPECT_EQ(dialed_by_a, 0) << "the instance does not dial a peer that broke the limit";
    EXPECT_LT(cpu, 0.5);

    auto again = run(false);
    EXPECT_FALSE(again.welcomed);
    ASSERT_EQ(again.refusals.size(), 1u) << again.closed;
    EXPECT_NE(again.refusals[0].find("paused"), std::string::npos) << again.refusals[0];
    EXPECT_EQ(a.sync->stats().peers_refused, 1u) << "a refused hello is no new fault";
}

// The changes of one writer, each appending a message to a list, as bytes.
std::vector<crdt::Bytes> history(std::size_t messages)
{
    crdt::Document writer;
    auto list = writer.put_object(crdt::root, "messages", crdt::ObjType::List).value();
    writer.commit();
    std::vector<crdt::Bytes> out{writer.get_changes()};
    for (std::size_t i = 0; i < messages; ++i) {
        auto heads = writer.get_heads();
        (void)writer.insert(list, i, static_cast<std::int64_t>(i));
        writer.commit();
        out.push_back(writer.get_changes(heads));
    }
    return out;
}

std::size_t messages_shown(const crdt::Document& doc)
{
    auto list = doc.get(crdt::root, "messages");
    return list && list->object() ? doc.length(list->object()->id) : 0;
}

// A replica lost one change in the middle of another writer's history (a damaged row of its
// store), so that writer's later changes wait in its queue. A member that has the change supplies
// it; one that lacks it too cannot, and then the replicator says how many changes are stranded.
TEST(ReplicationLimits, ChangesWaitingForALostOneAreAskedOfTheMembers)
{
    auto changes = history(30);
    constexpr std::size_t lost = 12;
    auto with_a_gap = [&](Replica& r) {
        for (std::size_t i = 0; i < changes.size(); ++i) {
            if (i != lost) {
                ASSERT_TRUE(r.doc.apply_changes(changes[i]));
            }
        }
        ASSERT_EQ(r.doc.queued_changes(), changes.size() - lost - 1);
    };
    const std::size_t waiting = changes.size() - lost - 1;

    // A member that has it.
    Replica whole, damaged;
    for (const auto& c : changes)
        ASSERT_TRUE(whole.doc.apply_changes(c));
    with_a_gap(damaged);
    damaged.pump();
    EXPECT_EQ(damaged.sync->stranded_changes(), waiting) << "no members: nobody can supply them";
    ASSERT_TRUE(testing::join(damaged, whole, whole.invite()));
    ASSERT_TRUE(pump_until({&whole, &damaged}, [&] {
        return damaged.doc.queued_changes() == 0 && messages_shown(damaged.doc) == 30;
    }));
    EXPECT_EQ(damaged.sync->stranded_changes(), 0u);

    // A member that lacks it as well.
    Replica partial, stranded;
    for (std::size_t i = 0; i < lost; ++i)
        ASSERT_TRUE(partial.doc.apply_changes(changes[i]));
    with_a_gap(stranded);
    ASSERT_TRUE(testing::join(stranded, partial, partial.invite()));
    EXPECT_TRUE(pump_until({&partial, &stranded},
                           [&] { return stranded.sync->stranded_changes() == waiting; }));
    EXPECT_EQ(stranded.doc.queued_changes(), waiting);
    EXPECT_EQ(messages_shown(stranded.doc), lost - 1) << "the first change makes the list";

    // Members exist but none is connected: one may still come with it.
    partial.sync.reset();
    EXPECT_TRUE(pump_until({&stranded}, [&] { return stranded.sync->stranded_changes() == 0; }));
}

} // namespace
} // namespace ruvo_ui::sync
