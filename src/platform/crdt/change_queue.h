#pragma once
// Changes that arrived before their dependencies or before their actor's earlier changes, kept
// until those arrive.
//
// Each waiting change is filed under what it still misses (a dependency's hash, or its actor's
// previous sequence number), so applying one change looks only at the changes that waited for
// it: a large batch delivered in reverse order costs linear time, not a rescan per change.

#include "platform/crdt/change_log.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace crdt {

struct QueuedChange {
    Bytes body;
    ChangeHash hash;
    ChangeHeader header;
};

class ChangeQueue {
  public:
    std::size_t size() const { return m_changes.size(); }
    bool contains(const ChangeHash& hash) const { return m_changes.contains(hash); }
    const QueuedChange* find(const ChangeHash& hash) const;
    // Calls `visit` with every waiting change, in no particular order.
    template <typename Visit> void for_each(Visit&& visit) const
    {
        for (const auto& entry : m_changes)
            visit(entry.second);
    }

    // Keeps `change` until `missing_dep` (when given) or else its actor's previous change arrives.
    void wait(QueuedChange change, const std::optional<ChangeHash>& missing_dep);
    // Files a waiting change again under what it misses now.
    void wait_again(const ChangeHash& hash, const std::optional<ChangeHash>& missing_dep);
    // The waiting changes filed under `applied` or under (actor, seq): the ones to look at again
    // once that change has been applied. They stay in the queue until taken.
    std::vector<ChangeHash> take_waiters(const ChangeHash& applied, const ActorId& actor,
                                         std::uint64_t seq);
    QueuedChange take(const ChangeHash& hash);

  private:
    std::unordered_map<ChangeHash, QueuedChange, ChangeHashHasher> m_changes;
    std::unordered_multimap<ChangeHash, ChangeHash, ChangeHashHasher> m_by_dep;
    std::map<std::pair<ActorId, std::uint64_t>, std::vector<ChangeHash>>
        m_by_seq; // (actor, seq - 1)
};

} // namespace crdt
