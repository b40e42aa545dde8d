#pragma once
// The process's resident set, read from /proc: the same measure bench/crdt/peers/bench.mjs takes of
// the peers, so both sides of the memory comparison count pages the same way.

#include <cstddef>

namespace bench {

// Returns freed heap pages to the system, so the baseline holds only live memory.
void settle_heap();
// Restarts the peak resident set (VmHWM) from the current one and returns the current one, bytes.
std::size_t reset_peak_rss();
// The peak resident set since the last reset, bytes.
std::size_t peak_rss();

} // namespace bench
