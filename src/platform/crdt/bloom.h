#pragma once
// A Bloom filter over change hashes: the compact "which changes I have" summary of a sync
// message. About 1% false positives at 10 bits per entry and 7 probes; a false positive only
// delays a change by one round (the peer asks for it by hash).
//
// Encoding (empty filter: no bytes at all):
//   uleb entries | u8 bits_per_entry | u8 probes | ceil(entries × bits_per_entry / 8) bytes
// The probe positions come from the first 12 bytes of the hash, which is already uniformly
// distributed: three 32-bit words drive an enhanced double hashing.

#include "platform/crdt/document.h"
#include "platform/util/result.h"

#include <cstdint>
#include <span>
#include <vector>

namespace crdt {

// A filter from a peer may claim at most this many entries (about 5 MiB of bits at the
// default density); larger ones are rejected before any allocation.
inline constexpr std::uint64_t max_bloom_entries = 1u << 22;

class BloomFilter {
  public:
    static constexpr std::uint8_t default_bits_per_entry = 10;
    static constexpr std::uint8_t default_probes = 7;

    BloomFilter() = default;
    explicit BloomFilter(std::span<const ChangeHash> hashes);

    static util::Result<BloomFilter> decode(std::span<const std::uint8_t> bytes);
    Bytes encode() const;

    bool contains(const ChangeHash& hash) const;
    std::uint64_t entries() const { return m_entries; }
    bool operator==(const BloomFilter&) const = default;

  private:
    std::uint64_t bit_count() const { return static_cast<std::uint64_t>(m_bits.size()) * 8; }
    template <typename Visit> void probe(const ChangeHash& hash, Visit visit) const;

    std::uint64_t m_entries = 0;
    std::uint8_t m_bits_per_entry = default_bits_per_entry;
    std::uint8_t m_probes = default_probes;
    Bytes m_bits;
};

} // namespace crdt
