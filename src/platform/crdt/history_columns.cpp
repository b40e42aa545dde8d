/*
 * Writes and reads a run of changes as parallel columns: encode_segment walks changes [first,
 * last) and their operations, pushing each field into the column Col names and the variable-length
 * payloads into separate message, string and double byte streams, then emits all columns in Col
 * order followed by the three streams. decode_segment reads that layout back in the same order,
 * rebuilding each change's metadata and operations, appending them to the log and noting each
 * operation in LoadedOps. Both sides carry the same running values (previous end counter, time,
 * object counter, element counter), each starting at zero, so a delta written by one is undone by
 * the other only if fields are visited in identical order. Decoding turns away any count,
 * reference or counter outside its bounds, and at the end requires every column and stream to be
 * used up exactly.
 */
#include "platform/crdt/history_columns.h"

#include "platform/crdt/columns.h"

#include <algorithm>
#include <array>
#include <bit>

namespace crdt {

namespace {

// Counters stay below 2^62, so adding a 32-bit width or length to one cannot wrap a 64-bit value.
constexpr std::uint64_t max_counter = std::uint64_t{1} << 62;
// OpHead holds the OpKind in its low four bits and these two flags above them; decode_segment
// turns away any other bit.
constexpr std::uint8_t flag_seq = 0x10;
constexpr std::uint8_t flag_insert = 0x20;

// This order is the order columns are written to and read from a segment, so adding or moving an
// entry changes the saved layout. Ch columns hold one value per change (ChDep one per dependency);
// Op columns one per operation, with key, element, predecessor and value columns skipped when an
// operation has none.
enum Col : std::size_t {
    ChActor,
    ChStart,
    ChTime,
    ChMsgLen,
    ChDepCount,
    ChDep,
    ChOpCount,
    OpHead,
    OpObjCounter,
    OpObjActor,
    OpKey,
    OpElemCounter,
    OpElemActor,
    OpPredCount,
    OpPredCounter,
    OpPredActor,
    OpTag,
    OpInt,
    OpLen,
    ColCount
};

// The size of what decode_utf8 returns, taken as the scalar count; nullopt when decode_utf8
// rejects the bytes.
std::optional<std::uint32_t> utf8_scalars(std::string_view s)
{
    auto decoded = decode_utf8(s);
    if (!decoded)
        return std::nullopt;
    return static_cast<std::uint32_t>(decoded->size());
}

// Each byte below 0x80 is one scalar, so for such text the byte count is the scalar count and
// decoding can be skipped.
bool ascii(std::string_view s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

Bytes encode_segment(ChangeLog& log, std::size_t first, std::size_t last, SavedNumbers& numbers,
                     bool with_text)
{
    std::array<ColumnWriter, ColCount> col;
    ByteWriter messages, strings, doubles;
    // Starting prev_end at 0 makes the first change's ChStart value start_op - 1, e.g. 0 for a
    // change starting at counter 1.
    std::uint64_t prev_end = 0;
    std::int64_t prev_time = 0;
    std::uint64_t prev_obj = 0;
    std::uint64_t prev_elem = 0;
    for (std::size_t i = first; i < last; ++i) {
        const ChangeMeta& m = log.meta(i);
        col[ChActor].push(numbers.actor[m.actor]);
        // Gap between this change's first counter and the one right after the previous change's
        // last; contiguous counters give 0.
        col[ChStart].push(static_cast<std::int64_t>(m.start_op - (prev_end + 1)));
        prev_end = m.max_op;
        col[ChTime].push(m.time - prev_time);
        prev_time = m.time;
        col[ChMsgLen].push(static_cast<std::int64_t>(log.message(i).size()));
        messages.raw(log.message(i));
        auto deps = log.deps_of(i);
        col[ChDepCount].push(static_cast<std::int64_t>(deps.size()));
        // Dependencies are stored as distances back: change 7 depending on change 4 writes 3.
        for (auto d : deps)
            col[ChDep].push(static_cast<std::int64_t>(i - d));
        col[ChOpCount].push(log.ops_count(i));
        std::uint64_t counter = m.start_op;
        for (const Op& op : log.ops_of(i)) {
            // counter starts at start_op and advances by each operation's width, so own is this
            // operation's counter.
            auto own = static_cast<std::int64_t>(counter);
            col[OpHead].push(static_cast<std::uint8_t>(op.kind) | (op.seq ? flag_seq : 0) |
                             (op.insert ? flag_insert : 0));
            col[OpObjCounter].push(static_cast<std::int64_t>(op.obj().counter - prev_obj));
            prev_obj = op.obj().counter;
            col[OpObjActor].push(numbers.actor[op.obj().actor]);
            if (op.seq) {
                col[OpElemCounter].push(static_cast<std::int64_t>(op.elem().counter - prev_elem));
                prev_elem = op.elem().counter;
                // Element counter 0 names the head of the list, which has no actor, so 0 is
                // written in the actor column there.
                col[OpElemActor].push(op.elem().counter ? numbers.actor[op.elem().actor] : 0);
            } else {
                col[OpKey].push(static_cast<std::int64_t>(numbers.key(op.key())));
            }
            col[OpPredCount].push(op.pred_count);
            for (OpId p : log.pred(op)) {
                // Predecessors come before the operation, so the difference is positive: operation
                // 12 with predecessor 9 writes 3.
                col[OpPredCounter].push(own - static_cast<std::int64_t>(p.counter));
                col[OpPredActor].push(numbers.actor[p.actor]);
            }
            switch (op.kind) {
            case OpKind::Put:
                col[OpTag].push(static_cast<std::int64_t>(op.tag));
                switch (op.tag) {
                case ValueTag::String:
                    col[OpLen].push(op.len);
                    // OpLen holds the stored byte count, and the bytes go to the strings stream in
                    // operation order.
                    strings.raw(log.stored(op.bits, op.len));
                    break;
                case ValueTag::Double:
                    doubles.f64(std::bit_cast<double>(op.bits));
                    break;
                case ValueTag::None:
                    break;
                default:
                    // The remaining tags keep their value in op.bits as an integer.
                    col[OpInt].push(static_cast<std::int64_t>(op.bits));
                    break;
                }
                break;
            case OpKind::Increment:
                col[OpInt].push(static_cast<std::int64_t>(op.bits));
                break;
            case OpKind::TextInsert:
                // With text the length column holds the UTF-8 byte count of the inserted text;
                // without, it holds op.len, which decode_segment hands to TextSource::take as the
                // element count to fetch from the saved state.
                if (with_text) {
                    col[OpLen].push(static_cast<std::int64_t>(log.op_text(op).size()));
                    strings.raw(log.op_text(op));
                } else {
                    col[OpLen].push(op.len);
                }
                break;
            case OpKind::TextDelete:
                col[OpLen].push(op.len);
                break;
            default:
                break;
            }
            // An operation of width 5 at counter 20 moves the next operation's counter to 25.
            counter += op.width();
        }
    }

    ByteWriter out;
    for (auto& c : col)
        c.write_to(out);
    out.bytes(messages.out());
    out.bytes(strings.out());
    out.bytes(doubles.out());
    return out.take();
}

util::Result<void> decode_segment(ByteReader& in, std::uint64_t changes, ChangeLog& log,
                                  std::span<const std::uint32_t> actors,
                                  std::span<const std::uint32_t> keys, LoadedOps& loaded,
                                  TextSource* text, std::uint64_t max_items)
{
    auto bad = [](std::string_view what) {
        return util::fail("saved document is malformed: {}", what);
    };
    std::array<ColumnReader, ColCount> col;
    // Each column and stream is read as a length followed by that many bytes; a bad length leaves
    // `in` failed, which is checked once all are read.
    for (auto& c : col)
        c = ColumnReader(in.raw(in.count(0)));
    ByteReader messages(in.raw(in.count(0)));
    ByteReader strings(in.raw(in.count(0)));
    ByteReader doubles(in.raw(in.count(0)));
    if (!in.ok())
        return bad("truncated history");
    // Bounds the log's size after the append: with max_items 1000 and 990 changes already in the
    // log, at most 10 more are accepted; the min keeps the subtraction from wrapping when the log
    // already holds more than the bound.
    if (changes > max_items - std::min<std::uint64_t>(log.size(), max_items))
        return bad("too many changes");
    std::uint64_t total_ops = 0;
    {
        // One pass over the operation counts rejects hostile totals before anything is built.
        ColumnReader counts = col[ChOpCount];
        // Reads a copy so the real column still starts at the first change; the loop stops as soon
        // as the total passes max_items.
        for (std::uint64_t i = 0; i < changes && counts.ok() && total_ops <= max_items; ++i) {
            auto n = counts.next_u();
            total_ops += std::min(n, max_items + 1); // no wrap-around past the bound
        }
        if (!counts.ok() || total_ops > max_items)
            return bad("operation count");
        log.reserve(changes);
    }
    std::string text_bytes;

    // An out-of-range index clears `ok` and yields actor 0; `ok` is checked only after the rest of
    // the change or operation is read.
    auto actor_at = [&](std::uint64_t a, bool& ok) -> std::uint32_t {
        if (a >= actors.size()) {
            ok = false;
            return 0;
        }
        return actors[a];
    };

    std::vector<std::uint32_t> deps;
    std::vector<OpId> preds;
    std::uint64_t prev_end = 0;
    std::int64_t prev_time = 0;
    std::uint64_t prev_obj = 0;
    std::uint64_t prev_elem = 0;
    bool ok = true;
    // Changes are appended after those already in the log, so change c gets index base + c and
    // dependency distances are measured from there.
    const std::uint64_t base = log.size();
    for (std::uint64_t c = 0; c < changes; ++c) {
        const std::uint64_t i = base + c;
        ChangeMeta meta;
        meta.actor = actor_at(col[ChActor].next_u(), ok);
        // Sequence numbers are not stored; each change takes its actor's next one, and an actor
        // already at max_seq cannot take another.
        if (log.last_seq(meta.actor) >= max_seq)
            return bad("sequence numbers");
        meta.seq = static_cast<std::uint32_t>(log.last_seq(meta.actor) + 1);
        // Inverse of ChStart in encode_segment; the checks below require the start to be nonzero,
        // below max_counter and above every counter this actor used before.
        meta.start_op = prev_end + 1 + col[ChStart].next_u();
        // The sum is taken in unsigned 64-bit arithmetic, which wraps instead of overflowing.
        meta.time =
            static_cast<std::int64_t>(static_cast<std::uint64_t>(prev_time) + col[ChTime].next_u());
        prev_time = meta.time;
        auto msg_len = col[ChMsgLen].next_u();
        auto message = messages.raw(msg_len);
        auto ndeps = col[ChDepCount].next_u();
        // Change i has only i changes before it, so more dependencies than that cannot all be
        // distinct earlier changes.
        if (!ok || !messages.ok() || ndeps > i)
            return bad("change table");
        if (meta.start_op == 0 || meta.start_op >= max_counter ||
            meta.start_op <= log.actor_max_op(meta.actor))
            return bad("op counters");
        deps.clear();
        for (std::uint64_t d = 0; d < ndeps; ++d) {
            auto delta = col[ChDep].next_u();
            // Delta 0 would name the change itself and a delta above i a change before the log's
            // first; with i 5, delta 2 names change 3.
            if (delta == 0 || delta > i)
                return bad("dependency");
            auto dep = static_cast<std::uint32_t>(i - delta);
            // A dependency's operations must all have counters below this change's first.
            if (log.meta(dep).max_op >= meta.start_op)
                return bad("dependency counters");
            deps.push_back(dep);
        }
        auto nops = col[ChOpCount].next_u();
        // Runs let a few bytes stand for many operations; the bound keeps hostile counts from
        // exhausting memory while leaving room for any document a replica can produce.
        if (nops == 0 || nops > max_items - std::min<std::uint64_t>(log.ops().size(), max_items))
            return bad("operation count");
        // Reserves once, on the first change, using the total from the pre-pass.
        if (c == 0)
            loaded.ids.reserve(loaded.ids.size() + total_ops);
        meta.ops_begin = static_cast<std::uint32_t>(log.ops().size());
        std::uint64_t counter = meta.start_op;
        for (std::uint64_t k = 0; k < nops; ++k) {
            Op op;
            auto head_byte = col[OpHead].next_u();
            auto kind = head_byte & 0x0f;
            if ((head_byte & ~std::uint64_t{flag_seq | flag_insert | 0x0f}) != 0 ||
                kind >= op_kind_count)
                return bad("operation kind");
            op.kind = static_cast<OpKind>(kind);
            op.seq = (head_byte & flag_seq) != 0;
            op.insert = (head_byte & flag_insert) != 0;
            bool text_op = op.kind == OpKind::TextInsert || op.kind == OpKind::TextDelete;
            bool insertable =
                op.kind == OpKind::Put || is_make(op.kind) || op.kind == OpKind::TextInsert;
            // Text operations and insertions must be sequence operations, a text insertion must
            // insert, and only puts, makes and text insertions may insert.
            if (((text_op || op.insert) && !op.seq) ||
                (op.kind == OpKind::TextInsert && !op.insert) || (op.insert && !insertable))
                return bad("operation flags");
            prev_obj += col[OpObjCounter].next_u();
            auto obj_actor = actor_at(col[OpObjActor].next_u(), ok);
            // Counter 0 is the root map, which has no actor, so the actor read for it is dropped
            // and 0 kept; the column is still read to stay in step.
            op.set_obj(OpId{prev_obj, prev_obj == 0 ? 0 : obj_actor});
            // The object must be made by an earlier operation, so its counter is below this
            // operation's.
            if (prev_obj >= counter)
                return bad("object reference");
            if (op.seq) {
                prev_elem += col[OpElemCounter].next_u();
                auto ea = col[OpElemActor].next_u();
                op.set_elem(OpId{prev_elem, prev_elem ? actor_at(ea, ok) : 0});
                // Only an insertion may name the head (counter 0), to insert at the start of the
                // list.
                if (prev_elem >= counter || (!op.insert && prev_elem == 0))
                    return bad("element reference");
            } else {
                auto key = col[OpKey].next_u();
                if (key >= keys.size())
                    return bad("key");
                op.set_key(keys[key]);
            }
            auto npred = col[OpPredCount].next_u();
            if (npred > max_preds)
                return bad("predecessors");
            if (npred > 0) {
                preds.clear();
                for (std::uint64_t p = 0; p < npred; ++p) {
                    // Unsigned subtraction: with counter 10, delta 3 gives 7; delta 12 wraps to a
                    // huge value, which the check below rejects along with delta 0 (the operation
                    // itself) and delta 10 (counter 0).
                    OpId pid{counter - col[OpPredCounter].next_u(), 0};
                    pid.actor = actor_at(col[OpPredActor].next_u(), ok);
                    if (pid.counter == 0 || pid.counter >= counter)
                        return bad("predecessor");
                    preds.push_back(pid);
                }
                log.set_pred(op, preds);
            }
            switch (op.kind) {
            case OpKind::Put: {
                auto tag = col[OpTag].next_u();
                if (tag >= value_tag_count)
                    return bad("value type");
                op.tag = static_cast<ValueTag>(tag);
                switch (op.tag) {
                case ValueTag::String: {
                    auto len = col[OpLen].next_u();
                    auto s = strings.raw(len);
                    // op.len takes the size of the bytes returned; a failed read is caught by
                    // strings.ok() after the switch.
                    op.bits = log.store({reinterpret_cast<const char*>(s.data()), s.size()});
                    op.len = static_cast<std::uint32_t>(s.size());
                    break;
                }
                case ValueTag::Double:
                    op.bits = std::bit_cast<std::uint64_t>(doubles.f64());
                    break;
                case ValueTag::None:
                    break;
                case ValueTag::Bool:
                    op.bits = col[OpInt].next_u();
                    if (op.bits > 1)
                        return bad("boolean");
                    break;
                default:
                    op.bits = col[OpInt].next_u();
                    break;
                }
                break;
            }
            case OpKind::Increment:
                op.bits = col[OpInt].next_u();
                break;
            case OpKind::TextInsert: {
                auto len = col[OpLen].next_u();
                // With a TextSource the length is an element count, and the bytes come from the
                // saved state at the elements this insertion created, whose ids start at its own
                // counter and actor.
                if (text) {
                    text_bytes.clear();
                    if (len == 0 || len > 0xffffffffu ||
                        !text->take(op.obj(), OpId{counter, meta.actor},
                                    static_cast<std::uint32_t>(len), text_bytes))
                        return bad("text the state does not hold");
                    op.bits = log.store(text_bytes);
                    op.len = static_cast<std::uint32_t>(len);
                    break;
                }
                auto b = strings.raw(len);
                std::string_view s{reinterpret_cast<const char*>(b.data()), b.size()};
                // Here the length column counts bytes but op.len counts scalars: "hé" is read as 3
                // bytes and gets op.len 2.
                auto scalars =
                    ascii(s) ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(s.size()))
                             : utf8_scalars(s);
                if (!strings.ok() || !scalars || *scalars == 0)
                    return bad("text");
                op.bits = log.store(s);
                op.len = *scalars;
                break;
            }
            case OpKind::TextDelete: {
                auto n = col[OpLen].next_u();
                // Bounding the run keeps elem.counter + n, the end of the deleted elements, below
                // max_counter.
                if (n == 0 || n > 0xffffffffu || op.elem().counter + n >= max_counter)
                    return bad("deletion");
                op.len = static_cast<std::uint32_t>(n);
                break;
            }
            default:
                break;
            }
            if (!ok || !strings.ok() || !doubles.ok())
                return bad("operation");
            // The operation is noted under the index it takes when pushed below.
            loaded.note(op, static_cast<std::uint32_t>(log.ops().size()),
                        OpId{counter, meta.actor});
            counter += op.width();
            if (counter >= max_counter)
                return bad("op counters");
            log.ops().push_back(op);
        }
        // A failed column read gives zeros, which the checks above turn away or which stay
        // harmless until the columns are checked at the end.
        std::string_view msg{reinterpret_cast<const char*>(message.data()), message.size()};
        // max_op is the counter of the change's last operation; prev_end carries it so the next
        // change's ChStart is read relative to it.
        meta.max_op = counter - 1;
        log.seal_loaded(meta, deps, msg);
        prev_end = meta.max_op;
    }
    // Every column must still be readable and fully consumed, so stray values cannot be left
    // behind by a miscount.
    for (auto& c : col)
        if (!c.ok() || !c.done())
            return bad("columns have extra values");
    if (!messages.at_end() || !strings.at_end() || !doubles.at_end())
        return bad("extra bytes");
    return {};
}

} // namespace crdt
