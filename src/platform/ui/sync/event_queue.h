#pragma once
// What the network side tells the UI thread: sessions opening and closing, and the sync
// messages peers sent. Bounded both in items and in bytes: a peer's reader that finds it full
// waits (on the network side, never on the UI thread) and reads no further, so flow control
// holds the peer back instead of this process buffering without end. Nothing is dropped: a lost
// sync message would stall that peer's session.

#include "platform/p2p/endpoint_id.h"
#include "platform/ui/sync/outbox.h"
#include "platform/util/result.h"
#include "platform/util/sha256.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace ruvo_ui::sync {

struct SessionOpened {
    p2p::EndpointId peer;
    std::uint64_t session = 0;
    std::shared_ptr<Outbox> outbox;
    // What the member store remembers from the last session, for the first one after a start.
    std::vector<util::Sha256> shared_heads;
};
struct SessionClosed {
    p2p::EndpointId peer;
    std::uint64_t session = 0;
};
struct SyncArrived {
    p2p::EndpointId peer;
    std::uint64_t session = 0;
    std::vector<std::uint8_t> message;
};
struct JoinFinished {
    util::Result<p2p::EndpointId> inviter;
};

using NetEvent = std::variant<SessionOpened, SessionClosed, SyncArrived, JoinFinished>;

class EventQueue {
  public:
    static constexpr std::size_t max_items = 1024;
    static constexpr std::size_t max_bytes = 64u << 20;

    // False when full; an event always fits into an empty queue, whatever its size. Only sync
    // messages count against the limits: the other events are few (two per connection) and
    // must not be lost.
    bool try_push(NetEvent& event)
    {
        std::size_t size = bytes_of(event);
        bool limited = std::holds_alternative<SyncArrived>(event);
        std::lock_guard lock(m_mutex);
        if (limited && !m_items.empty() &&
            (m_items.size() >= max_items || m_bytes + size > max_bytes))
            return false;
        m_bytes += size;
        m_items.push_back(std::move(event));
        return true;
    }
    std::optional<NetEvent> try_pop()
    {
        std::lock_guard lock(m_mutex);
        if (m_items.empty())
            return std::nullopt;
        auto event = std::move(m_items.front());
        m_items.pop_front();
        m_bytes -= bytes_of(event);
        return event;
    }
    bool empty() const
    {
        std::lock_guard lock(m_mutex);
        return m_items.empty();
    }

  private:
    static std::size_t bytes_of(const NetEvent& event)
    {
        const auto* sync = std::get_if<SyncArrived>(&event);
        return sync ? sync->message.size() : 0;
    }

    mutable std::mutex m_mutex;
    std::deque<NetEvent> m_items;
    std::size_t m_bytes = 0;
};

} // namespace ruvo_ui::sync
