/*
 * Builds, queries and serializes the Bloom filter over change hashes. The constructor sizes the
 * bit array from the entry count and bits per entry, then sets each bit that probe yields for each
 * hash; contains walks the same probe sequence and stops at the first clear bit. Both rely on
 * probe deriving positions only from the hash and the bit array's length, so a filter decoded on
 * another peer answers as the one that encoded it. decode accepts only the layout encode writes
 * and checks the header before allocating the bits.
 */
#include "platform/crdt/bloom.h"

#include "platform/crdt/bytes.h"

namespace crdt {

namespace {

// Little-endian 32-bit word from four hash bytes; offsets 0, 4 and 8 give probe its three words.
std::uint32_t word_at(const ChangeHash& hash, std::size_t offset)
{
    return static_cast<std::uint32_t>(hash[offset]) |
           static_cast<std::uint32_t>(hash[offset + 1]) << 8 |
           static_cast<std::uint32_t>(hash[offset + 2]) << 16 |
           static_cast<std::uint32_t>(hash[offset + 3]) << 24;
}

// Rounds bits up to whole bytes: 3 entries at 10 bits is 30 bits, (30 + 7) / 8 = 4 bytes, so the
// filter holds 32 bits.
std::uint64_t bytes_for(std::uint64_t entries, std::uint8_t bits_per_entry)
{
    return (entries * bits_per_entry + 7) / 8;
}

} // namespace

BloomFilter::BloomFilter(std::span<const ChangeHash> hashes)
    : m_entries(hashes.size()), m_bits(bytes_for(hashes.size(), m_bits_per_entry), 0)
{
    for (const auto& h : hashes)
        probe(h, [this](std::uint64_t bit) {
            m_bits[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
            return true;
        });
}

template <typename Visit> void BloomFilter::probe(const ChangeHash& hash, Visit visit) const
{
    // m is nonzero whenever probe runs: the constructor probes only when there are hashes,
    // contains returns early for an empty filter, and decode requires at least one entry and one
    // bit per entry.
    std::uint64_t m = bit_count();
    std::uint64_t x = word_at(hash, 0) % m;
    std::uint64_t y = word_at(hash, 4) % m;
    std::uint64_t z = word_at(hash, 8) % m;
    // Enhanced double hashing: x advances by y and y by z, so the probes are x, x+y, x+2y+z, and
    // so on, modulo m.
    for (std::uint8_t i = 0; i < m_probes; ++i) {
        // A false return from visit ends the walk early.
        if (!visit(x))
            return;
        x = (x + y) % m;
        y = (y + z) % m;
    }
}

bool BloomFilter::contains(const ChangeHash& hash) const
{
    if (m_entries == 0)
        return false;
    bool all = true;
    probe(hash, [&](std::uint64_t bit) {
        // all turns false at the first clear bit, which also stops the probing.
        all = (m_bits[bit / 8] >> (bit % 8)) & 1;
        return all;
    });
    return all;
}

Bytes BloomFilter::encode() const
{
    // An empty filter encodes to zero bytes, which decode reads back as an empty filter.
    if (m_entries == 0)
        return {};
    ByteWriter w;
    w.uleb(m_entries);
    w.u8(m_bits_per_entry);
    w.u8(m_probes);
    w.raw(m_bits);
    return w.take();
}

util::Result<BloomFilter> BloomFilter::decode(std::span<const std::uint8_t> bytes)
{
    BloomFilter f;
    if (bytes.empty())
        return f;
    ByteReader r(bytes);
    f.m_entries = r.uleb();
    f.m_bits_per_entry = r.u8();
    f.m_probes = r.u8();
    if (!r.ok())
        return util::fail("the Bloom filter header is truncated");
    // Bounding entries and bits per entry before bytes_for keeps entries × bits_per_entry far
    // below overflow.
    if (f.m_entries == 0 || f.m_entries > max_bloom_entries)
        return util::fail("a Bloom filter of {} entries is out of range", f.m_entries);
    if (f.m_bits_per_entry == 0 || f.m_bits_per_entry > 32 || f.m_probes == 0 || f.m_probes > 32)
        return util::fail("a Bloom filter with {} bits per entry and {} probes is out of range",
                          f.m_bits_per_entry, f.m_probes);
    std::uint64_t n = bytes_for(f.m_entries, f.m_bits_per_entry);
    // The bits must fill the rest of the input exactly; trailing or missing bytes both fail.
    if (r.remaining() != n)
        return util::fail("the Bloom filter has {} bytes of bits, expected {}", r.remaining(), n);
    auto bits = r.raw(n);
    f.m_bits.assign(bits.begin(), bits.end());
    return f;
}

} // namespace crdt
