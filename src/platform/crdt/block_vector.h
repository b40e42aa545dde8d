/*
 * Stores elements in blocks of 2^block_bits elements, each a separately allocated array owned
 * through a vector of pointers; element i lives in block i >> block_bits at slot i & (block_size -
 * 1). Growth only appends new blocks, so existing elements never move and references to them stay
 * valid across push_back. Copying rebuilds through push_back, moving hands over the block list,
 * and the random-access iterators hold an owner pointer plus an index and go through operator[] on
 * every access.
 */
#pragma once
// A vector that grows by fixed blocks: appending never copies what is stored (no doubling peak,
// which matters for a history of millions of records), and indexing is a shift and a mask.

#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

namespace crdt {

// With the default block_bits of 10, each block holds 1024 elements; index 2500 is block 2, slot
// 452.
template <typename T, std::size_t block_bits = 10> class BlockVector {
  public:
    static constexpr std::size_t block_size = std::size_t{1} << block_bits;

    BlockVector() = default;
    BlockVector(BlockVector&&) noexcept = default;
    BlockVector& operator=(BlockVector&&) noexcept = default;
    // Copies element by element, allocating only the blocks the source's size needs.
    BlockVector(const BlockVector& other) { *this = other; }
    BlockVector& operator=(const BlockVector& other)
    {
        // Self-assignment would otherwise clear the source before reading it.
        if (this == &other)
            return *this;
        m_blocks.clear();
        m_size = 0;
        for (std::size_t i = 0; i < other.m_size; ++i)
            push_back(other[i]);
        return *this;
    }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // i must be less than size().
    T& operator[](std::size_t i) { return m_blocks[i >> block_bits][i & (block_size - 1)]; }
    const T& operator[](std::size_t i) const
    {
        return m_blocks[i >> block_bits][i & (block_size - 1)];
    }
    // Requires a non-empty vector.
    T& back() { return (*this)[m_size - 1]; }
    const T& back() const { return (*this)[m_size - 1]; }

    void push_back(const T& value)
    {
        // A new block is needed when size is a multiple of block_size and all blocks are full: at
        // 1024 elements, 1024 >> 10 = 1 equals the one block held, so a second is allocated.
        // make_unique<T[]> value-initializes, so T must be default-constructible.
        if ((m_size >> block_bits) == m_blocks.size())
            m_blocks.push_back(std::make_unique<T[]>(block_size));
        (*this)[m_size++] = value;
    }

    // Shrinks to `n` elements (freeing unused blocks) or grows with default values.
    void resize(std::size_t n)
    {
        while (m_size < n)
            push_back(T{});
        m_size = n;
        // Keeps ceil(n / block_size) blocks: n = 1025 keeps 2, n = 0 frees all. Values past n in
        // the kept last block stay in memory until push_back overwrites them.
        m_blocks.resize((n + block_size - 1) >> block_bits);
    }
    void clear() { resize(0); }

    // V is T or const T and Owner the matching BlockVector, so one template serves both iterator
    // and const_iterator.
    template <typename V, typename Owner> class Iter {
      public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = V*;
        using reference = V&;

        Iter() = default;
        Iter(Owner* owner, std::size_t i) : m_owner(owner), m_i(i) {}
        V& operator*() const { return (*m_owner)[m_i]; }
        V* operator->() const { return &(*m_owner)[m_i]; }
        Iter& operator++()
        {
            ++m_i;
            return *this;
        }
        Iter operator++(int)
        {
            Iter old = *this;
            ++m_i;
            return old;
        }
        Iter& operator--()
        {
            --m_i;
            return *this;
        }
        Iter operator--(int)
        {
            Iter old = *this;
            --m_i;
            return old;
        }
        Iter& operator+=(difference_type d)
        {
            // Signed arithmetic lets a negative offset move backwards.
            m_i = static_cast<std::size_t>(static_cast<difference_type>(m_i) + d);
            return *this;
        }
        Iter& operator-=(difference_type d) { return *this += -d; }
        Iter operator+(difference_type d) const
        {
            Iter r = *this;
            return r += d;
        }
        friend Iter operator+(difference_type d, const Iter& it) { return it + d; }
        Iter operator-(difference_type d) const
        {
            Iter r = *this;
            return r -= d;
        }
        difference_type operator-(const Iter& other) const
        {
            return static_cast<difference_type>(m_i) - static_cast<difference_type>(other.m_i);
        }
        V& operator[](difference_type d) const { return *(*this + d); }
        // Equality and ordering look only at the index, so they compare iterators of the same
        // vector.
        bool operator==(const Iter& other) const { return m_i == other.m_i; }
        auto operator<=>(const Iter& other) const { return m_i <=> other.m_i; }

      private:
        Owner* m_owner = nullptr;
        std::size_t m_i = 0;
    };
    using iterator = Iter<T, BlockVector>;
    using const_iterator = Iter<const T, const BlockVector>;

    iterator begin() { return {this, 0}; }
    iterator end() { return {this, m_size}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, m_size}; }

  private:
    std::vector<std::unique_ptr<T[]>> m_blocks;
    std::size_t m_size = 0;
};

} // namespace crdt
