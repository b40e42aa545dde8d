#pragma once
// The materialised state inside a saved document: the content of every object, so that `load`
// rebuilds the document without applying its operations again.
//
// Objects come in a fixed order: the root map, then one object per creating operation in log
// order. A map lists its keys ascending, each with the operations whose values it holds. A list
// or text lists its elements in document order, tombstones included, as runs of consecutive ids
// of one actor: a text with a deleted flag per run (the characters come from the inserting
// operations), a list with the operations of each element's values (none left: deleted).
// Operations are named by their index in the log, so the state adds little to the file.

#include "platform/crdt/bytes.h"
#include "platform/crdt/change_log.h"
#include "platform/crdt/object_store.h"
#include "platform/util/result.h"

#include <cstdint>
#include <span>
#include <vector>

namespace crdt {

// Where each inserted element comes from: per actor, the inserting operations by counter.
struct InsertRef {
    std::uint64_t counter = 0;
    std::uint64_t element = 0; // number of the first element among all inserted elements
    std::uint32_t op = 0;
    std::uint32_t width = 0;
};

// What the state decoder needs to know of the operations, gathered while they are decoded.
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

// Appends the state of `store` (which holds exactly the committed changes of `log`) to `body`.
// `saved_key` maps the log's key numbers to the numbers of the saved key table.
void encode_state(const ChangeLog& log, const ObjectStore& store,
                  std::span<const std::int64_t> saved_key, ByteWriter& body);

// Rebuilds the objects of `store` (holding only the root map) from a state section. `ops`
// describes the operations of `log`, `actors` and `keys` give the log's number of each saved
// actor and key. Checks
// that every element of every list and text appears exactly once, in the object its operation
// inserted it into, and that every value names an operation that wrote that key or element.
util::Result<void> decode_state(std::span<const std::uint8_t> bytes, const ChangeLog& log,
                                const LoadedOps& ops, std::span<const std::uint32_t> actors,
                                std::span<const std::uint32_t> keys, ObjectStore& store);

} // namespace crdt
