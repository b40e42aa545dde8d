/*
 * Checks that the two packed logs hand back exactly what was pushed into them, whether an entry
 * sits in the packed part or the loose tail, through packing, truncation, copying and clearing.
 * The `same` overloads compare every field the codecs carry. `mixed_ops` builds a fixed mix of
 * runs, deletions and puts for the operation store. A property test feeds change records of
 * arbitrary values, packed and truncated at random points.
 */
#include "platform/crdt/history_packing.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>
#include <vector>

namespace crdt {
namespace {

// Every field the codecs carry, so a lost one shows as a difference.
bool same(const Op& a, const Op& b)
{
    // `pred_begin` counts only when there are predecessors; with a count of zero, a differing
    // begin is not treated as a difference.
    bool preds =
        a.pred_count == b.pred_count && (a.pred_count == 0 || a.pred_begin == b.pred_begin);
    // Sequence operations are addressed by element and map operations by key, so only the address
    // that applies is compared.
    bool addressed = a.seq ? a.elem() == b.elem() : a.key() == b.key();
    return a.kind == b.kind && a.tag == b.tag && a.insert == b.insert && a.seq == b.seq &&
           a.bits == b.bits && a.len == b.len && preds && a.obj() == b.obj() && addressed;
}

bool same(const ChangeMeta& a, const ChangeMeta& b)
{
    return a.start_op == b.start_op && a.max_op == b.max_op && a.time == b.time &&
           a.actor == b.actor && a.seq == b.seq && a.deps_begin == b.deps_begin &&
           a.ops_begin == b.ops_begin;
}

Op text_insert(std::uint64_t obj, std::uint64_t elem, std::uint64_t offset, std::uint32_t len)
{
    Op op;
    op.kind = OpKind::TextInsert;
    op.insert = op.seq = true;
    op.set_obj(OpId{obj, 1});
    op.set_elem(OpId{elem, 2});
    op.bits = offset;
    op.len = len;
    return op;
}

Op map_put(std::uint32_t key, std::uint64_t value)
{
    Op op;
    op.kind = OpKind::Put;
    op.tag = ValueTag::Uint;
    op.set_obj(OpId{7, 3});
    op.set_key(key);
    op.bits = value;
    return op;
}

// Typing with a put now and then (kept whole), a backspace with predecessors, and extreme values.
std::vector<Op> mixed_ops(std::size_t n)
{
    std::vector<Op> ops;
    for (std::size_t i = 0; i < n; ++i) {
        // Puts fall at 5, 42, 79…, deletions at 3, 14, 25…, and all other indices are runs.
        // Consecutive runs step their element by 1 and their offset by 3. At 0, 100, 200… the
        // object counter jumps to UINT64_MAX >> 2 and then back to 5.
        if (i % 37 == 5) {
            ops.push_back(map_put(static_cast<std::uint32_t>(i), i * 1000));
        } else if (i % 11 == 3) {
            Op del;
            del.kind = OpKind::TextDelete;
            del.seq = true;
            del.set_obj(OpId{5, 1});
            del.set_elem(OpId{i, 0});
            del.len = 2;
            del.pred_begin = static_cast<std::uint32_t>(i);
            del.pred_count = 3;
            ops.push_back(del);
        } else {
            ops.push_back(text_insert(i % 100 == 0 ? UINT64_MAX >> 2 : 5, i + 1, i * 3, 1));
        }
    }
    return ops;
}

TEST(HistoryPacking, OperationsReadBackAsWrittenAcrossPackingAndTruncation)
{
    auto ops = mixed_ops(1000);
    OpStore store;
    for (const Op& op : ops)
        store.push_back(op);
    store.pack_below(900);
    // 896 = 14 × 64. The expectation assumes packing in whole groups of 64, the largest such count
    // not above 900.
    EXPECT_EQ(store.packed_count(), 896u);
    // This bounds the average to under 12 bytes per packed operation.
    EXPECT_LT(store.packed_bytes(), 896u * 12) << "typing should pack to a few bytes an operation";
    ASSERT_EQ(store.size(), ops.size());
    for (std::size_t i = 0; i < ops.size(); ++i)
        ASSERT_TRUE(same(store[i], ops[i])) << i;
    // Reads out of order, then in order through the iterator.
    for (std::size_t i : {999u, 3u, 500u, 64u, 63u, 5u, 895u})
        EXPECT_TRUE(same(store[i], ops[i])) << i;
    // The iterator must cross from the packed part into the loose tail without a gap.
    std::size_t i = 0;
    for (Op op : store)
        EXPECT_TRUE(same(op, ops[i++]));

    // Truncating into the packed part unpacks what must change and keeps the rest.
    store.truncate(130);
    ASSERT_EQ(store.size(), 130u);
    // 128 = 2 × 64: two whole groups stay packed, and the two operations above them are loose.
    EXPECT_EQ(store.packed_count(), 128u);
    for (std::size_t k = 0; k < 130; ++k)
        ASSERT_TRUE(same(store[k], ops[k])) << k;
    for (std::size_t k = 130; k < ops.size(); ++k)
        store.push_back(ops[k]);
    // This repacks everything that had been unpacked, to check that a second packing after a
    // truncation reads back the same.
    store.pack_below(ops.size());
    for (std::size_t k = 0; k < ops.size(); ++k)
        ASSERT_TRUE(same(store[k], ops[k])) << k;

    // A copy reads the same and packs on its own.
    OpStore copy = store;
    // Truncating the copy must leave the original whole; the next check reads the original's last
    // operation.
    copy.truncate(10);
    EXPECT_EQ(copy.size(), 10u);
    EXPECT_TRUE(same(store[999], ops[999]));
    store.clear();
    EXPECT_TRUE(store.empty());
    // Clearing also drops the packed bytes, not only the count.
    EXPECT_EQ(store.packed_bytes(), 0u);
}

// Arbitrary values make the steps between records wrap around: a max_op lower than the previous
// one, negative times, and huge jumps all have to round-trip.
RC_GTEST_PROP(HistoryPacking, ChangeRecordsRoundTripWhateverTheirValues, ())
{
    auto count = *rc::gen::inRange<std::size_t>(0, 300);
    std::vector<ChangeMeta> metas;
    for (std::size_t i = 0; i < count; ++i) {
        ChangeMeta m;
        m.start_op = *rc::gen::arbitrary<std::uint64_t>();
        m.max_op = *rc::gen::arbitrary<std::uint64_t>();
        m.time = *rc::gen::arbitrary<std::int64_t>();
        m.actor = *rc::gen::arbitrary<std::uint32_t>();
        m.seq = *rc::gen::arbitrary<std::uint32_t>();
        m.deps_begin = *rc::gen::arbitrary<std::uint32_t>();
        m.ops_begin = *rc::gen::arbitrary<std::uint32_t>();
        metas.push_back(m);
    }
    ChangeRecords records;
    for (const auto& m : metas)
        records.push_back(m);
    // The pack point may be 0 (nothing packed) or `count` (everything packed).
    records.pack_below(*rc::gen::inRange<std::size_t>(0, count + 1));
    // This reads back to front, so no read can lean on the state left by the previous one.
    for (std::size_t i = count; i-- > 0;)
        RC_ASSERT(same(records[i], metas[i]));
    // Truncation may land inside the packed part, at its end, or keep everything.
    auto keep = *rc::gen::inRange<std::size_t>(0, count + 1);
    records.truncate(keep);
    RC_ASSERT(records.size() == keep);
    for (std::size_t i = 0; i < keep; ++i)
        RC_ASSERT(same(records[i], metas[i]));
}

} // namespace
} // namespace crdt
