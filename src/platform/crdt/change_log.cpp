/*
 * Holds a document's changes in flat storage and turns them to and from their canonical bytes.
 * `decode_append` checks a received change field by field, appends its operations, seals it, and
 * then re-encodes and hashes it to confirm the bytes were canonical. `seal` records dependencies
 * and message, updates heads, per-actor sequence numbers and op counters, hashes what it can and
 * packs settled blocks. A load can leave the history unread behind a base index
 * (`start_from_saved`); `read_history` later swaps in a fully read log with this log's tail
 * appended. Hashes are computed lazily in causal order, with `m_known` holding hashes ahead of
 * that prefix, and encoding shares scratch buffers with hashing, so hashing must happen before
 * encoding touches them.
 */
#include "platform/crdt/change_log.h"

#include "platform/crdt/saved_history.h"
#include "platform/util/fatal.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace crdt {

namespace {

// Op counters must stay strictly below 2^62: `decode_append` checks a change's start, each running
// counter and each delete range against this bound.
constexpr std::uint64_t max_counter = std::uint64_t{1} << 62;
// The operation head byte carries the kind in its low four bits and these two flags above them;
// decoding rejects any other high bit.
constexpr std::uint8_t flag_seq = 0x10;
constexpr std::uint8_t flag_insert = 0x20;

} // namespace

ChangeLog::~ChangeLog() = default;

// Only an empty log may take a saved history. Indices below the saved counts become the unread
// base, and the heads' hashes are remembered so `heads` and `find_read` can answer without
// reading.
void ChangeLog::start_from_saved(SavedHistory saved, LoadedValues values)
{
    if (!m_changes.empty() || !m_ops.empty())
        util::fatal("crdt: a saved history was given to a log that holds changes");
    m_changes.start_at(saved.changes);
    m_ops.start_at(saved.ops);
    // New operations, and the op count of the first change sealed after the load, are measured
    // from the end of the saved ones.
    m_committed_ops = saved.ops;
    for (const auto& h : saved.heads)
        remember_hash(h.index, h.hash);
    m_loaded_values = std::move(values);
    m_saved = std::move(saved);
    note_saved_summary();
}

// Resets heads, sequence numbers and op counters to what the saved history recorded.
// `truncate_changes` uses it before replaying the changes sealed after the base.
void ChangeLog::note_saved_summary()
{
    m_heads.clear();
    for (const auto& h : m_saved->heads)
        m_heads.push_back(h.index);
    m_last_seq = m_saved->last_seq;
    m_actor_max_op = m_saved->actor_max_op;
    m_max_op = m_saved->max_op;
}

// Returns at once when nothing is unread. A failure is kept and returned on every later call
// without another attempt.
util::Result<void> ChangeLog::read_history()
{
    if (!m_saved)
        return {};
    if (m_history_error)
        return std::unexpected(*m_history_error);
    auto history = read_saved_history(*this, *m_saved);
    if (!history) {
        m_history_error = history.error();
        return std::unexpected(history.error());
    }
    // The tail must be copied before the move assignment, since it lives only in `*this`.
    history->append_tail_of(*this);
    *this = std::move(*history);
    return {};
}

// Actor and key ids inside operations are indices into these tables, so a log built to receive
// copied operations must start with the same numbering.
ChangeLog ChangeLog::empty_like() const
{
    ChangeLog out;
    out.m_actors = m_actors;
    out.m_keys = m_keys;
    out.m_key_index = m_key_index;
    return out;
}

// The tail's strings and predecessors live in `unread`'s arena and predecessor vector. Each copied
// op is therefore re-pointed into this log's storage before it is pushed.
void ChangeLog::append_tail_of(const ChangeLog& unread)
{
    auto copy_op = [&](Op op) {
        if (op.pred_count > 0)
            set_pred(op, unread.pred(op));
        // For a string Put, `bits` is an arena offset and `len` a byte count. For TextInsert,
        // `len` counts characters, so `op_text` recovers the byte span.
        if (op.kind == OpKind::Put && op.tag == ValueTag::String)
            op.bits = store(unread.stored(op.bits, op.len));
        else if (op.kind == OpKind::TextInsert)
            op.bits = store(unread.op_text(op));
        m_ops.push_back(op);
    };
    for (std::size_t i = unread.history_base(); i < unread.size(); ++i) {
        const ChangeMeta m = unread.m_changes[i];
        // The read history must hold exactly the operations before the tail's first change, or the
        // tail's op offsets would point at the wrong operations.
        if (m.ops_begin != m_ops.size())
            util::fatal("crdt: a read history does not end where its later changes begin");
        for (std::uint32_t k = 0, n = unread.ops_count(i); k < n; ++k)
            copy_op(unread.m_ops[m.ops_begin + k]);
        // Sealed without hashing; hashes the tail already had arrive through `m_known` below.
        seal_loaded(m, unread.deps_of(i), unread.message(i));
    }
    // Operations of the open transaction come after the last committed one and are carried over
    // unsealed.
    for (std::size_t k = unread.m_committed_ops; k < unread.m_ops.size(); ++k)
        copy_op(unread.m_ops[k]);
    // Tables are taken from `unread` because actors, keys and remembered hashes may have been
    // added to it after the load.
    m_known = unread.m_known;
    m_known_index = unread.m_known_index;
    m_actors = unread.m_actors;
    m_keys = unread.m_keys;
    m_key_index = unread.m_key_index;
}

// For an unread index, only a head's counter is available from the saved summary; any other unread
// index is fatal.
std::uint64_t ChangeLog::max_op_of(std::uint32_t i) const
{
    if (i >= m_changes.base())
        return m_changes[i].max_op;
    for (const auto& h : m_saved->heads)
        if (h.index == i)
            return h.max_op;
    util::fatal("crdt: an unread change other than a head was looked up");
}

// Operations below the op base exist only as the values the loaded state needed; asking for one
// not among them is fatal.
Op ChangeLog::loaded_op(std::uint32_t i) const
{
    auto op = m_loaded_values.find(i);
    if (!op)
        util::fatal("crdt: an unread operation was read");
    return *op;
}

// Returns the offset where the bytes begin; callers keep the length themselves and read the bytes
// back through `stored`.
std::uint64_t ChangeLog::store(std::string_view bytes)
{
    std::uint64_t offset = m_arena.size();
    m_arena.append(bytes);
    return offset;
}

// Ids are dense positions in `m_keys` in order of first use. With "a" and then "b" interned, "a"
// again returns 0 and a new "c" gets 2.
std::uint32_t ChangeLog::intern_key(std::string_view key)
{
    auto it = m_key_index.find(std::string(key));
    if (it != m_key_index.end())
        return it->second;
    auto id = static_cast<std::uint32_t>(m_keys.size());
    m_keys.emplace_back(key);
    m_key_index.emplace(m_keys.back(), id);
    return id;
}

// The inverse of `set_scalar`: signed kinds reinterpret the 64 bits as two's complement, so an Int
// of -1 is stored as all ones and read back as -1.
Scalar ChangeLog::scalar(const Op& op) const
{
    switch (op.tag) {
    case ValueTag::None:
        return Null{};
    case ValueTag::String:
        return std::string(stored(op.bits, op.len));
    case ValueTag::Int:
        return static_cast<std::int64_t>(op.bits);
    case ValueTag::Uint:
        return op.bits;
    case ValueTag::Double:
        return std::bit_cast<double>(op.bits);
    case ValueTag::Bool:
        return op.bits != 0;
    case ValueTag::Counter:
        return Counter{static_cast<std::int64_t>(op.bits)};
    case ValueTag::Timestamp:
        return Timestamp{static_cast<std::int64_t>(op.bits)};
    }
    return Null{};
}

// A string goes into the arena with its byte length; every other kind fits in `bits` and leaves
// the arena untouched.
void ChangeLog::set_scalar(Op& op, const Scalar& value)
{
    struct Visitor {
        ChangeLog& log;
        Op& op;
        void operator()(Null) { op.tag = ValueTag::None; }
        void operator()(const std::string& s)
        {
            op.tag = ValueTag::String;
            op.bits = log.store(s);
            op.len = static_cast<std::uint32_t>(s.size());
        }
        void operator()(std::int64_t i)
        {
            op.tag = ValueTag::Int, op.bits = static_cast<std::uint64_t>(i);
        }
        void operator()(std::uint64_t u) { op.tag = ValueTag::Uint, op.bits = u; }
        void operator()(double d)
        {
            op.tag = ValueTag::Double, op.bits = std::bit_cast<std::uint64_t>(d);
        }
        void operator()(bool b) { op.tag = ValueTag::Bool, op.bits = b ? 1 : 0; }
        void operator()(Counter c)
        {
            op.tag = ValueTag::Counter, op.bits = static_cast<std::uint64_t>(c.value);
        }
        void operator()(Timestamp t)
        {
            op.tag = ValueTag::Timestamp, op.bits = static_cast<std::uint64_t>(t.millis);
        }
    };
    std::visit(Visitor{*this, op}, value);
}

// Predecessors are appended to the shared vector, and the op records only its slice.
// `truncate_ops` relies on later ops' slices starting after earlier ones.
void ChangeLog::set_pred(Op& op, std::span<const OpId> pred)
{
    // Decoding refuses more than max_preds; a write over more concurrent values than that (only
    // a hostile crowd of writers makes them) replaces the first max_preds and leaves the rest.
    pred = pred.first(std::min(pred.size(), max_preds));
    op.pred_begin = static_cast<std::uint32_t>(m_preds.size());
    op.pred_count = static_cast<std::uint16_t>(pred.size());
    m_preds.insert(m_preds.end(), pred.begin(), pred.end());
}

// An op's id counter is not stored. It starts at its change's `start_op` and advances by each op's
// width: with start 10 and widths 1, 3 and 1, the ids' counters are 10, 11 and 14.
std::vector<OpId> ChangeLog::op_ids() const
{
    if (m_saved)
        util::fatal("crdt: the ids of an unread history were asked for");
    std::vector<OpId> out;
    out.reserve(m_ops.size());
    for (std::size_t i = 0; i < m_changes.size(); ++i) {
        const ChangeMeta m = m_changes[i];
        std::uint64_t counter = m.start_op;
        for (std::uint32_t k = 0, n = ops_count(i); k < n; ++k) {
            out.push_back(OpId{counter, m.actor});
            counter += m_ops[m.ops_begin + k].width();
        }
    }
    return out;
}

// Example: "aé" has len 2. The lead byte of 'a' gives 1 and that of 'é' gives 2, so the view is 3
// bytes. The loop also stops at the arena's end.
std::string_view ChangeLog::op_text(const Op& op) const
{
    // The text was checked as UTF-8 when it was stored; its length follows from the lead bytes.
    std::string_view rest = std::string_view(m_arena).substr(op.bits);
    std::size_t pos = 0;
    for (std::uint32_t k = 0; k < op.len && pos < rest.size(); ++k) {
        pos += utf8_sequence_length(static_cast<unsigned char>(rest[pos]));
    }
    return rest.substr(0, pos);
}

// Only changes with a non-empty message have an entry. Entries are appended in index order and
// removed from the back, so binary search works, and a missing entry yields an empty view.
std::string_view ChangeLog::message(std::size_t i) const
{
    auto it =
        std::lower_bound(m_messages.begin(), m_messages.end(), i,
                         [](const MessageRef& m, std::size_t change) { return m.change < change; });
    if (it == m_messages.end() || it->change != i)
        return {};
    return stored(it->offset, it->len);
}

// The answer comes from the hashed prefix, then from hashes remembered ahead of it, and otherwise
// from hashing every remaining change, which needs the history read.
const ChangeHash& ChangeLog::hash(std::size_t i)
{
    if (i < m_hashes.size())
        return m_hashes[i];
    if (auto it = m_known.find(static_cast<std::uint32_t>(i)); it != m_known.end())
        return it->second;
    compute_hashes();
    return m_hashes[i];
}

// Looks in the remembered hashes before reading and hashing the whole history, which is costly.
std::optional<std::uint32_t> ChangeLog::find(const ChangeHash& h)
{
    if (m_hashes.size() < m_changes.size()) {
        if (auto it = m_known_index.find(h); it != m_known_index.end())
            return it->second;
        // Any change of the history may have this hash. One that cannot be read holds none.
        if (!read_history())
            return std::nullopt;
        compute_hashes();
    }
    return m_by_hash.find(m_hashes, h);
}

// While the history is unread, only remembered hashes (heads and changes sealed since the load)
// are searched.
std::optional<std::uint32_t> ChangeLog::find_read(const ChangeHash& h)
{
    if (m_saved) {
        auto it = m_known_index.find(h);
        return it == m_known_index.end() ? std::nullopt : std::optional<std::uint32_t>(it->second);
    }
    return find(h);
}

// Indices already in the hashed prefix keep their computed hash; a given hash never overrides it.
void ChangeLog::set_head_hashes(std::span<const std::pair<std::uint32_t, ChangeHash>> heads)
{
    for (const auto& [index, h] : heads)
        if (index >= m_hashes.size())
            remember_hash(index, h);
}

// Both directions are kept so lookups work by index (`hash`) and by hash (`find`).
void ChangeLog::remember_hash(std::uint32_t index, const ChangeHash& h)
{
    m_known.insert_or_assign(index, h);
    m_known_index.insert_or_assign(h, index);
}

// An unknown actor, or a sequence number above the last one seen, means the change is new. With
// last_seq 5, seq 6 gives false and seq 5 gives true.
bool ChangeLog::may_hold(const ActorId& actor, std::uint64_t seq) const
{
    auto a = m_actors.find(actor);
    return a && seq <= last_seq(*a);
}

// May hash the history when a head's hash is neither computed nor remembered.
std::vector<ChangeHash> ChangeLog::heads()
{
    std::vector<ChangeHash> out;
    for (auto i : m_heads)
        out.push_back(hash(i));
    std::sort(out.begin(), out.end());
    return out;
}

void ChangeLog::note_change(std::uint32_t index)
{
    note_change(index, m_changes[index], deps_of(index));
}

// A new change replaces its dependencies as heads. Per-actor vectors grow zero-filled to reach the
// actor's index. `last_seq` is overwritten rather than maximised, which holds because decoding
// only accepts each actor's next number.
void ChangeLog::note_change(std::uint32_t index, const ChangeMeta& m,
                            std::span<const std::uint32_t> deps)
{
    for (auto d : deps)
        std::erase(m_heads, d);
    m_heads.push_back(index);
    if (m_last_seq.size() <= m.actor) {
        m_last_seq.resize(m.actor + 1, 0);
        m_actor_max_op.resize(m.actor + 1, 0);
    }
    m_last_seq[m.actor] = m.seq;
    m_actor_max_op[m.actor] = std::max(m_actor_max_op[m.actor], m.max_op);
    m_max_op = std::max(m_max_op, m.max_op);
}

// Every op from `ops_begin` to the end of the vector belongs to the change. Starting at 10 with
// widths 1 and 3, width is 4 and max_op is 13.
std::uint32_t ChangeLog::seal_unhashed(ChangeMeta meta, std::span<const std::uint32_t> deps,
                                       std::string_view message)
{
    std::uint64_t width = 0;
    for (std::size_t i = meta.ops_begin; i < m_ops.size(); ++i)
        width += m_ops[i].width();
    meta.max_op = meta.start_op + width - 1;
    return seal_loaded(meta, deps, message);
}

// After sealing, every operation in the vector counts as committed, so a new transaction begins
// after them.
std::uint32_t ChangeLog::seal_loaded(const ChangeMeta& loaded, std::span<const std::uint32_t> deps,
                                     std::string_view message)
{
    ChangeMeta meta = loaded;
    meta.deps_begin = static_cast<std::uint32_t>(m_deps.size());
    m_deps.insert(m_deps.end(), deps.begin(), deps.end());
    auto index = static_cast<std::uint32_t>(m_changes.size());
    if (!message.empty())
        m_messages.push_back(
            MessageRef{index, static_cast<std::uint32_t>(message.size()), store(message)});
    m_changes.push_back(meta);
    m_committed_ops = m_ops.size();
    note_change(index, meta, deps);
    return index;
}

// When the prefix lags, the new change is hashed alone if its dependencies' hashes are known. The
// recheck catches the case where encoding already hashed everything, this change included; a
// prefix ending just before the index is extended by `compute_hashes`.
std::uint32_t ChangeLog::seal(ChangeMeta meta, std::span<const std::uint32_t> deps,
                              std::string_view message)
{
    auto index = seal_unhashed(meta, deps, message);
    if (m_hashes.size() < index) {
        // The history is not hashed yet (a load): the new change needs only its dependencies'
        // hashes, which are known when it was made on top of the heads. A writer of its own,
        // since finding a dependency's hash may hash the history through m_scratch.
        ByteWriter w;
        encode_into(w, index);
        if (m_hashes.size() < index)
            remember_hash(index, util::sha256(w.out()));
    }
    if (m_hashes.size() == index)
        compute_hashes();
    pack();
    return index;
}

// Hashes strictly in order. Causal order puts each change's dependencies before it, so encoding
// change i finds their hashes already in `m_hashes` and never recurses.
void ChangeLog::compute_hashes()
{
    if (m_saved)
        util::fatal("crdt: an unread history was hashed");
    while (m_hashes.size() < m_changes.size()) {
        std::size_t i = m_hashes.size();
        m_scratch.out().clear();
        encode_into(m_scratch, i);
        m_hashes.push_back(util::sha256(m_scratch.out()));
        m_by_hash.insert(m_hashes, static_cast<std::uint32_t>(i));
    }
    // A head named wrongly by a doctored file loses to what its history makes.
    m_known.clear();
    m_known_index.clear();
}

// Everything older than the newest block of changes, and of committed ops, may be packed. The op
// budget adds one block for each full block of the newest change's operations, so a large change
// does not exhaust it.
void ChangeLog::pack()
{
    // The latest block stays whole: a change just sealed is applied, or taken back, next. What
    // the newest change settled, and a few blocks more, so that the first commits after a load
    // (which leaves everything whole) share that backlog rather than one of them stalling.
    constexpr std::size_t keep = ChangeRecords::block_size;
    constexpr std::size_t backlog_blocks = 16;
    std::size_t newest_ops = m_changes.empty() ? 0 : ops_count(m_changes.size() - 1);
    if (m_changes.size() > keep)
        m_changes.pack_below(m_changes.size() - keep, backlog_blocks + 1);
    if (m_committed_ops > keep)
        m_ops.pack_below(m_committed_ops - keep, backlog_blocks + 1 + newest_ops / OpStore::block_size);
}

// The removed ops' predecessors begin at the smallest `pred_begin` among those that have any. When
// none does, the predecessor vector keeps its size.
void ChangeLog::truncate_ops(std::size_t ops_size)
{
    if (ops_size >= m_ops.size())
        return;
    auto preds = static_cast<std::uint32_t>(m_preds.size());
    for (std::size_t i = ops_size; i < m_ops.size(); ++i)
        if (m_ops[i].pred_count > 0)
            preds = std::min(preds, m_ops[i].pred_begin);
    m_ops.truncate(ops_size);
    m_preds.resize(preds);
}

// Heads, sequence numbers and op counters cannot be undone piecewise, so they are rebuilt by
// replaying `note_change` over the kept changes. With an unread history, the replay starts at the
// base from the saved summary.
void ChangeLog::truncate_changes(std::size_t count)
{
    if (count >= m_changes.size())
        return;
    const ChangeMeta first_removed = m_changes[count];
    truncate_ops(first_removed.ops_begin);
    m_committed_ops = first_removed.ops_begin;
    m_deps.resize(first_removed.deps_begin);
    while (!m_messages.empty() && m_messages.back().change >= count)
        m_messages.pop_back();
    if (m_hashes.size() > count)
        m_hashes.resize(count);
    // The hash index is rebuilt over the kept prefix so the removed changes' hashes are no longer
    // found.
    m_by_hash.reset(m_hashes, m_hashes.size());
    std::erase_if(m_known, [&](const auto& entry) { return entry.first >= count; });
    std::erase_if(m_known_index, [&](const auto& entry) { return entry.second >= count; });
    m_changes.truncate(count);
    m_heads.clear();
    m_last_seq.clear();
    m_actor_max_op.clear();
    m_max_op = 0;
    std::uint32_t first = 0;
    if (m_saved) {
        // The unread changes stand as the load left them.
        note_saved_summary();
        first = static_cast<std::uint32_t>(m_changes.base());
    }
    for (std::uint32_t i = first; i < count; ++i)
        note_change(i);
}

// Uses a fresh writer, so the caller receives bytes that later encodings cannot overwrite.
Bytes ChangeLog::encode(std::size_t i)
{
    ByteWriter w;
    encode_into(w, i);
    return w.take();
}

// Layout: format byte, author, seq, start_op, time, message, sorted dependency hashes, referenced
// other actors, then the operations. A reference is a counter, followed for a nonzero counter by 0
// for the author or k+1 for the k-th other actor.
void ChangeLog::encode_into(ByteWriter& w, std::size_t i)
{
    // A dependency whose hash is not known yet is found by hashing the history, which encodes
    // through the same scratch vectors: do that before using them.
    for (auto d : deps_of(i)) {
        // One missing hash is enough: `compute_hashes` hashes the whole history, so the loop stops
        // there.
        if (d >= m_hashes.size() && !m_known.contains(d)) {
            compute_hashes();
            break;
        }
    }
    const ChangeMeta m = m_changes[i];
    auto ops = ops_of(i);
    std::vector<std::uint32_t>& others = m_others;
    others.clear();
    // Counter 0 names the root or a sequence head and carries no actor, so it adds no entry.
    auto note = [&](OpId id) {
        if (id.counter != 0 && id.actor != m.actor)
            others.push_back(id.actor);
    };
    for (const Op& op : ops) {
        note(op.obj());
        if (op.seq)
            note(op.elem());
        for (OpId p : pred(op))
            note(p);
    }
    // Ordering by actor bytes makes the encoding independent of this log's local actor numbering.
    std::sort(others.begin(), others.end(),
              [&](std::uint32_t a, std::uint32_t b) { return m_actors[a] < m_actors[b]; });
    others.erase(std::unique(others.begin(), others.end()), others.end());
    // Refs are written as positions in `others`, which is sorted by actor bytes; look them up by
    // index through a small sorted copy of the indices.
    std::vector<std::uint32_t>& by_index = m_by_index;
    by_index.assign(others.begin(), others.end());
    std::sort(by_index.begin(), by_index.end());
    std::vector<std::uint32_t>& position = m_position;
    position.assign(by_index.size(), 0);
    for (std::size_t k = 0; k < others.size(); ++k) {
        auto it = std::lower_bound(by_index.begin(), by_index.end(), others[k]);
        position[static_cast<std::size_t>(it - by_index.begin())] = static_cast<std::uint32_t>(k);
    }
    auto ref = [&](OpId id) {
        w.uleb(id.counter);
        if (id.counter == 0)
            return;
        if (id.actor == m.actor) {
            w.uleb(0);
            return;
        }
        auto it = std::lower_bound(by_index.begin(), by_index.end(), id.actor);
        w.uleb(position[static_cast<std::size_t>(it - by_index.begin())] + 1);
    };

    w.u8(change_format);
    w.raw(m_actors[m.actor]);
    w.uleb(m.seq);
    w.uleb(m.start_op);
    w.sleb(m.time);
    w.str(message(i));
    // Sorting makes the bytes independent of the order in which dependencies were listed.
    std::vector<ChangeHash>& deps = m_dep_hashes;
    deps.clear();
    for (auto d : deps_of(i))
        deps.push_back(hash(d));
    std::sort(deps.begin(), deps.end());
    w.uleb(deps.size());
    for (const auto& d : deps)
        w.raw(d);
    w.uleb(others.size());
    for (auto a : others)
        w.raw(m_actors[a]);
    w.uleb(ops.size());
    for (const Op& op : ops) {
        // Kind in the low bits with the sequence and insert flags above, matching what
        // `decode_append` checks.
        w.u8(static_cast<std::uint8_t>(static_cast<std::uint8_t>(op.kind) |
                                       (op.seq ? flag_seq : 0) | (op.insert ? flag_insert : 0)));
        ref(op.obj());
        if (op.seq)
            ref(op.elem());
        else
            w.str(m_keys[op.key()]);
        w.uleb(op.pred_count);
        for (OpId p : pred(op))
            ref(p);
        switch (op.kind) {
        case OpKind::Put:
            w.u8(static_cast<std::uint8_t>(op.tag));
            switch (op.tag) {
            case ValueTag::None:
                break;
            case ValueTag::String:
                w.str(stored(op.bits, op.len));
                break;
            case ValueTag::Int:
            case ValueTag::Counter:
            case ValueTag::Timestamp:
                w.sleb(static_cast<std::int64_t>(op.bits));
                break;
            case ValueTag::Uint:
                w.uleb(op.bits);
                break;
            case ValueTag::Double:
                w.f64(std::bit_cast<double>(op.bits));
                break;
            case ValueTag::Bool:
                w.u8(op.bits ? 1 : 0);
                break;
            }
            break;
        case OpKind::Increment:
            w.sleb(static_cast<std::int64_t>(op.bits));
            break;
        case OpKind::TextInsert:
            w.str(op_text(op));
            break;
        case OpKind::TextDelete:
            w.uleb(op.len);
            break;
        default:
            break;
        }
    }
}

// Reads only the fields up to the dependencies and skips start_op, time and message. It does not
// touch a log and does not check the rest of the body.
util::Result<ChangeHeader> ChangeLog::read_header(std::span<const std::uint8_t> body)
{
    ByteReader r(body);
    ChangeHeader h;
    if (r.u8() != change_format)
        return util::fail("unknown change format");
    auto actor = r.raw(16);
    if (!r.ok())
        return util::fail("change is truncated");
    std::memcpy(h.actor.data(), actor.data(), 16);
    h.seq = r.uleb();
    r.uleb();
    r.sleb();
    r.str();
    auto n = r.count(32);
    for (std::uint64_t k = 0; k < n && r.ok(); ++k) {
        auto d = r.raw(32);
        if (r.ok()) {
            ChangeHash hash;
            std::memcpy(hash.data(), d.data(), 32);
            h.deps.push_back(hash);
        }
    }
    if (!r.ok())
        return util::fail("change is truncated");
    return h;
}

// Checks run in order: format, dependencies present (`find` may read the history), actors,
// sequence number, start counter, then each operation. Failures after operations were pushed
// remove them through `abandon`.
util::Result<std::uint32_t> ChangeLog::decode_append(std::span<const std::uint8_t> body,
                                                     const ChangeHash& expected)
{
    ByteReader r(body);
    if (r.u8() != change_format)
        return util::fail("unknown change format");
    ActorId author;
    auto a = r.raw(16);
    if (!r.ok())
        return util::fail("change is truncated");
    std::memcpy(author.data(), a.data(), 16);
    ChangeMeta meta;
    std::uint64_t seq = r.uleb();
    meta.start_op = r.uleb();
    meta.time = r.sleb();
    std::string message(r.str());
    std::vector<std::uint32_t> deps;
    auto ndeps = r.count(32);
    for (std::uint64_t k = 0; k < ndeps && r.ok(); ++k) {
        ChangeHash h;
        auto d = r.raw(32);
        if (!r.ok())
            break;
        std::memcpy(h.data(), d.data(), 32);
        auto idx = find(h);
        if (!idx)
            return util::fail("change depends on an unknown change");
        deps.push_back(*idx);
    }
    std::vector<std::uint32_t> actor_of_ref;
    auto nothers = r.count(16);
    if (!r.ok())
        return util::fail("change is truncated");
    // Slot 0 is the author and slot k+1 the k-th listed actor, mirroring the encoder's reference
    // numbers.
    meta.actor = m_actors.intern(author);
    actor_of_ref.push_back(meta.actor);
    for (std::uint64_t k = 0; k < nothers && r.ok(); ++k) {
        ActorId other;
        auto o = r.raw(16);
        if (!r.ok())
            break;
        std::memcpy(other.data(), o.data(), 16);
        if (other == author)
            return util::fail("change lists its own actor twice");
        actor_of_ref.push_back(m_actors.intern(other));
    }
    if (!r.ok())
        return util::fail("change is truncated");
    // Sequence numbers run without gaps: after 4 only 5 is accepted.
    if (seq != last_seq(meta.actor) + 1)
        return util::fail("change has sequence number {} where {} was expected", seq,
                          last_seq(meta.actor) + 1);
    if (seq > max_seq)
        return util::fail("change has a sequence number beyond the limit");
    meta.seq = static_cast<std::uint32_t>(seq);
    // The start must be nonzero, above every counter this actor has used and below the bound, and
    // above every dependency's greatest counter.
    if (meta.start_op == 0 || meta.start_op <= actor_max_op(meta.actor) ||
        meta.start_op >= max_counter)
        return util::fail("change starts at an invalid op counter");
    for (auto d : deps)
        if (meta.start_op <= max_op_of(d))
            return util::fail("change starts below the op counters of its dependencies");

    auto read_ref = [&](OpId& out) -> bool {
        out.counter = r.uleb();
        if (out.counter == 0) {
            out.actor = 0;
            return true;
        }
        auto k = r.uleb();
        if (k >= actor_of_ref.size())
            return false;
        out.actor = actor_of_ref[k];
        return true;
    };

    std::size_t ops_begin = m_ops.size();
    // Removes this call's operations and their predecessors, leaving the log as it was before the
    // call.
    auto abandon = [&](std::string_view why) {
        truncate_ops(ops_begin);
        return util::fail("{}", why);
    };
    auto nops = r.count(4);
    if (!r.ok() || nops == 0)
        return abandon("change has no operations");
    std::uint64_t counter = meta.start_op;
    for (std::uint64_t k = 0; k < nops; ++k) {
        Op op;
        std::uint8_t head = r.u8();
        std::uint8_t kind = head & 0x0f;
        if ((head & ~(flag_seq | flag_insert | 0x0f)) != 0 || kind >= op_kind_count)
            return abandon("change has an unknown operation");
        op.kind = static_cast<OpKind>(kind);
        op.seq = (head & flag_seq) != 0;
        op.insert = (head & flag_insert) != 0;
        bool text_op = op.kind == OpKind::TextInsert || op.kind == OpKind::TextDelete;
        bool insertable =
            op.kind == OpKind::Put || is_make(op.kind) || op.kind == OpKind::TextInsert;
        // Text operations and inserts need a sequence target; a TextInsert must insert; only Put,
        // make kinds and TextInsert may insert.
        if (((text_op || op.insert) && !op.seq) || (op.kind == OpKind::TextInsert && !op.insert) ||
            (op.insert && !insertable))
            return abandon("change has a malformed operation");
        OpId ref_id;
        if (!read_ref(ref_id))
            return abandon("change refers to an unlisted actor");
        op.set_obj(ref_id);
        if (op.seq) {
            if (!read_ref(ref_id))
                return abandon("change refers to an unlisted actor");
            op.set_elem(ref_id);
            // Counter 0 as an element is the sequence head, a valid insertion point only.
            if (!op.insert && op.elem().counter == 0)
                return abandon("change addresses the head of a sequence");
        } else {
            op.set_key(intern_key(r.str()));
        }
        auto npred = r.count(2);
        if (npred > max_preds)
            return abandon("change has too many predecessors");
        std::vector<OpId> pred(npred);
        for (auto& p : pred)
            if (!read_ref(p) || p.counter == 0)
                return abandon("change has a malformed predecessor");
        // Operations refer only to earlier operations.
        bool earlier = op.obj().counter < counter && (!op.seq || op.elem().counter < counter);
        for (const OpId& p : pred)
            earlier = earlier && p.counter < counter;
        if (!earlier)
            return abandon("change refers to a later operation");
        set_pred(op, pred);
        switch (op.kind) {
        case OpKind::Put: {
            auto tag = r.u8();
            if (tag >= value_tag_count)
                return abandon("change has an unknown value type");
            op.tag = static_cast<ValueTag>(tag);
            switch (op.tag) {
            case ValueTag::None:
                break;
            case ValueTag::String: {
                auto s = r.str();
                op.bits = store(s);
                op.len = static_cast<std::uint32_t>(s.size());
                break;
            }
            case ValueTag::Int:
            case ValueTag::Counter:
            case ValueTag::Timestamp:
                op.bits = static_cast<std::uint64_t>(r.sleb());
                break;
            case ValueTag::Uint:
                op.bits = r.uleb();
                break;
            case ValueTag::Double:
                op.bits = std::bit_cast<std::uint64_t>(r.f64());
                break;
            case ValueTag::Bool: {
                auto b = r.u8();
                if (b > 1)
                    return abandon("change has a malformed boolean");
                op.bits = b;
                break;
            }
            }
            break;
        }
        case OpKind::Increment:
            op.bits = static_cast<std::uint64_t>(r.sleb());
            break;
        case OpKind::TextInsert: {
            auto s = r.str();
            auto chars = decode_utf8(s);
            // `len` keeps the character count, and the byte length must fit 32 bits.
            if (!chars || chars->empty() || s.size() > 0xffffffffu)
                return abandon("change inserts text that is not UTF-8");
            op.bits = store(s);
            op.len = static_cast<std::uint32_t>(chars->size());
            break;
        }
        case OpKind::TextDelete: {
            auto n = r.uleb();
            // A delete of n from element counter c must keep c+n below the counter bound.
            if (n == 0 || n > 0xffffffffu || op.elem().counter + n >= max_counter)
                return abandon("change deletes an invalid range");
            op.len = static_cast<std::uint32_t>(n);
            break;
        }
        default:
            break;
        }
        if (!r.ok())
            return abandon("change is truncated");
        counter += op.width();
        if (counter >= max_counter)
            return abandon("change overflows the op counter");
        m_ops.push_back(op);
    }
    // The whole body must be consumed.
    if (!r.ok() || !r.at_end())
        return abandon("change has trailing bytes");
    meta.ops_begin = static_cast<std::uint32_t>(ops_begin);
    // Sealed first so it can be re-encoded. Any byte the canonical form would write differently,
    // such as dependency hashes out of order, changes the hash, and the change is then removed
    // again.
    auto index = seal(meta, deps, message);
    if (hash(index) != expected) {
        truncate_changes(index);
        return util::fail("change is not in canonical form");
    }
    return index;
}

} // namespace crdt
