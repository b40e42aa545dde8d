#pragma once
// The record of one change in a change log.

#include <cstdint>

namespace crdt {

// One change: its operations and dependencies run up to the next change's; the few
// changes with a message find it in a side table.
struct ChangeMeta {
    std::uint64_t start_op = 0;
    std::uint64_t max_op = 0;
    std::int64_t time = 0;
    std::uint32_t actor = 0;
    std::uint32_t seq = 0; // an actor's 2^32nd change is refused
    std::uint32_t deps_begin = 0;
    std::uint32_t ops_begin = 0;
};

} // namespace crdt
