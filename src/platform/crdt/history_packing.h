#pragma once
// How a change log packs its settled history (see packed_log.h): operations of texts, which are
// only ever read in order, and change records.

#include "platform/crdt/change_meta.h"
#include "platform/crdt/op.h"
#include "platform/crdt/packed_log.h"

#include <cstdint>
#include <vector>

namespace crdt {

// A typed character run or a deletion packs to about five bytes: the object only when it differs
// from the previous operation's, the element and the text offset as steps from the previous ones.
// Puts and makes stay whole, since register entries read them at random.
struct TextOpCodec {
    struct State {
        std::uint64_t obj_counter = 0;
        std::uint32_t obj_actor = 0;
        std::uint64_t elem_counter = 0;
        std::uint64_t bits = 0;
        std::uint64_t pred_end = 0;
    };
    static constexpr std::size_t max_bytes = 1 + 8 * packing::max_uleb;
    static bool packable(const Op& op);
    static std::uint8_t* encode(std::uint8_t* out, const Op& op, State& s);
    static Op decode(const std::uint8_t*& p, State& s);
};

// A change record packs to about seven bytes: each field as a step from the previous record's.
struct ChangeMetaCodec {
    struct State {
        std::uint64_t max_op = 0;
        std::uint64_t seq = 0;
        std::uint64_t time = 0;
        std::uint64_t deps_begin = 0;
        std::uint64_t ops_begin = 0;
    };
    static constexpr std::size_t max_bytes = 7 * packing::max_uleb;
    static bool packable(const ChangeMeta&) { return true; }
    static std::uint8_t* encode(std::uint8_t* out, const ChangeMeta& m, State& s);
    static ChangeMeta decode(const std::uint8_t*& p, State& s);
};

using OpStore = PackedLog<Op, TextOpCodec>;
using ChangeRecords = PackedLog<ChangeMeta, ChangeMetaCodec>;

} // namespace crdt
