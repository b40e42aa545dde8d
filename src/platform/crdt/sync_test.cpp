// Replicas that run the sync protocol over lossy, repeating, reordering links end up with equal
// heads and values; hostile messages are rejected without touching the document or the state.

#include "platform/crdt/bloom.h"
#include "platform/crdt/bytes.h"
#include "platform/crdt/sync.h"
#include "platform/crdt/sync_message.h"

#include <algorithm>
#include <deque>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

namespace crdt {
namespace {

ActorId actor_of(std::size_t i)
{
    ActorId a{};
    a.fill(static_cast<std::uint8_t>(i + 1));
    return a;
}

// One committed change of a few writes: map keys, a shared text and a list.
void edit(Document& doc, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    int writes = 1 + static_cast<int>(rng() % 3);
    for (int w = 0; w < writes; ++w) {
        switch (rng() % 4) {
        case 0:
            (void)doc.put(Document::root(), std::string(1, static_cast<char>('a' + rng() % 5)),
                          static_cast<std::int64_t>(rng() % 100));
            break;
        case 1: {
            auto t = doc.get(Document::root(), "t");
            if (!t || !t->object() || t->object()->type != ObjType::Text) {
                (void)doc.put_object(Document::root(), "t", ObjType::Text);
                break;
            }
            std::size_t len = doc.length(t->object()->id);
            std::size_t pos = rng() % (len + 1);
            std::size_t del = pos < len ? rng() % std::min<std::size_t>(len - pos + 1, 3) : 0;
            (void)doc.splice_text(t->object()->id, pos, del, rng() % 2 ? "xy" : "\xc3\xa9");
            break;
        }
        case 2: {
            auto l = doc.get(Document::root(), "l");
            if (!l || !l->object() || l->object()->type != ObjType::List) {
                (void)doc.put_object(Document::root(), "l", ObjType::List);
                break;
            }
            (void)doc.insert(l->object()->id, rng() % (doc.length(l->object()->id) + 1),
                             std::int64_t{7});
            break;
        }
        default:
            (void)doc.put(Document::root(), "s", std::string(rng() % 2 ? "x" : "y"));
            break;
        }
    }
    if (doc.pending_ops() == 0)
        (void)doc.put(Document::root(), "z", static_cast<std::int64_t>(seed));
    doc.commit();
}

std::size_t change_count(const Bytes& message)
{
    auto m = decode_sync_message(message);
    return m ? m->change_count : 0;
}

// Replicas joined by links; each side of a link keeps its own SyncState.
struct Net {
    std::vector<Document> docs;
    std::vector<std::pair<std::size_t, std::size_t>> links;
    std::map<std::pair<std::size_t, std::size_t>, SyncState> states; // (self, peer)
    std::size_t bytes = 0;
    std::size_t changes = 0;
    std::size_t failures = 0;

    explicit Net(std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
            docs.emplace_back(actor_of(i));
    }
    void connect(std::size_t a, std::size_t b) { links.emplace_back(a, b); }

    std::optional<Bytes> generate(std::size_t from, std::size_t to)
    {
        auto m = generate_sync_message(docs[from], states[{from, to}]);
        if (m) {
            bytes += m->size();
            changes += change_count(*m);
        }
        return m;
    }
    void deliver(std::size_t from, std::size_t to, const Bytes& m)
    {
        if (!receive_sync_message(docs[to], states[{to, from}], m))
            ++failures;
    }
    // Every side of every link says what it has to say, then everything is delivered.
    bool round()
    {
        struct Sent {
            std::size_t from, to;
            Bytes bytes;
        };
        std::vector<Sent> sent;
        for (auto [a, b] : links) {
            if (auto m = generate(a, b))
                sent.push_back({a, b, std::move(*m)});
            if (auto m = generate(b, a))
                sent.push_back({b, a, std::move(*m)});
        }
        for (const auto& s : sent)
            deliver(s.from, s.to, s.bytes);
        return !sent.empty();
    }
    // Rounds that carried a message until the network is quiet, or `limit` + 1 when it is not.
    int run_until_quiet(int limit)
    {
        int rounds = 0;
        while (rounds <= limit && round())
            ++rounds;
        return rounds;
    }
    void reset_sessions()
    {
        for (auto& [key, state] : states)
            state.reset_session();
    }
    bool converged() const
    {
        for (const auto& d : docs)
            if (d.get_heads() != docs[0].get_heads() ||
                d.canonical_dump() != docs[0].canonical_dump() || d.queued_changes() != 0)
                return false;
        return true;
    }
};

TEST(Sync, SimpleCasesConvergeInFewRounds)
{
    struct Case {
        const char* name;
        int edits_a;
        int edits_b;
        bool shared_history;
        int max_rounds;
    };
    const Case cases[] = {
        {"both empty", 0, 0, false, 1},       {"b empty", 40, 0, false, 3},
        {"a empty", 0, 40, false, 3},         {"disjoint histories", 30, 25, false, 3},
        {"partition healed", 12, 9, true, 3}, {"one side moved on after a sync", 5, 0, true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Net net(2);
        net.connect(0, 1);
        std::size_t shared = 0;
        if (c.shared_history) {
            for (std::uint32_t i = 0; i < 20; ++i)
                edit(net.docs[i % 2], i);
            EXPECT_LE(net.run_until_quiet(10), 4);
            ASSERT_TRUE(net.converged());
            shared = net.changes;
            net.changes = 0;
        }
        for (int i = 0; i < c.edits_a; ++i)
            edit(net.docs[0], 1000u + static_cast<std::uint32_t>(i));
        for (int i = 0; i < c.edits_b; ++i)
            edit(net.docs[1], 2000u + static_cast<std::uint32_t>(i));
        EXPECT_LE(net.run_until_quiet(10), c.max_rounds);
        EXPECT_TRUE(net.converged());
        EXPECT_EQ(net.failures, 0u);
        // Each new change crosses once; after a shared history only the new ones do.
        EXPECT_EQ(net.changes, static_cast<std::size_t>(c.edits_a + c.edits_b));
        (void)shared;
        // Once quiet, nobody has anything to say.
        EXPECT_FALSE(generate_sync_message(net.docs[0], net.states[{0, 1}]));
        EXPECT_FALSE(generate_sync_message(net.docs[1], net.states[{1, 0}]));
    }
}

// After a reconnect each side tells the other its heads at least once, even when they are
// already equal, so either can tell that the other is in sync with it.
TEST(Sync, AfterAResetBothSidesLearnTheOthersHeads)
{
    Net net(2);
    net.connect(0, 1);
    edit(net.docs[0], 7);
    net.run_until_quiet(10);
    ASSERT_TRUE(net.converged());
    net.reset_sessions();
    // One side speaks first; the other, in sync already, still answers.
    auto first = net.generate(1, 0);
    ASSERT_TRUE(first);
    net.deliver(1, 0, *first);
    net.run_until_quiet(10);
    auto heads_told = [&](std::size_t self, std::size_t peer) { return net.states[{self, peer}].their_heads; };
    EXPECT_EQ(heads_told(0, 1), net.docs[0].get_heads());
    EXPECT_EQ(heads_told(1, 0), net.docs[1].get_heads());
}

// A peer that missed a stretch of changes but received later ones holds them queued and asks,
// without a summary, for the one they wait on. The answer carries that change with all of its
// history the peer's heads do not cover, not one ancestor a round.
TEST(Sync, AChangeAskedForByHashComesWithTheHistoryThePeerLacks)
{
    Document doc(actor_of(0));
    edit(doc, 1);
    auto their_heads = doc.get_heads();
    std::vector<ChangeHash> stretch;
    for (std::uint32_t i = 0; i < 15; ++i) {
        edit(doc, 500 + i);
        stretch.push_back(doc.get_heads().front());
    }
    edit(doc, 900); // the peer has this one, queued behind the stretch

    SyncState state;
    state.shared_heads = their_heads;
    state.their_heads = their_heads;
    state.their_need = std::vector<ChangeHash>{stretch.back()};
    state.their_have = std::vector<SyncHave>{};
    auto message = generate_sync_message(doc, state);
    ASSERT_TRUE(message);
    EXPECT_EQ(change_count(*message), stretch.size());
}

// A replica that lost one change in the middle of another actor's history (a damaged row of its
// store) holds that actor's later changes queued. Syncing with a member that has the change
// recovers it, whether the replica remembers the heads it last shared with that member (they
// name changes it now only holds queued) or starts from nothing, and whether its earlier history
// came from a snapshot (left unread by the load) or from rows; the queue empties and every
// message shows.
TEST(Sync, AChangeLostInTheMiddleOfAHistoryIsRecoveredFromAMember)
{
    for (int variant = 0; variant < 4; ++variant) {
        bool remembers_shared_heads = variant & 1;
        bool from_snapshot = variant & 2;
        SCOPED_TRACE(::testing::Message() << "shared heads remembered " << remembers_shared_heads
                                          << ", from a snapshot " << from_snapshot);
        Net net(2);
        net.connect(0, 1);
        auto& writer = net.docs[0];
        auto messages = writer.put_object(Document::root(), "messages", ObjType::List).value();
        writer.commit();
        std::vector<Bytes> changes{writer.get_changes()};
        for (int i = 0; i < 30; ++i) {
            auto heads = writer.get_heads();
            ASSERT_TRUE(writer.insert(messages, writer.length(messages), std::int64_t{i}));
            writer.commit();
            changes.push_back(writer.get_changes(heads));
        }
        constexpr std::size_t lost = 12;
        auto& damaged = net.docs[1];
        std::size_t first_row = 0;
        if (from_snapshot) {
            Document earlier(actor_of(1));
            for (std::size_t i = 0; i < 6; ++i)
                ASSERT_TRUE(earlier.apply_changes(changes[i]));
            damaged = Document::load(earlier.save()).value();
            damaged.set_actor(actor_of(1));
            first_row = 6;
        }
        for (std::size_t i = first_row; i < changes.size(); ++i) {
            if (i != lost) {
                ASSERT_TRUE(damaged.apply_changes(changes[i]));
            }
        }
        ASSERT_EQ(damaged.queued_changes(), changes.size() - lost - 1);
        if (remembers_shared_heads) {
            net.states[{1, 0}].shared_heads = writer.get_heads();
            net.states[{0, 1}].shared_heads = writer.get_heads();
        }

        EXPECT_LE(net.run_until_quiet(10), 3);
        EXPECT_EQ(net.failures, 0u);
        EXPECT_EQ(damaged.queued_changes(), 0u);
        EXPECT_TRUE(net.converged());
        auto list = damaged.get(Document::root(), "messages");
        ASSERT_TRUE(list && list->object());
        EXPECT_EQ(damaged.length(list->object()->id), 30u);
    }
}

// A change larger than a change may be to replicate stays with its writer, with everything
// made on top of it; the writer's other changes still go, nothing waits in the peer's queue, and
// the two go quiet although their heads differ.
TEST(Sync, AChangeTooLargeToReplicateStaysBehindAndTheRestGoes)
{
    Net net(2);
    net.connect(0, 1);
    for (std::uint32_t i = 0; i < 6; ++i)
        edit(net.docs[i % 2], i);
    net.run_until_quiet(10);
    ASSERT_TRUE(net.converged());

    auto& writer = net.docs[0];
    Document branch = writer.fork(actor_of(7));
    ASSERT_TRUE(branch.put(Document::root(), "huge", std::string(max_change_bytes, 'x')));
    auto huge = branch.commit().value();
    std::vector<ChangeHash> independent;
    for (std::uint32_t i = 0; i < 5; ++i) {
        edit(writer, 100 + i);
        independent.push_back(writer.get_heads().front());
    }
    ASSERT_TRUE(writer.merge(branch));
    edit(writer, 200); // made on top of the huge change
    auto dependent = writer.get_heads().front();

    EXPECT_LE(net.run_until_quiet(10), 4) << "the two must go quiet";
    EXPECT_EQ(net.failures, 0u);
    auto& reader = net.docs[1];
    for (const auto& h : independent)
        EXPECT_TRUE(reader.has_change(h));
    EXPECT_FALSE(reader.has_change(huge));
    EXPECT_FALSE(reader.has_change(dependent));
    EXPECT_EQ(reader.queued_changes(), 0u);
    const auto& held_back = net.states[{0, 1}].held_back;
    EXPECT_EQ(held_back, (std::set<ChangeHash>{huge, dependent}));

    // A change of exactly the limit goes.
    auto change_of = [](std::size_t value_bytes) {
        Document doc(actor_of(3));
        EXPECT_TRUE(doc.put(Document::root(), "big", std::string(value_bytes, 'y')));
        doc.commit();
        return doc;
    };
    auto measured = change_of(max_change_bytes);
    auto overhead = measured.get_change(measured.get_heads().front())->size() - max_change_bytes;
    Net exact(2);
    exact.connect(0, 1);
    exact.docs[0] = change_of(max_change_bytes - overhead);
    auto fits = exact.docs[0].get_heads().front();
    ASSERT_EQ(exact.docs[0].get_change(fits)->size(), max_change_bytes);
    exact.run_until_quiet(10);
    EXPECT_TRUE(exact.docs[1].has_change(fits));
}

TEST(Sync, OneNewChangeTakesOneMessageEachWay)
{
    Net net(2);
    net.connect(0, 1);
    for (std::uint32_t i = 0; i < 50; ++i)
        edit(net.docs[i % 2], i);
    net.run_until_quiet(10);
    ASSERT_TRUE(net.converged());
    edit(net.docs[0], 99);
    auto first = net.generate(0, 1);
    ASSERT_TRUE(first);
    // The peer's summary is known, so the change goes out with the first message.
    EXPECT_EQ(change_count(*first), 1u);
    net.deliver(0, 1, *first);
    EXPECT_TRUE(net.converged());
    auto reply = net.generate(1, 0);
    ASSERT_TRUE(reply);
    EXPECT_EQ(change_count(*reply), 0u);
    net.deliver(1, 0, *reply);
    EXPECT_FALSE(net.generate(0, 1));
    EXPECT_FALSE(net.generate(1, 0));
}

// A summary that claims every change of the peer (as a false positive would for some) makes the
// peer send nothing; the receiver then asks for the heads it lacks, and then for their ancestors.
TEST(Sync, FalsePositivesAreRecoveredByNeeds)
{
    Net net(2);
    net.connect(0, 1);
    for (std::uint32_t i = 0; i < 10; ++i)
        edit(net.docs[0], i);
    for (std::uint32_t i = 0; i < 10; ++i)
        edit(net.docs[1], 100 + i);
    std::vector<ChangeHash> everything;
    for (auto& node : net.docs[0].get_change_graph())
        everything.push_back(node.hash);
    for (auto& node : net.docs[1].get_change_graph())
        everything.push_back(node.hash);
    BloomFilter lying(everything);
    for (int round = 0; round < 12 && !net.converged(); ++round) {
        auto a = net.generate(0, 1);
        auto b = net.generate(1, 0);
        if (a) {
            auto m = decode_sync_message(*a).value();
            for (auto& have : m.have)
                have.bloom = lying;
            net.deliver(0, 1, encode_sync_message(m));
        }
        if (b)
            net.deliver(1, 0, *b);
        if (!a && !b)
            break;
    }
    net.run_until_quiet(10);
    EXPECT_TRUE(net.converged());
    EXPECT_EQ(net.failures, 0u);
}

TEST(Sync, ThreePeersInAChainRelay)
{
    Net net(3);
    net.connect(0, 1);
    net.connect(1, 2);
    for (std::uint32_t i = 0; i < 30; ++i)
        edit(net.docs[i % 3], i);
    EXPECT_LE(net.run_until_quiet(20), 6);
    EXPECT_TRUE(net.converged());
    edit(net.docs[2], 77);
    EXPECT_LE(net.run_until_quiet(20), 4);
    EXPECT_TRUE(net.converged());
}

// Replicas that lose each other's history (one restarts from an older save) sync again.
TEST(Sync, PeerThatLostHistoryIsResent)
{
    Net net(2);
    net.connect(0, 1);
    for (std::uint32_t i = 0; i < 10; ++i)
        edit(net.docs[i % 2], i);
    auto old = net.docs[1].save();
    net.run_until_quiet(10);
    ASSERT_TRUE(net.converged());
    edit(net.docs[0], 50);
    // B restarts from an older save; A still believes B has everything they shared.
    net.docs[1] = Document::load(old).value();
    net.docs[1].set_actor(actor_of(1));
    net.reset_sessions();
    EXPECT_LE(net.run_until_quiet(10), 5);
    EXPECT_TRUE(net.converged());
}

// A message cut short, or altered in its framing, is refused and leaves everything as it was.
TEST(Sync, HostileMessagesChangeNothing)
{
    Document a(actor_of(0));
    Document b(actor_of(1));
    for (std::uint32_t i = 0; i < 5; ++i)
        edit(a, i);
    edit(b, 9);
    SyncState sa;
    SyncState sb;
    ASSERT_TRUE(receive_sync_message(a, sa, generate_sync_message(b, sb).value()));
    Bytes valid = generate_sync_message(a, sa).value();
    ASSERT_GT(change_count(valid), 0u);

    auto expect_refused = [&](const Bytes& bytes) {
        SyncState before = sb;
        auto heads = b.get_heads();
        auto dump = b.canonical_dump();
        auto r = receive_sync_message(b, sb, bytes);
        EXPECT_FALSE(r.has_value());
        if (!r) {
            EXPECT_FALSE(r.error().message.empty());
        }
        EXPECT_EQ(b.get_heads(), heads);
        EXPECT_EQ(b.canonical_dump(), dump);
        EXPECT_EQ(b.queued_changes(), 0u);
        EXPECT_EQ(sb.shared_heads, before.shared_heads);
        EXPECT_EQ(sb.their_heads, before.their_heads);
        EXPECT_EQ(sb.their_need, before.their_need);
        EXPECT_EQ(sb.in_flight, before.in_flight);
        EXPECT_EQ(sb.sent_hashes, before.sent_hashes);
    };
    for (std::size_t len = 0; len < valid.size(); ++len) {
        SCOPED_TRACE(len);
        expect_refused(Bytes(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(len)));
    }

    auto with = [&](std::initializer_list<std::uint8_t> head, const Bytes& tail = {}) {
        Bytes out(head);
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    };
    ChangeHash low{};
    ChangeHash high{};
    high.fill(0xff);
    auto hashes = [](std::vector<ChangeHash> list) {
        ByteWriter w;
        w.uleb(list.size());
        for (auto& h : list)
            w.raw(h);
        return w.take();
    };
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const Bytes none{0};
    struct Case {
        const char* name;
        Bytes bytes;
    };
    ByteWriter huge_count;
    huge_count.uleb(max_sync_hashes + 1);
    ByteWriter huge_bloom;
    huge_bloom.uleb(max_bloom_entries + 1);
    huge_bloom.u8(10);
    huge_bloom.u8(7);
    Bytes bloom_len_huge{static_cast<std::uint8_t>(huge_bloom.size())};
    ByteWriter too_large_change;
    too_large_change.uleb(1);
    too_large_change.uleb(max_change_bytes + 1);
    Bytes change_over_limit = too_large_change.take();
    change_over_limit.resize(change_over_limit.size() + max_change_bytes + 1, 1);
    Bytes message_over_limit = cat({Bytes{'S', 1}, none, none, none, none});
    message_over_limit.resize(max_sync_message_bytes + 1);
    const Case cases[] = {
        {"empty", {}},
        {"wrong type", with({'X', 1}, cat({none, none, none, none}))},
        {"unknown version", with({'S', 2}, cat({none, none, none, none}))},
        {"heads out of order", with({'S', 1}, cat({hashes({high, low}), none, none, none}))},
        {"repeated need", with({'S', 1}, cat({none, hashes({low, low}), none, none}))},
        {"more heads than allowed", with({'S', 1}, huge_count.take())},
        {"too many summaries", with({'S', 1}, cat({none, none, Bytes{5}}))},
        {"oversized filter", with({'S', 1}, cat({none, none, Bytes{1}, none, bloom_len_huge,
                                                 huge_bloom.take(), none}))},
        {"filter with zero probes",
         with({'S', 1}, cat({none, none, Bytes{1}, none, Bytes{4, 1, 10, 0, 0}, none}))},
        {"filter bits missing",
         with({'S', 1}, cat({none, none, Bytes{1}, none, Bytes{4, 8, 10, 7, 0}, none}))},
        {"empty change", with({'S', 1}, cat({none, none, none, Bytes{1, 0}}))},
        {"garbage change", with({'S', 1}, cat({none, none, none, Bytes{1, 3, 9, 2, 3}}))},
        {"trailing bytes", cat({valid, Bytes{0}})},
        {"a change over the limit", with({'S', 1}, cat({none, none, none, change_over_limit}))},
        {"a message over the limit", message_over_limit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_refused(c.bytes);
    }
    // The genuine message still works afterwards.
    EXPECT_TRUE(receive_sync_message(b, sb, valid));
    for (const auto& h : a.get_heads())
        EXPECT_TRUE(b.has_change(h));
}

TEST(Sync, BloomFilterHasNoFalseNegativesAndFewFalsePositives)
{
    std::mt19937 rng(5);
    auto random_hash = [&] {
        ChangeHash h;
        for (auto& b : h)
            b = static_cast<std::uint8_t>(rng());
        return h;
    };
    std::vector<ChangeHash> in(5000);
    for (auto& h : in)
        h = random_hash();
    auto decoded = BloomFilter::decode(BloomFilter(in).encode());
    ASSERT_TRUE(decoded);
    for (const auto& h : in)
        ASSERT_TRUE(decoded->contains(h));
    int false_positives = 0;
    for (int i = 0; i < 20000; ++i)
        false_positives += decoded->contains(random_hash());
    EXPECT_LT(false_positives, 20000 * 3 / 100);
    EXPECT_FALSE(BloomFilter().contains(in[0]));
    EXPECT_TRUE(BloomFilter().encode().empty());
}

// Random edits on N replicas while messages are dropped, repeated and reordered; once the
// links reconnect (sessions reset, as the transport does) and deliver in order, everyone agrees
// within a few rounds.
RC_GTEST_PROP(Sync, ReplicasConvergeOverUnreliableLinks, ())
{
    std::size_t n = *rc::gen::inRange<std::size_t>(2, 4);
    Net net(n);
    bool chain = n == 3 && *rc::gen::arbitrary<bool>();
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = a + 1; b < n; ++b)
            if (!chain || b == a + 1)
                net.connect(a, b);
    struct InFlight {
        std::size_t from, to;
        Bytes bytes;
    };
    std::deque<InFlight> wire;
    int steps = *rc::gen::inRange(0, 150);
    for (int step = 0; step < steps; ++step) {
        int what = *rc::gen::inRange(0, 10);
        if (what < 3) {
            edit(net.docs[*rc::gen::inRange<std::size_t>(0, n)],
                 *rc::gen::arbitrary<std::uint32_t>());
        } else if (what < 6) {
            auto [a, b] = *rc::gen::elementOf(net.links);
            if (*rc::gen::arbitrary<bool>())
                std::swap(a, b);
            if (auto m = net.generate(a, b))
                wire.push_back({a, b, std::move(*m)});
        } else if (!wire.empty()) {
            // Mostly the oldest message; sometimes a later one (reordering), a copy kept for
            // later (duplicate), or none (loss).
            std::size_t pick =
                *rc::gen::inRange(0, 4) == 0 ? *rc::gen::inRange<std::size_t>(0, wire.size()) : 0;
            InFlight m = wire[pick];
            int fate = *rc::gen::inRange(0, 10);
            if (fate != 0)
                wire.erase(wire.begin() + static_cast<std::ptrdiff_t>(pick));
            if (fate != 1)
                net.deliver(m.from, m.to, m.bytes);
        }
    }
    RC_ASSERT(net.failures == 0u);
    net.reset_sessions();
    int rounds = net.run_until_quiet(30);
    RC_ASSERT(net.failures == 0u);
    RC_ASSERT(net.converged());
    RC_ASSERT(rounds <= (chain ? 8 : 5));
    RC_CLASSIFY(net.docs[0].get_heads().size() > 1, "concurrent heads");
    RC_CLASSIFY(chain, "chain");
}

// Edits keep arriving while in-order links run the protocol: no reset is needed, and once the
// edits stop the protocol goes quiet with everyone equal.
RC_GTEST_PROP(Sync, ConcurrentEditsOverReliableLinks, ())
{
    std::size_t n = *rc::gen::inRange<std::size_t>(2, 4);
    Net net(n);
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = a + 1; b < n; ++b)
            net.connect(a, b);
    int steps = *rc::gen::inRange(0, 60);
    for (int step = 0; step < steps; ++step) {
        if (*rc::gen::inRange(0, 3) == 0)
            net.round();
        else
            edit(net.docs[*rc::gen::inRange<std::size_t>(0, n)],
                 *rc::gen::arbitrary<std::uint32_t>());
    }
    int rounds = net.run_until_quiet(30);
    RC_ASSERT(net.failures == 0u);
    RC_ASSERT(net.converged());
    RC_ASSERT(rounds <= 6);
}

} // namespace
} // namespace crdt
