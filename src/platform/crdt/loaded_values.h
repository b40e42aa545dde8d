#pragma once
// The operations whose values a loaded state holds, by operation index, while the history they
// belong to is not read yet: register reads find their value here instead of in the log. A
// table from operation index to value is direct: 4 bytes per operation of the history, about
// what one packed operation takes, for as long as the history stays unread.

#include "platform/crdt/op.h"

#include <cstdint>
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
        m_ops.push_back(op);
        m_place[index] = static_cast<std::uint32_t>(m_ops.size());
        return true;
    }
    const Op* find(std::uint32_t index) const
    {
        if (index >= m_place.size() || m_place[index] == 0)
            return nullptr;
        return &m_ops[m_place[index] - 1];
    }
    std::size_t size() const { return m_ops.size(); }

  private:
    std::vector<Op> m_ops;
    std::vector<std::uint32_t> m_place; // by operation index: place in m_ops + 1, 0 for none
};

} // namespace crdt
