#pragma once
// The state inside documents saved in formats 2 and 3, which name their values and characters by
// the operations of the history: reading it takes the decoded history.
//
// Objects come in a fixed order: the root map, then one object per creating operation in log
// order. A map lists its keys ascending, each with the operations whose values it holds. A list
// or text lists its elements in document order, tombstones included, as runs of consecutive ids
// of one actor: a text with a deleted flag per run (the characters come from the inserting
// operations), a list with the operations of each element's values (none left: deleted).

#include "platform/crdt/change_log.h"
#include "platform/crdt/loaded_ops.h"
#include "platform/crdt/object_store.h"
#include "platform/util/result.h"

#include <cstdint>
#include <span>

namespace crdt {

// Rebuilds the objects of `store` (holding only the root map) from a state section. `ops`
// describes the operations of `log`, `actors` and `keys` give the log's number of each saved
// actor and key. Checks that every element of every list and text appears exactly once, in the
// object its operation inserted it into, and that every value names an operation that wrote that
// key or element.
util::Result<void> decode_legacy_state(std::span<const std::uint8_t> bytes, const ChangeLog& log,
                                       const LoadedOps& ops, std::span<const std::uint32_t> actors,
                                       std::span<const std::uint32_t> keys, ObjectStore& store);

} // namespace crdt
