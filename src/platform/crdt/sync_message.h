#pragma once
// The bytes one replica sends another during sync, and their strict decoding.
//
//   u8 'S' | u8 version = 1
//   | hashes heads | hashes need
//   | uleb have_count (≤ 4), have_count × (hashes last_sync | uleb n, n bytes of Bloom filter)
//   | uleb change_count, change_count × (uleb n, n bytes of change)
//   hashes: uleb count, count × 32 bytes, strictly ascending
//
// Nothing may follow the last change. The decoder checks framing, limits and order; the changes
// themselves are checked by `Document::apply_changes`.

#include "platform/crdt/bloom.h"
#include "platform/crdt/document.h"
#include "platform/util/result.h"

#include <cstdint>
#include <span>
#include <vector>

namespace crdt {

inline constexpr std::uint8_t sync_message_type = 'S';
inline constexpr std::uint8_t sync_message_version = 1;
// Limits on what a peer may send in one message; a message over any of them is rejected whole.
inline constexpr std::size_t max_sync_hashes = 1u << 16; // per list of hashes
inline constexpr std::size_t max_sync_haves = 4;
inline constexpr std::size_t max_sync_changes = 1u << 20;
// The largest change that replicates, in canonical bytes: 256 times the longest chat message.
// Both ends hold to it: a sender never sends a larger change (nor any change that depends on
// one), and a receiver refuses a message that carries one.
inline constexpr std::size_t max_change_bytes = 16u << 20;
// The largest message: one change of up to max_change_bytes (or several up to the sync change
// budget) with the summaries. The sender stays below it; the receiver refuses anything larger
// before decoding it.
inline constexpr std::size_t max_sync_message_bytes = 32u << 20;

// What the sender has since `last_sync` (heads both sides had), as a Bloom filter.
struct SyncHave {
    std::vector<ChangeHash> last_sync;
    BloomFilter bloom;
    bool operator==(const SyncHave&) const = default;
};

struct SyncMessage {
    std::vector<ChangeHash> heads; // the sender's heads
    std::vector<ChangeHash> need;  // hashes the sender knows it lacks
    std::vector<SyncHave> have;
    // The changes, framed as `Document::apply_changes` reads them.
    Bytes changes;
    std::size_t change_count = 0;
};

Bytes encode_sync_message(const SyncMessage& message);
util::Result<SyncMessage> decode_sync_message(std::span<const std::uint8_t> bytes);

} // namespace crdt
