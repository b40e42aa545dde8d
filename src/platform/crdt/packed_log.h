#pragma once
// An append-only sequence of records that keeps its settled part packed.
//
// A long history is mostly records nobody reads again except in order (saving, sending,
// recomputing the state). Records are stored in blocks of 64; once the owner says a prefix will
// not change (`pack_below`), each block of it is varint-coded, its deltas starting afresh, so
// one block decodes on its own; a one-block cache serves reads in order. Records the codec will
// not pack (those read at random) stay whole in a side vector, found through the block's bitmask
// and a popcount; a block with few packable records stays whole. Blocks are allocated one by
// one, so growth never copies the history.
//
// Reads return copies; a reference to a record is not kept across other calls.
//
// A log may start at a base index (`start_at`): the records before it live elsewhere (a saved
// history not read yet), and indices stay those of the whole history.

#include "platform/crdt/block_vector.h"
#include "platform/util/fatal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

namespace crdt {

// Varints for bytes this process wrote itself and keeps in memory: no bounds checks, unlike
// ByteReader, which reads what others send.
namespace packing {

inline std::uint8_t* put_uleb(std::uint8_t* out, std::uint64_t v)
{
    while (v >= 0x80) {
        *out++ = static_cast<std::uint8_t>(v | 0x80);
        v >>= 7;
    }
    *out++ = static_cast<std::uint8_t>(v);
    return out;
}

inline std::uint64_t get_uleb(const std::uint8_t*& p)
{
    std::uint64_t v = 0;
    for (unsigned shift = 0;; shift += 7) {
        std::uint8_t b = *p++;
        v |= std::uint64_t{b & 0x7fu} << shift;
        if (b < 0x80)
            return v;
    }
}

// The difference `value - base` modulo 2^64, zig-zagged so that small steps either way are short.
inline std::uint8_t* put_delta(std::uint8_t* out, std::uint64_t value, std::uint64_t base)
{
    std::uint64_t d = value - base;
    return put_uleb(out, (d << 1) ^ (0 - (d >> 63)));
}

// The most bytes one varint takes.
inline constexpr std::size_t max_uleb = 10;

inline std::uint64_t get_delta(const std::uint8_t*& p, std::uint64_t base)
{
    std::uint64_t z = get_uleb(p);
    return base + ((z >> 1) ^ (0 - (z & 1)));
}

} // namespace packing

// Codec: `struct State` (the deltas' bases, fresh for every block), `static bool packable(const
// T&)`, `static std::uint8_t* encode(std::uint8_t* out, const T&, State&)` writing at most
// `max_bytes` and returning the new end, and `static T decode(const std::uint8_t*&, State&)`,
// which must give back exactly what was encoded.
template <typename T, typename Codec> class PackedLog {
  public:
    static constexpr std::size_t block_bits = 6;
    static constexpr std::size_t block_size = std::size_t{1} << block_bits;

    PackedLog() = default;
    PackedLog(PackedLog&&) noexcept = default;
    PackedLog& operator=(PackedLog&&) noexcept = default;
    PackedLog(const PackedLog& other) { *this = other; }
    PackedLog& operator=(const PackedLog& other)
    {
        if (this == &other)
            return *this;
        m_blocks.clear();
        for (const Block& b : other.m_blocks) {
            Block& copy = m_blocks.emplace_back();
            copy.whole = b.whole ? whole_copy(b.whole.get()) : nullptr;
            copy.chunk = b.chunk;
            copy.offset = b.offset;
            copy.side_begin = b.side_begin;
            copy.side_mask = b.side_mask;
        }
        m_chunks = other.m_chunks;
        m_bytes_size = other.m_bytes_size;
        m_side = other.m_side;
        m_size = other.m_size;
        m_base = other.m_base;
        m_settled = other.m_settled;
        m_scratch.reset();
        m_cached = no_block;
        return *this;
    }

    std::size_t size() const { return m_base + m_size; }
    bool empty() const { return size() == 0; }
    // The first index held; records before it are not in this log.
    std::size_t base() const { return m_base; }
    // Starts an empty log at index `base`.
    void start_at(std::size_t base)
    {
        if (m_size != 0)
            util::fatal("crdt: a packed log can only start at a base while empty");
        m_base = base;
    }

    T operator[](std::size_t i) const
    {
        if (i < m_base) [[unlikely]]
            util::fatal("crdt: a record before the base of a packed log was read");
        i -= m_base;
        const Block& b = m_blocks[i >> block_bits];
        if (b.whole) [[likely]]
            return b.whole[i & (block_size - 1)];
        return packed_at(i);
    }
    T back() const { return (*this)[size() - 1]; }

    void push_back(const T& value)
    {
        std::size_t k = m_size & (block_size - 1);
        if (k == 0) {
            Block b;
            b.whole = std::make_unique<T[]>(block_size);
            m_blocks.push_back(std::move(b));
        }
        m_blocks.back().whole[k] = value;
        ++m_size;
    }

    // Shrinks to `n` records, unpacking whatever must change.
    void truncate(std::size_t n)
    {
        if (n >= size())
            return;
        if (n < m_base)
            util::fatal("crdt: a packed log was cut below its base");
        n -= m_base;
        std::size_t keep_blocks = (n + block_size - 1) >> block_bits;
        // Packed blocks keep their bytes and side records in block order: dropping blocks from
        // the first packed one among them on gives back everything after its start.
        for (std::size_t b = keep_blocks; b < m_blocks.size(); ++b) {
            if (!m_blocks[b].whole) {
                release_from(m_blocks[b]);
                break;
            }
        }
        m_blocks.resize(keep_blocks);
        if (!m_blocks.empty() && (n & (block_size - 1)) != 0 && !m_blocks.back().whole)
            unpack(m_blocks.size() - 1);
        m_size = n;
        m_settled = std::min(m_settled, n >> block_bits);
        m_cached = no_block;
    }
    void clear() { truncate(m_base); }

    // Records before `n` will not change: packs the whole blocks among them, at most
    // `max_blocks` of them this time.
    void pack_below(std::size_t n, std::size_t max_blocks = SIZE_MAX)
    {
        n = n > m_base ? n - m_base : 0;
        for (; (m_settled + 1) << block_bits <= std::min(n, m_size) && max_blocks > 0;
             ++m_settled, --max_blocks)
            pack(m_settled);
    }

    class const_iterator {
      public:
        using iterator_concept = std::random_access_iterator_tag;
        using iterator_category = std::input_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using reference = T;

        const_iterator() = default;
        const_iterator(const PackedLog* owner, std::size_t i) : m_owner(owner), m_i(i) {}
        T operator*() const { return (*m_owner)[m_i]; }
        T operator[](difference_type d) const
        {
            return (*m_owner)[m_i + static_cast<std::size_t>(d)];
        }
        const_iterator& operator++() { return ++m_i, *this; }
        const_iterator operator++(int) { return {m_owner, m_i++}; }
        const_iterator& operator--() { return --m_i, *this; }
        const_iterator operator--(int) { return {m_owner, m_i--}; }
        const_iterator& operator+=(difference_type d)
        {
            m_i = static_cast<std::size_t>(static_cast<difference_type>(m_i) + d);
            return *this;
        }
        const_iterator& operator-=(difference_type d) { return *this += -d; }
        const_iterator operator+(difference_type d) const { return const_iterator(*this) += d; }
        friend const_iterator operator+(difference_type d, const const_iterator& it)
        {
            return it + d;
        }
        const_iterator operator-(difference_type d) const { return const_iterator(*this) -= d; }
        difference_type operator-(const const_iterator& other) const
        {
            return static_cast<difference_type>(m_i) - static_cast<difference_type>(other.m_i);
        }
        bool operator==(const const_iterator& other) const { return m_i == other.m_i; }
        auto operator<=>(const const_iterator& other) const { return m_i <=> other.m_i; }

      private:
        const PackedLog* m_owner = nullptr;
        std::size_t m_i = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // For tests and benchmarks: bytes of packed records, and how many records are packed.
    std::size_t packed_bytes() const { return m_bytes_size; }
    std::size_t packed_count() const
    {
        std::size_t n = 0;
        for (const Block& b : m_blocks)
            n += b.whole ? 0 : block_size;
        return n;
    }

  private:
    // A block holds its records whole, or packed: its bytes at (chunk, offset), its unpackable
    // records in the side vector from side_begin, one bit each in side_mask.
    struct Block {
        std::unique_ptr<T[]> whole;
        std::uint32_t chunk = 0;
        std::uint32_t offset = 0;
        std::uint32_t side_begin = 0;
        std::uint64_t side_mask = 0;
    };
    // Packed bytes live in chunks of at most 64 KiB (one block's bytes never straddle two).
    static constexpr std::size_t chunk_size = std::size_t{1} << 16;
    // A block with fewer packable records than this is not worth the decoding.
    static constexpr std::size_t min_packable = block_size / 4;

    static std::unique_ptr<T[]> whole_copy(const T* from)
    {
        auto to = std::make_unique<T[]>(block_size);
        std::copy(from, from + block_size, to.get());
        return to;
    }

    void pack(std::size_t index)
    {
        Block& b = m_blocks[index];
        std::uint64_t packable_mask = 0;
        for (std::size_t k = 0; k < block_size; ++k)
            packable_mask |= std::uint64_t{Codec::packable(b.whole[k])} << k;
        if (static_cast<std::size_t>(std::popcount(packable_mask)) < min_packable)
            return;
        if (!m_scratch)
            m_scratch = std::make_unique<std::uint8_t[]>(block_size * Codec::max_bytes);
        b.side_begin = static_cast<std::uint32_t>(m_side.size());
        b.side_mask = ~packable_mask;
        std::uint8_t* end = m_scratch.get();
        typename Codec::State state{};
        for (std::size_t k = 0; k < block_size; ++k) {
            if ((packable_mask >> k) & 1)
                end = Codec::encode(end, b.whole[k], state);
            else
                m_side.push_back(b.whole[k]);
        }
        auto size = static_cast<std::size_t>(end - m_scratch.get());
        if (m_chunks.empty() || m_chunks.back().size() + size > chunk_size)
            m_chunks.emplace_back().reserve(chunk_size);
        b.chunk = static_cast<std::uint32_t>(m_chunks.size() - 1);
        b.offset = static_cast<std::uint32_t>(m_chunks.back().size());
        m_chunks.back().insert(m_chunks.back().end(), m_scratch.get(), end);
        m_bytes_size += size;
        b.whole.reset();
    }

    // Makes packed block `index` whole again; it must be the last packed block.
    void unpack(std::size_t index)
    {
        decode_block(index);
        Block& b = m_blocks[index];
        auto whole = std::make_unique<T[]>(block_size);
        std::copy(m_cache.begin(), m_cache.end(), whole.get());
        release_from(b);
        b = Block{};
        b.whole = std::move(whole);
        m_cached = no_block;
    }

    // Gives back the bytes and side records of packed block `b` and of every block packed after it.
    void release_from(const Block& b)
    {
        m_chunks.resize(b.chunk + 1);
        m_bytes_size -= m_chunks.back().size() - b.offset;
        m_chunks.back().resize(b.offset);
        if (m_chunks.back().empty())
            m_chunks.pop_back();
        m_side.resize(b.side_begin);
    }

    [[gnu::noinline]] T packed_at(std::size_t i) const
    {
        const Block& b = m_blocks[i >> block_bits];
        std::size_t k = i & (block_size - 1);
        if ((b.side_mask >> k) & 1)
            return m_side[b.side_begin +
                          std::popcount(b.side_mask & ((std::uint64_t{1} << k) - 1))];
        if (m_cached != i >> block_bits)
            decode_block(i >> block_bits);
        return m_cache[k];
    }

    // Fills the cache with every record of packed block `index`.
    void decode_block(std::size_t index) const
    {
        const Block& b = m_blocks[index];
        const std::uint8_t* p = m_chunks[b.chunk].data() + b.offset;
        typename Codec::State state{};
        std::uint32_t side = b.side_begin;
        for (std::size_t k = 0; k < block_size; ++k)
            m_cache[k] = ((b.side_mask >> k) & 1) ? m_side[side++] : Codec::decode(p, state);
        m_cached = index;
    }

    static constexpr std::size_t no_block = SIZE_MAX;

    std::vector<Block> m_blocks;
    std::vector<std::vector<std::uint8_t>> m_chunks;
    std::size_t m_bytes_size = 0;
    BlockVector<T> m_side;
    std::size_t m_size = 0; // records held, from the base
    std::size_t m_base = 0;
    std::size_t m_settled = 0;                 // blocks offered for packing
    std::unique_ptr<std::uint8_t[]> m_scratch; // one block's bytes while it is packed
    mutable std::array<T, block_size> m_cache{};
    mutable std::size_t m_cached = no_block;
};

} // namespace crdt
