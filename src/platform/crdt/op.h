#pragma once
// One operation as the change log stores it: compact, with strings kept in the log's arena.

#include "platform/crdt/ids.h"
#include "platform/crdt/value.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace crdt {

enum class OpKind : std::uint8_t {
    Put = 0,     // scalar into a map key or list element (insert or overwrite)
    MakeMap = 1, // new nested object, same addressing as Put
    MakeList = 2,
    MakeText = 3,
    Delete = 4,     // map key or list element; removes the values named by pred
    Increment = 5,  // adds to the counters named by pred
    TextInsert = 6, // `len` scalar values after elem, ids counter .. counter + len - 1
    TextDelete = 7, // `len` elements with ids elem.counter .. + len - 1 of elem's actor
};
inline constexpr std::uint8_t op_kind_count = 8;

// The type of the object an operation creates, for the three Make kinds.
inline std::optional<ObjType> made_type(OpKind kind)
{
    switch (kind) {
    case OpKind::MakeMap:
        return ObjType::Map;
    case OpKind::MakeList:
        return ObjType::List;
    case OpKind::MakeText:
        return ObjType::Text;
    default:
        return std::nullopt;
    }
}

enum class ValueTag : std::uint8_t { None, String, Int, Uint, Double, Bool, Counter, Timestamp };
inline constexpr std::uint8_t value_tag_count = 8;

// The most values one write may replace.
inline constexpr std::size_t max_preds = 0xffff;

// 48 bytes: ids are split into their parts so that no padding sits inside, and a map
// operation keeps its key where a sequence operation keeps its element's actor.
struct Op {
    std::uint64_t bits = 0; // scalar payload, or the arena offset of a string
    std::uint32_t len = 0;  // string length in bytes; TextInsert: scalars; TextDelete: count
    std::uint32_t pred_begin = 0;
    std::uint16_t pred_count = 0;
    OpKind kind = OpKind::Put;
    ValueTag tag = ValueTag::None;
    bool insert = false; // sequences: a new element rather than an existing one
    bool seq = false;    // addressed by element (list or text) rather than by map key

    // The object written; counter 0 is the root map.
    OpId obj() const { return OpId{m_obj_counter, m_obj_actor}; }
    void set_obj(OpId id)
    {
        m_obj_counter = id.counter;
        m_obj_actor = id.actor;
    }
    // Sequences: reference element (insert) or target element.
    OpId elem() const { return OpId{m_elem_counter, m_elem_actor_or_key}; }
    void set_elem(OpId id)
    {
        m_elem_counter = id.counter;
        m_elem_actor_or_key = id.actor;
    }
    // Maps: interned key.
    std::uint32_t key() const { return m_elem_actor_or_key; }
    void set_key(std::uint32_t key) { m_elem_actor_or_key = key; }

    // How many op counters the operation uses.
    std::uint64_t width() const { return kind == OpKind::TextInsert ? len : 1; }

  private:
    std::uint64_t m_obj_counter = 0;
    std::uint64_t m_elem_counter = 0;
    std::uint32_t m_obj_actor = 0;
    std::uint32_t m_elem_actor_or_key = 0;
};
static_assert(sizeof(Op) == 48);

inline bool is_make(OpKind kind)
{
    return kind == OpKind::MakeMap || kind == OpKind::MakeList || kind == OpKind::MakeText;
}

inline bool is_counter(const Op& op)
{
    return op.kind == OpKind::Put && op.tag == ValueTag::Counter;
}

} // namespace crdt
