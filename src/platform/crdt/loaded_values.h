#pragma once
// The values a loaded state holds, by the index of the operation that wrote them, while the
// history they belong to is not read yet: register reads find them here instead of in the log.
// A table from operation index to value is direct: 4 bytes per operation of the history and 16
// per value, for as long as the history stays unread.

#include "platform/crdt/op.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace crdt {

class LoadedValues {
  public:
    // Indices run below `ops`.
    explicit LoadedValues(std::size_t ops = 0) : m_place(ops, 0) {}

    // False when the index is out of range or present already (an operation writes one value).
    bool add(std::uint32_t index, const Op& op)
    {
        if (index >= m_place.size() || m_place[index] != 0)
            return false;
        m_values.push_back(Stored{op.bits, op.len, op.kind, op.tag});
        m_place[index] = static_cast<std::uint32_t>(m_values.size());
        return true;
    }
    // The operation as far as its value goes: kind, value type, payload.
    std::optional<Op> find(std::uint32_t index) const
    {
        if (index >= m_place.size() || m_place[index] == 0)
            return std::nullopt;
        const Stored& s = m_values[m_place[index] - 1];
        Op op;
        op.kind = s.kind;
        op.tag = s.tag;
        op.bits = s.bits;
        op.len = s.len;
        return op;
    }

  private:
    struct Stored {
        std::uint64_t bits = 0;
        std::uint32_t len = 0;
        OpKind kind = OpKind::Put;
        ValueTag tag = ValueTag::None;
    };
    static_assert(sizeof(Stored) == 16);

    std::vector<Stored> m_values;
    std::vector<std::uint32_t> m_place; // by operation index: place in m_values + 1, 0 for none
};

} // namespace crdt
