/*
 * Writes and reads the saved-document container. encode_document numbers actors and keys with the
 * saved history's own numbers first, then writes: the saved segments copied byte for byte, one new
 * segment for the changes made since, the state, and the sorted heads. It compresses the body only
 * when that makes it smaller and ends with a SHA-256 of everything before it. decode_document
 * checks the magic, the digest, the version and the compression, then hands formats 2 and 3 to
 * decode_legacy, which decodes and checks the whole history. It hands format 4 to decode_current,
 * which checks the summary, records where each segment lies in the body, decodes only the state
 * and gives the body to the log. Both decoders share read_tables, whose saved order must match the
 * numbering the encoder writes.
 */
#include "platform/crdt/save_format.h"

#include "platform/crdt/compress.h"
#include "platform/crdt/history_check.h"
#include "platform/crdt/history_columns.h"
#include "platform/crdt/legacy_state_format.h"
#include "platform/crdt/saved_history.h"
#include "platform/crdt/state_format.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace crdt {

namespace {

constexpr std::array<std::uint8_t, 4> magic{'R', 'V', 'C', 'D'};
// The highest version read; lower supported versions go to decode_legacy.
constexpr std::uint8_t format_version = 4;
constexpr std::uint8_t compression_none = 0;
// Only these two compression codes are accepted on load.
constexpr std::uint8_t compression_brotli = 3;
// Upper bound (exclusive) on an actor's max op in the format 4 summary.
constexpr std::uint64_t max_counter = std::uint64_t{1} << 62;

std::unexpected<util::Error> malformed(std::string_view what)
{
    return util::fail("saved document is malformed: {}", what);
}

// The saved actors and keys, interned into the log in their saved order.
struct SavedTables {
    std::vector<std::uint32_t> actors;
    std::vector<std::uint32_t> keys;
};

// t.actors[k] is the log's index for the actor saved as number k. An actor the log already knows
// is rejected, so an actor repeated in the document fails. Read errors only stop the loops; the
// single ok check at the end reports truncation.
util::Result<SavedTables> read_tables(ByteReader& r, ChangeLog& log)
{
    SavedTables t;
    auto nactors = r.count(16);
    for (std::uint64_t a = 0; a < nactors && r.ok(); ++a) {
        ActorId id;
        auto b = r.raw(16);
        if (!r.ok())
            break;
        std::memcpy(id.data(), b.data(), 16);
        // Looked up before interning, because intern would return the existing index without
        // complaint.
        if (log.actors().find(id))
            return malformed("duplicate actor");
        t.actors.push_back(log.actors().intern(id));
    }
    auto nkeys = r.count(1);
    for (std::uint64_t k = 0; k < nkeys && r.ok(); ++k)
        t.keys.push_back(log.intern_key(r.str()));
    if (!r.ok())
        return malformed("truncated tables");
    return t;
}

// Formats 2 and 3: the history whole, then a state that names its values by operation.
util::Result<void> decode_legacy(std::uint8_t version, std::span<const std::uint8_t> body,
                                 ChangeLog& log, ObjectStore& store)
{
    ByteReader r(body);
    auto tables = read_tables(r, log);
    if (!tables)
        return std::unexpected(tables.error());
    auto nchanges = r.count(0);
    LoadedOps loaded;
    // Item counts are bounded by max_items_for the body size.
    if (auto d = decode_segment(r, nchanges, log, tables->actors, tables->keys, loaded, nullptr,
                                max_items_for(body.size()));
        !d)
        return d;
    // The state is only sliced here; it is decoded after the heads are read and the body is known
    // to be fully consumed.
    auto state = r.raw(r.count(0));
    // Format 3 names the heads with their hashes; format 2 leaves them to be hashed.
    std::vector<std::pair<std::uint32_t, ChangeHash>> head_hashes;
    if (version >= 3) {
        auto nheads = r.count(33);
        for (std::uint64_t k = 0; k < nheads && r.ok(); ++k) {
            auto index = r.uleb();
            auto h = r.raw(32);
            // Head indices must be below the change count and strictly ascending, e.g. 2 then 5 is
            // accepted, but 5 then 5 or 5 then 2 is rejected.
            if (!r.ok() || index >= nchanges || (k > 0 && index <= head_hashes.back().first))
                return malformed("heads");
            ChangeHash hash;
            std::memcpy(hash.data(), h.data(), 32);
            head_hashes.emplace_back(static_cast<std::uint32_t>(index), hash);
        }
    }
    // Trailing bytes are as malformed as missing ones.
    if (!r.ok() || !r.at_end())
        return malformed("truncated body");
    if (auto decoded = decode_legacy_state(state, log, loaded, tables->actors, tables->keys, store);
        !decoded)
        return decoded;
    if (auto checked = check_history(log, loaded); !checked)
        return checked;
    if (version >= 3) {
        std::vector<std::uint32_t> heads = log.head_indices();
        std::sort(heads.begin(), heads.end());
        // The computed heads, sorted, must equal the saved indices one for one before the saved
        // hashes are adopted.
        if (!std::ranges::equal(heads, head_hashes, {}, {}, [](const auto& h) { return h.first; }))
            return malformed("heads");
        log.set_head_hashes(head_hashes);
    }
    return {};
}

// Format 4: a summary of the history, the history in segments left unread, and a state that
// holds its values and characters.
util::Result<void> decode_current(Bytes body, ChangeLog& log, ObjectStore& store)
{
    SavedHistory saved;
    ByteReader r(body);
    auto tables = read_tables(r, log);
    if (!tables)
        return std::unexpected(tables.error());
    const std::uint64_t max_items = max_items_for(body.size());
    auto nchanges = r.uleb();
    auto nops = r.uleb();
    // Changes and operations must be both zero or both nonzero.
    if (!r.ok() || nchanges > max_items || nops > max_items || (nchanges == 0) != (nops == 0))
        return malformed("history size");
    saved.changes = static_cast<std::uint32_t>(nchanges);
    saved.ops = static_cast<std::uint32_t>(nops);
    // Indexed by the log's actor index, so every known actor gets a slot.
    saved.last_seq.assign(log.actors().size(), 0);
    saved.actor_max_op.assign(log.actors().size(), 0);
    std::uint64_t seqs = 0;
    for (auto actor : tables->actors) {
        auto last = r.uleb();
        auto max_op = r.uleb();
        // An actor with no changes must also have max op 0, and one with changes a nonzero max op.
        if (!r.ok() || last > max_seq || max_op >= max_counter || (last == 0) != (max_op == 0))
            return malformed("actor summary");
        saved.last_seq[actor] = last;
        saved.actor_max_op[actor] = max_op;
        saved.max_op = std::max(saved.max_op, max_op);
        seqs += last;
    }
    // Every change has the next sequence number of its actor.
    if (seqs != nchanges)
        return malformed("actor summary");
    auto nsegments = r.count(3);
    std::uint64_t segment_changes = 0;
    std::uint64_t segment_ops = 0;
    for (std::uint64_t k = 0; k < nsegments && r.ok(); ++k) {
        SavedHistory::Segment s;
        auto changes = r.uleb();
        auto ops = r.uleb();
        auto bytes = r.raw(r.count(0));
        // Each segment is nonempty and fits in what remains, e.g. with 10 changes and 7 already
        // counted, the next segment may hold at most 3. The subtraction cannot wrap because the
        // running sums never exceed the totals.
        if (!r.ok() || changes == 0 || changes > nchanges - segment_changes || ops == 0 ||
            ops > nops - segment_ops)
            return malformed("history segments");
        segment_changes += changes;
        segment_ops += ops;
        s.changes = static_cast<std::uint32_t>(changes);
        s.ops = static_cast<std::uint32_t>(ops);
        // Stored as offsets into the body, which is later moved unchanged into saved.body, so they
        // stay valid.
        s.offset = static_cast<std::size_t>(bytes.data() - body.data());
        s.size = bytes.size();
        saved.segments.push_back(s);
    }
    // The segments together must account for exactly the summary's totals.
    if (!r.ok() || segment_changes != nchanges || segment_ops != nops)
        return malformed("history segments");
    auto state = r.raw(r.count(0));
    saved.state_offset = static_cast<std::size_t>(state.data() - body.data());
    saved.state_size = state.size();
    auto nheads = r.count(34);
    for (std::uint64_t k = 0; k < nheads && r.ok(); ++k) {
        SavedHistory::Head h;
        auto index = r.uleb();
        auto hash = r.raw(32);
        h.max_op = r.uleb();
        // A head's max op is nonzero and no larger than the highest max op of any actor.
        if (!r.ok() || index >= nchanges ||
            (k > 0 && index <= saved.heads.back().index) || h.max_op == 0 ||
            h.max_op > saved.max_op)
            return malformed("heads");
        h.index = static_cast<std::uint32_t>(index);
        std::memcpy(h.hash.data(), hash.data(), 32);
        saved.heads.push_back(h);
    }
    if (!r.ok() || !r.at_end())
        return malformed("truncated body");
    // The newest change is a head: nothing can depend on it.
    if (nchanges > 0 && (saved.heads.empty() || saved.heads.back().index != nchanges - 1))
        return malformed("heads");

    LoadedValues values(nops);
    // decode_state checks the state's operation references against the operation count and the
    // per-actor max ops.
    StateBounds bounds{nops, saved.actor_max_op};
    if (auto d = decode_state(state, log, tables->actors, tables->keys, bounds, store, values); !d)
        return d;
    // With no history, the state alone fills the store and no saved history is handed to the log.
    if (nchanges == 0)
        return {};
    saved.actors = std::move(tables->actors);
    saved.keys = std::move(tables->keys);
    // Moved after all offsets were taken; the offsets refer to this buffer.
    saved.body = std::move(body);
    log.start_from_saved(std::move(saved), std::move(values));
    return {};
}

} // namespace

Bytes encode_document(ChangeLog& log, const ObjectStore& store)
{
    // Null when the log holds no unread saved history.
    const SavedHistory* saved = log.saved_history();
    // A history left unread is copied as it stands, so the actors and keys keep the numbers it
    // gives them; the others follow.
    SavedNumbers numbers;
    std::vector<std::uint32_t> actor_order;
    {
        std::vector<bool> placed(log.actors().size(), false);
        if (saved)
            for (auto a : saved->actors) {
                actor_order.push_back(a);
                placed[a] = true;
            }
        for (std::uint32_t a = 0; a < log.actors().size(); ++a)
            if (!placed[a])
                actor_order.push_back(a);
        numbers.actor.resize(log.actors().size());
        // Maps each log actor to its saved number, e.g. saved actors {2, 0} in a log of 3 gives
        // order 2, 0, 1 and numbers.actor[2]=0, [0]=1, [1]=2.
        for (std::uint32_t k = 0; k < actor_order.size(); ++k)
            numbers.actor[actor_order[k]] = k;
        // Saved keys are registered first, in saved order, so the key numbers inside copied
        // segments still hold.
        if (saved)
            for (auto key : saved->keys)
                numbers.key(key);
    }

    ByteWriter segments;
    std::size_t nsegments = 0;
    if (saved) {
        for (const auto& s : saved->segments) {
            segments.uleb(s.changes);
            segments.uleb(s.ops);
            segments.uleb(s.size);
            segments.raw(std::span(saved->body).subspan(s.offset, s.size));
            ++nsegments;
        }
    }
    // Changes from history_base on are not in any saved segment, so they become one new segment.
    const std::size_t first = log.history_base();
    if (first < log.size()) {
        std::uint64_t ops = 0;
        for (std::size_t i = first; i < log.size(); ++i)
            ops += log.ops_count(i);
        segments.uleb(log.size() - first);
        segments.uleb(ops);
        segments.bytes(encode_segment(log, first, log.size(), numbers, false));
        ++nsegments;
    }
    // The segments and state are encoded before the body, so numbers.keys() is complete when the
    // key table is written.
    ByteWriter state;
    encode_state(log, store, numbers, state);

    ByteWriter body;
    body.uleb(actor_order.size());
    for (auto a : actor_order)
        body.raw(log.actors()[a]);
    body.uleb(numbers.keys().size());
    for (auto k : numbers.keys())
        body.str(log.key(k));
    body.uleb(log.size());
    body.uleb(log.ops().size());
    for (auto a : actor_order) {
        body.uleb(log.last_seq(a));
        // An actor without changes is written with max op 0, matching the decoder's both-zero
        // rule.
        body.uleb(log.last_seq(a) ? log.actor_max_op(a) : 0);
    }
    body.uleb(nsegments);
    // Segments go in raw after their count, since each carries its own length; the state is
    // length-prefixed, as the decoder reads it.
    body.raw(segments.out());
    body.bytes(state.out());
    std::vector<std::uint32_t> heads = log.head_indices();
    // Ascending order, as both decoders require.
    std::sort(heads.begin(), heads.end());
    body.uleb(heads.size());
    for (auto h : heads) {
        body.uleb(h);
        body.raw(log.hash(h));
        body.uleb(log.max_op_of(h));
    }

    Bytes packed = compress(body.out());
    ByteWriter out;
    out.raw(magic);
    out.u8(format_version);
    // The stored length is always that of the uncompressed body, so the loader can size
    // decompression and check the result.
    bool use_packed = packed.size() < body.size();
    out.u8(use_packed ? compression_brotli : compression_none);
    out.uleb(body.size());
    out.bytes(use_packed ? packed : body.out());
    // The digest covers the header and the stored body.
    out.raw(util::sha256(out.out()));
    return out.take();
}

util::Result<void> decode_document(std::span<const std::uint8_t> bytes, ChangeLog& log,
                                   ObjectStore& store)
{
    // The smallest accepted input is the magic, the version byte, the compression byte and the
    // digest.
    if (bytes.size() < magic.size() + 2 + 32 ||
        !std::equal(magic.begin(), magic.end(), bytes.begin()))
        return util::fail("not a saved document");
    // content is everything the trailing 32-byte digest covers.
    auto content = bytes.first(bytes.size() - 32);
    if (util::sha256(content) !=
        *reinterpret_cast<const util::Sha256*>(bytes.data() + content.size()))
        return util::fail("saved document is corrupt (checksum mismatch)");
    ByteReader head(content.subspan(magic.size()));
    auto version = head.u8();
    if (version == 1)
        return util::fail("saved document has format 1, written by an earlier build; this build "
                          "reads formats 2 to 4");
    if (version < 2 || version > format_version)
        return util::fail("saved document has an unsupported version");
    auto compression = head.u8();
    auto body_len = head.uleb();
    // The stored body is length-prefixed and must end exactly where the digest begins.
    auto stored_body = head.raw(head.count(0));
    if (!head.ok() || !head.at_end())
        return util::fail("saved document is truncated");
    Bytes body;
    if (compression == compression_none) {
        body.assign(stored_body.begin(), stored_body.end());
    } else if (compression == compression_brotli) {
        auto u = decompress(stored_body, body_len);
        if (!u)
            return std::unexpected(u.error());
        body = std::move(*u);
    } else {
        return util::fail("saved document uses an unknown compression");
    }
    // Also checks the uncompressed case, where body_len is not used to read.
    if (body.size() != body_len)
        return util::fail("saved document has a wrong length");
    // Formats 2 and 3 are read whole; only format 4 keeps its history unread.
    if (version < format_version)
        return decode_legacy(version, body, log, store);
    return decode_current(std::move(body), log, store);
}

} // namespace crdt
