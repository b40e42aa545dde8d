/*
 * Packs text operations and change metadata into compact byte records of ULEB numbers and deltas
 * taken against a caller-owned State. Encode and decode update State in the same way after each
 * record, so records must be decoded in the order they were encoded, starting from a State equal
 * to the one encoding began with. TextOpCodec remembers the previous object, element counter,
 * stored bits and end of the previous predecessor run; ChangeMetaCodec remembers the previous
 * change's seq, max_op, time and the starts of its dependency and operation lists. encode writes
 * at `out` and returns the position after the record; decode advances `p` past the record it
 * reads.
 */
#include "platform/crdt/history_packing.h"

namespace crdt {

using packing::get_delta;
using packing::get_uleb;
using packing::put_delta;
using packing::put_uleb;

namespace {

// Flags in the head byte that starts each packed text operation.
constexpr std::uint8_t is_delete = 0x01;
constexpr std::uint8_t same_obj = 0x02;
constexpr std::uint8_t has_preds = 0x04;

} // namespace

// decode sets no tag and, for deletions, no bits, so only operations where those hold None and 0
// are packed.
bool TextOpCodec::packable(const Op& op)
{
    if (!op.seq || op.tag != ValueTag::None)
        return false;
    if (op.kind == OpKind::TextInsert)
        return op.insert;
    return op.kind == OpKind::TextDelete && !op.insert && op.bits == 0;
}

std::uint8_t* TextOpCodec::encode(std::uint8_t* out, const Op& op, State& s)
{
    OpId obj = op.obj();
    OpId elem = op.elem();
    // The object is written only when it differs from the previous operation's, so successive
    // edits to one text write just the head byte there.
    bool same = obj.counter == s.obj_counter && obj.actor == s.obj_actor;
    std::uint8_t head = (op.kind == OpKind::TextDelete ? is_delete : 0) | (same ? same_obj : 0) |
                        (op.pred_count > 0 ? has_preds : 0);
    *out++ = head;
    if (!same) {
        out = put_uleb(out, obj.counter);
        out = put_uleb(out, obj.actor);
        s.obj_counter = obj.counter;
        s.obj_actor = obj.actor;
    }
    // Element counter as a delta from the previous operation's element counter.
    out = put_delta(out, elem.counter, s.elem_counter);
    out = put_uleb(out, elem.actor);
    s.elem_counter = elem.counter;
    out = put_uleb(out, op.len);
    if (op.kind == OpKind::TextInsert) {
        // Stored bits of insertions as a delta from the previous insertion's.
        out = put_delta(out, op.bits, s.bits);
        s.bits = op.bits;
    }
    if (op.pred_count > 0) {
        // The predecessor run is written relative to where the previous run ended, so a run that
        // starts right after it writes no gap.
        out = put_delta(out, op.pred_begin, s.pred_end);
        out = put_uleb(out, op.pred_count);
        s.pred_end = std::uint64_t{op.pred_begin} + op.pred_count;
    }
    return out;
}

Op TextOpCodec::decode(const std::uint8_t*& p, State& s)
{
    Op op;
    std::uint8_t head = *p++;
    op.seq = true;
    op.kind = (head & is_delete) ? OpKind::TextDelete : OpKind::TextInsert;
    op.insert = op.kind == OpKind::TextInsert;
    if (!(head & same_obj)) {
        s.obj_counter = get_uleb(p);
        s.obj_actor = static_cast<std::uint32_t>(get_uleb(p));
    }
    op.set_obj(OpId{s.obj_counter, s.obj_actor});
    s.elem_counter = get_delta(p, s.elem_counter);
    op.set_elem(OpId{s.elem_counter, static_cast<std::uint32_t>(get_uleb(p))});
    op.len = static_cast<std::uint32_t>(get_uleb(p));
    if (op.kind == OpKind::TextInsert) {
        s.bits = get_delta(p, s.bits);
        op.bits = s.bits;
    }
    if (head & has_preds) {
        op.pred_begin = static_cast<std::uint32_t>(get_delta(p, s.pred_end));
        op.pred_count = static_cast<std::uint16_t>(get_uleb(p));
        s.pred_end = std::uint64_t{op.pred_begin} + op.pred_count;
    }
    return op;
}

std::uint8_t* ChangeMetaCodec::encode(std::uint8_t* out, const ChangeMeta& m, State& s)
{
    out = put_uleb(out, m.actor);
    // seq relative to one past the previous change's, and start_op relative to one past its
    // max_op, so numbers that run on encode as no gap.
    out = put_delta(out, m.seq, s.seq + 1);
    out = put_delta(out, m.start_op, s.max_op + 1);
    // max_op is relative to this change's own start_op.
    out = put_delta(out, m.max_op, m.start_op);
    out = put_delta(out, static_cast<std::uint64_t>(m.time), s.time);
    out = put_delta(out, m.deps_begin, s.deps_begin);
    out = put_delta(out, m.ops_begin, s.ops_begin);
    s.seq = m.seq;
    s.max_op = m.max_op;
    s.time = static_cast<std::uint64_t>(m.time);
    s.deps_begin = m.deps_begin;
    s.ops_begin = m.ops_begin;
    return out;
}

ChangeMeta ChangeMetaCodec::decode(const std::uint8_t*& p, State& s)
{
    ChangeMeta m;
    m.actor = static_cast<std::uint32_t>(get_uleb(p));
    // Reads follow the order of the writes in encode, updating State the same way.
    s.seq = get_delta(p, s.seq + 1);
    m.seq = static_cast<std::uint32_t>(s.seq);
    m.start_op = get_delta(p, s.max_op + 1);
    m.max_op = get_delta(p, m.start_op);
    s.max_op = m.max_op;
    s.time = get_delta(p, s.time);
    m.time = static_cast<std::int64_t>(s.time);
    s.deps_begin = get_delta(p, s.deps_begin);
    m.deps_begin = static_cast<std::uint32_t>(s.deps_begin);
    s.ops_begin = get_delta(p, s.ops_begin);
    m.ops_begin = static_cast<std::uint32_t>(s.ops_begin);
    return m;
}

} // namespace crdt
