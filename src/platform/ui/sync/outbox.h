#pragma once
// The sync messages the UI thread has made for one session, waiting for that session's writer
// on the network side. Small and bounded: the UI thread makes the next message for a peer only
// when there is room, and what it would have said is not lost meanwhile, since a message is
// made from the document and the sync state when it is due, not queued per change.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ruvo_ui::sync {

class Outbox {
  public:
    static constexpr std::size_t capacity = 16;

    // UI thread. False when full or when the session has ended.
    bool push(std::vector<std::uint8_t> message)
    {
        std::function<void()> waker;
        {
            std::lock_guard lock(m_mutex);
            if (m_ended || m_items.size() >= capacity)
                return false;
            m_items.push_back(std::move(message));
            waker = m_waker;
        }
        if (waker)
            waker();
        return true;
    }
    bool has_room() const
    {
        std::lock_guard lock(m_mutex);
        return !m_ended && m_items.size() < capacity;
    }
    bool empty() const
    {
        std::lock_guard lock(m_mutex);
        return m_items.empty();
    }
    // UI thread: the peer said something we cannot accept; the writer tells it why and closes
    // the connection.
    void request_close(std::string reason)
    {
        std::function<void()> waker;
        {
            std::lock_guard lock(m_mutex);
            m_close_requested = true;
            m_close_reason = std::move(reason);
            waker = m_waker;
        }
        if (waker)
            waker();
    }

    // Network side. `was_full` tells the writer to wake the UI thread, which may hold a message
    // back for room.
    std::optional<std::vector<std::uint8_t>> pop(bool& was_full)
    {
        std::lock_guard lock(m_mutex);
        if (m_items.empty())
            return std::nullopt;
        was_full = m_items.size() >= capacity;
        auto item = std::move(m_items.front());
        m_items.pop_front();
        return item;
    }
    bool close_requested() const
    {
        std::lock_guard lock(m_mutex);
        return m_close_requested;
    }
    std::string close_reason() const
    {
        std::lock_guard lock(m_mutex);
        return m_close_reason;
    }
    void set_waker(std::function<void()> waker)
    {
        std::lock_guard lock(m_mutex);
        m_waker = std::move(waker);
    }
    void end()
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_items.clear();
        m_waker = nullptr;
    }

  private:
    mutable std::mutex m_mutex;
    std::deque<std::vector<std::uint8_t>> m_items;
    std::function<void()> m_waker;
    bool m_close_requested = false;
    std::string m_close_reason;
    bool m_ended = false;
};

} // namespace ruvo_ui::sync
