#include "platform/crdt/sync.h"

#include "platform/crdt/bytes.h"
#include "platform/crdt/change_log.h"

#include <algorithm>
#include <unordered_map>

namespace crdt {

namespace {

using Hashes = std::vector<ChangeHash>;

// What a sender puts in one message stays below what a receiver takes: the changes (one up to
// the change limit, or several up to the budget), the needs and one summary at its largest.
static_assert(std::max(max_change_bytes, sync_change_budget) + 2 * max_sync_hashes * 32 +
                      max_bloom_entries * BloomFilter::default_bits_per_entry / 8 + (1u << 20) <=
                  max_sync_message_bytes,
              "a sync message the sender makes must fit the receiver's limit");

// Change hashes are uniformly distributed already: their first bytes make a good hash.
struct HashOfHash {
    std::size_t operator()(const ChangeHash& h) const
    {
        std::size_t v = 0;
        for (std::size_t i = 0; i < sizeof(std::size_t); ++i)
            v = v << 8 | h[i];
        return v;
    }
};

bool contains(const Hashes& hashes, const ChangeHash& h)
{
    return std::find(hashes.begin(), hashes.end(), h) != hashes.end();
}

Hashes sorted_union(Hashes a, const Hashes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end());
    a.erase(std::unique(a.begin(), a.end()), a.end());
    return a;
}

// The heads both sides have after we applied the peer's changes: the heads those changes
// created, and the old shared heads nothing has superseded.
Hashes advance_heads(const Hashes& before, const Hashes& after, const Hashes& shared)
{
    Hashes out;
    for (const auto& h : after)
        if (!contains(before, h) || contains(shared, h))
            out.push_back(h);
    std::sort(out.begin(), out.end());
    return out;
}

SyncHave summarise(Document& doc, const Hashes& since)
{
    Hashes hashes;
    for (auto& node : doc.get_change_graph(since))
        hashes.push_back(node.hash);
    // A peer refuses a larger filter. One that leaves changes out only makes the peer send them
    // (and what depends on them) again, and the duplicates are skipped.
    if (hashes.size() > max_bloom_entries)
        hashes.resize(max_bloom_entries);
    return SyncHave{since, BloomFilter(hashes)};
}

// Whether the change `bytes` depends directly on one of `held_back`. The changes to send come
// in causal order, so a change that depends on a held-back one through others finds those held
// back before it.
bool depends_on(std::span<const std::uint8_t> bytes, const std::set<ChangeHash>& held_back)
{
    if (held_back.empty())
        return false;
    auto header = ChangeLog::read_header(bytes);
    if (!header)
        return false;
    return std::any_of(header->deps.begin(), header->deps.end(),
                       [&](const ChangeHash& d) { return held_back.contains(d); });
}

// Where each change of `graph` stands in it.
std::unordered_map<ChangeHash, std::size_t, HashOfHash>
index_of(const std::vector<Document::ChangeNode>& graph)
{
    std::unordered_map<ChangeHash, std::size_t, HashOfHash> index;
    index.reserve(graph.size());
    for (std::size_t i = 0; i < graph.size(); ++i)
        index.emplace(graph[i].hash, i);
    return index;
}

// The changes the peer asks for by hash, each with whatever of its history the peer's heads do
// not cover: a peer that asks without a summary holds changes whose history it lost, and asking
// for one missing ancestor at a time would take a round per change of the lost stretch.
Hashes needed_with_history(Document& doc, const Hashes& need, const Hashes& their_heads)
{
    Hashes out;
    if (need.empty())
        return out;
    auto graph = doc.get_change_graph(their_heads);
    auto index = index_of(graph);
    std::vector<bool> send(graph.size(), false);
    std::vector<std::size_t> todo;
    for (const auto& h : need) {
        if (auto it = index.find(h); it != index.end())
            todo.push_back(it->second);
        else if (doc.has_change(h))
            out.push_back(h); // older than the peer's heads: it lost it, or asks anyway
    }
    while (!todo.empty()) {
        auto i = todo.back();
        todo.pop_back();
        if (send[i])
            continue;
        send[i] = true;
        for (const auto& d : graph[i].deps)
            if (auto it = index.find(d); it != index.end() && !send[it->second])
                todo.push_back(it->second);
    }
    for (std::size_t i = 0; i < graph.size(); ++i)
        if (send[i])
            out.push_back(graph[i].hash);
    return out;
}

// The changes the peer lacks by its summaries and its needs, in an order that applies. A change
// the filters do not list is missing, and so is everything that depends on it, whatever the
// filters say of those (they may be false positives).
Hashes changes_to_send(Document& doc, const std::vector<SyncHave>& have, const Hashes& need,
                       const Hashes& their_heads)
{
    Hashes out;
    if (have.empty())
        return needed_with_history(doc, need, their_heads);
    Hashes last_sync;
    for (const auto& h : have)
        last_sync = sorted_union(std::move(last_sync), h.last_sync);
    auto graph = doc.get_change_graph(last_sync);
    auto index = index_of(graph);
    std::vector<bool> send(graph.size(), false);
    for (std::size_t i = 0; i < graph.size(); ++i) {
        bool listed = std::any_of(have.begin(), have.end(), [&](const SyncHave& h) {
            return h.bloom.contains(graph[i].hash);
        });
        send[i] = !listed;
        for (const auto& d : graph[i].deps) {
            auto it = index.find(d);
            if (it != index.end() && send[it->second])
                send[i] = true;
        }
    }
    for (const auto& h : need) {
        auto it = index.find(h);
        if (it != index.end())
            send[it->second] = true;
        else if (doc.has_change(h))
            out.push_back(h); // older than the shared heads: the peer lost it, or asks anyway
    }
    for (std::size_t i = 0; i < graph.size(); ++i)
        if (send[i])
            out.push_back(graph[i].hash);
    return out;
}

} // namespace

std::optional<Bytes> generate_sync_message(Document& doc, SyncState& state)
{
    if (doc.pending_ops() > 0)
        doc.commit();
    Hashes our_heads = doc.get_heads();
    Hashes their_heads = state.their_heads.value_or(Hashes{});
    Hashes our_need = doc.get_missing_deps(their_heads);
    if (our_need.size() > max_sync_hashes)
        our_need.resize(max_sync_hashes);

    if (state.their_have) {
        for (const auto& have : *state.their_have) {
            if (std::all_of(have.last_sync.begin(), have.last_sync.end(),
                            [&](const ChangeHash& h) { return doc.has_change(h); }))
                continue;
            // The peer summarises from heads we do not have (we lost history since): ask it to
            // summarise everything instead.
            SyncMessage reset;
            reset.heads = our_heads;
            reset.have.push_back(SyncHave{});
            return encode_sync_message(reset);
        }
    }

    Hashes to_send;
    if (state.their_have && state.their_need)
        to_send = changes_to_send(doc, *state.their_have, *state.their_need, their_heads);
    std::erase_if(to_send, [&](const ChangeHash& h) {
        return state.sent_hashes.contains(h) || state.held_back.contains(h);
    });

    bool heads_unchanged = state.last_sent_heads == our_heads;
    bool heads_equal = state.their_heads == our_heads;
    bool nothing_new = state.peer_repeated && state.last_sent_need == our_need;
    if (heads_unchanged && to_send.empty() && (heads_equal || state.in_flight || nothing_new))
        return std::nullopt;

    SyncMessage message;
    message.heads = our_heads;
    // While we wait for dependencies other than the peer's heads, a summary would only make the
    // peer resend what it sent; ask for those by hash alone.
    bool need_only_heads = std::all_of(our_need.begin(), our_need.end(), [&](const ChangeHash& h) {
        return contains(their_heads, h);
    });
    if (!state.their_heads || need_only_heads)
        message.have.push_back(summarise(doc, state.shared_heads));
    message.need = std::move(our_need);

    ByteWriter changes;
    for (const auto& h : to_send) {
        auto bytes = doc.get_change(h);
        if (!bytes)
            continue;
        // The peer would refuse the message; what depends on the change could only wait in its
        // queue. Both stay here, and the rest still goes.
        if (bytes->size() > max_change_bytes || depends_on(*bytes, state.held_back)) {
            state.held_back.insert(h);
            continue;
        }
        if (message.change_count > 0 && (changes.size() + bytes->size() > sync_change_budget ||
                                         message.change_count == max_sync_changes))
            break;
        changes.bytes(*bytes);
        ++message.change_count;
        state.sent_hashes.insert(h);
    }
    message.changes = changes.take();
    state.last_sent_heads = our_heads;
    state.last_sent_need = message.need;
    state.in_flight = true;
    return encode_sync_message(message);
}

util::Result<void> receive_sync_message(Document& doc, SyncState& state,
                                        std::span<const std::uint8_t> bytes)
{
    auto message = decode_sync_message(bytes);
    if (!message)
        return std::unexpected(message.error());
    if (doc.pending_ops() > 0)
        doc.commit();
    Hashes before = doc.get_heads();
    Hashes shared = state.shared_heads;
    if (message->change_count > 0) {
        if (auto applied = doc.apply_changes(message->changes); !applied)
            return applied;
        shared = advance_heads(before, doc.get_heads(), shared);
    }
    // Heads equal to ours need no answer, once the peer has heard from us in this session: a
    // peer that has not cannot tell our silence from a message still on its way.
    if (message->change_count == 0 && message->heads == before && state.last_sent_heads)
        state.last_sent_heads = message->heads;

    // The peer's heads we hold; asked without reading a history a load left unread, which a peer
    // with new changes would otherwise make us read at once.
    Hashes lacking = doc.get_missing_deps(message->heads);
    Hashes known;
    for (const auto& h : message->heads)
        if (!contains(lacking, h))
            known.push_back(h);
    // An empty list of heads does not reset what we sent: it may have crossed our changes on
    // the wire. A peer that lost its data reconnects, and the session reset forgets them.
    if (known.size() == message->heads.size())
        shared = message->heads;
    else
        shared = sorted_union(std::move(known), shared);
    state.shared_heads = std::move(shared);
    state.peer_repeated = message->change_count == 0 && state.their_heads == message->heads &&
                          state.their_need == message->need && state.their_have == message->have;
    state.their_heads = std::move(message->heads);
    state.their_need = std::move(message->need);
    state.their_have = std::move(message->have);
    state.in_flight = false;
    return {};
}

} // namespace crdt
