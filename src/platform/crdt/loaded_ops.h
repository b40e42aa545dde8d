#pragma once
// What checking a decoded history needs to know of its operations, gathered while they are
// decoded.

#include "platform/crdt/ids.h"
#include "platform/crdt/op.h"

#include <cstdint>
#include <vector>

namespace crdt {

// Where each inserted element comes from: per actor, the inserting operations by counter.
struct InsertRef {
    std::uint64_t counter = 0;
    std::uint64_t element = 0; // number of the first element among all inserted elements
    std::uint32_t op = 0;
    std::uint32_t width = 0;
};

struct LoadedOps {
    std::vector<OpId> ids;                       // of every operation
    std::vector<std::uint32_t> makes;            // operations creating objects, in order
    std::vector<std::vector<InsertRef>> inserts; // by actor, ascending by counter
    std::uint64_t elements = 0;                  // inserted elements in all

    void note(const Op& op, std::uint32_t index, OpId id)
    {
        ids.push_back(id);
        if (is_make(op.kind))
            makes.push_back(index);
        if (op.insert) {
            if (inserts.size() <= id.actor)
                inserts.resize(id.actor + 1);
            inserts[id.actor].push_back(
                InsertRef{id.counter, elements, index, static_cast<std::uint32_t>(op.width())});
            elements += op.width();
        }
    }
};

} // namespace crdt
