/*
 * Keeps the entries of one slot in an inline Entry while it holds at most one, and in a heap array
 * once a second is added. data() picks whichever is live, so every accessor works the same on
 * both. Capacity only grows: reserve doubles it, or takes the size asked for if that is larger,
 * and copies the live entries over, while erase and clear keep the array. insert puts an entry
 * wherever the caller says, so keeping entries ascending by op id is up to the caller.
 */
#pragma once
// The values of one map key or list element: a multi-value register, ascending by op id so that
// the winner is last. Nearly every slot holds one value, so one is kept inline and only
// concurrent values spill to the heap: a document of many small maps allocates half as often.

#include "platform/crdt/ids.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>

namespace crdt {

struct Entry {
    OpId id;
    std::uint32_t op = 0;        // index in the change log's operations
    std::int64_t increments = 0; // counters: the sum of applied increments
};

class Slot {
  public:
    Slot() = default;
    Slot(std::initializer_list<Entry> init)
    {
        for (const Entry& e : init)
            push_back(e);
    }
    // m_capacity starts at 1, so assign allocates only when `other` holds two or more entries.
    Slot(const Slot& other) { assign(other); }
    Slot(Slot&& other) noexcept { take(other); }
    Slot& operator=(const Slot& other)
    {
        if (this != &other) {
            // m_size is cleared first so that reserve copies none of the old entries. A heap array
            // that is already large enough is reused.
            m_size = 0;
            assign(other);
        }
        return *this;
    }
    Slot& operator=(Slot&& other) noexcept
    {
        if (this != &other) {
            // The heap is dropped and capacity reset to the inline one before take, which either
            // adopts other's array or copies its inline entry.
            m_heap.reset();
            m_capacity = 1;
            take(other);
        }
        return *this;
    }
    ~Slot() = default;

    Entry* begin() { return data(); }
    Entry* end() { return data() + m_size; }
    const Entry* begin() const { return data(); }
    const Entry* end() const { return data() + m_size; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    Entry& operator[](std::size_t i) { return data()[i]; }
    const Entry& operator[](std::size_t i) const { return data()[i]; }
    Entry& front() { return data()[0]; }
    const Entry& front() const { return data()[0]; }
    Entry& back() { return data()[m_size - 1]; }
    const Entry& back() const { return data()[m_size - 1]; }

    void push_back(const Entry& e) { insert(end(), e); }
    Entry* insert(Entry* pos, const Entry& e)
    {
        auto index = static_cast<std::size_t>(pos - begin());
        reserve(m_size + 1);
        Entry* d = data();
        // Shifts the entries from index up by one; reserve has already made room for m_size + 1.
        std::move_backward(d + index, d + m_size, d + m_size + 1);
        d[index] = e;
        ++m_size;
        return d + index;
    }
    Entry* erase(Entry* first, Entry* last)
    {
        // Moves the entries after `last` down over the erased range; capacity and any heap array
        // stay.
        std::move(last, end(), first);
        m_size -= static_cast<std::uint32_t>(last - first);
        return first;
    }
    template <typename Pred> void erase_if(Pred&& pred)
    {
        erase(std::remove_if(begin(), end(), pred), end());
    }
    void clear() { m_size = 0; }

  private:
    Entry* data() { return m_heap ? m_heap.get() : &m_inline; }
    const Entry* data() const { return m_heap ? m_heap.get() : &m_inline; }

    void reserve(std::size_t n)
    {
        if (n <= m_capacity)
            return;
        // Example: a slot of capacity 2 asked for 3 grows to 4; one of capacity 1 asked for 5
        // grows to 5.
        auto capacity =
            static_cast<std::uint32_t>(std::max<std::size_t>(n, std::size_t{m_capacity} * 2));
        auto grown = std::make_unique<Entry[]>(capacity);
        std::copy(begin(), end(), grown.get());
        m_heap = std::move(grown);
        m_capacity = capacity;
    }
    void assign(const Slot& other)
    {
        reserve(other.m_size);
        std::copy(other.begin(), other.end(), data());
        m_size = other.m_size;
    }
    void take(Slot& other)
    {
        m_size = other.m_size;
        if (other.m_heap) {
            m_heap = std::move(other.m_heap);
            m_capacity = other.m_capacity;
        } else {
            m_inline = other.m_inline;
        }
        // Leaves `other` empty on its inline entry, and still usable.
        other.m_size = 0;
        other.m_capacity = 1;
    }

    Entry m_inline;
    std::unique_ptr<Entry[]> m_heap;
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = 1;
};

} // namespace crdt
