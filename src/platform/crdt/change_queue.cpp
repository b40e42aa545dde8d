/*
 * Changes that cannot be applied yet are kept in m_changes, keyed by hash, and each is also filed
 * in one of two indexes: m_by_dep under a missing dependency, or m_by_seq under its actor's
 * previous sequence number. A caller files a change with wait. After applying a change, the caller
 * asks take_waiters which hashes to look at again, then either takes each one or files it again
 * with wait_again. take_waiters erases the index entries it reads and skips any that point at
 * changes already taken.
 */
#include "platform/crdt/change_queue.h"

namespace crdt {

const QueuedChange* ChangeQueue::find(const ChangeHash& hash) const
{
    auto it = m_changes.find(hash);
    return it == m_changes.end() ? nullptr : &it->second;
}

void ChangeQueue::wait(QueuedChange change, const std::optional<ChangeHash>& missing_dep)
{
    ChangeHash hash = change.hash;
    m_changes.emplace(hash, std::move(change));
    wait_again(hash, missing_dep);
}

void ChangeQueue::wait_again(const ChangeHash& hash, const std::optional<ChangeHash>& missing_dep)
{
    // at() throws unless the hash is still waiting. A change with seq 5 is filed under (actor, 4)
    // and comes back when take_waiters is called with that actor and seq 4.
    const QueuedChange& q = m_changes.at(hash);
    if (missing_dep)
        m_by_dep.emplace(*missing_dep, hash);
    else
        m_by_seq[{q.header.actor, q.header.seq - 1}].push_back(hash);
}

std::vector<ChangeHash> ChangeQueue::take_waiters(const ChangeHash& applied, const ActorId& actor,
                                                  std::uint64_t seq)
{
    std::vector<ChangeHash> out;
    auto [begin, end] = m_by_dep.equal_range(applied);
    for (auto it = begin; it != end; ++it)
        if (m_changes.contains(it->second))
            out.push_back(it->second);
    m_by_dep.erase(begin, end);
    if (auto it = m_by_seq.find({actor, seq}); it != m_by_seq.end()) {
        for (const auto& h : it->second)
            if (m_changes.contains(h))
                out.push_back(h);
        m_by_seq.erase(it);
    }
    return out;
}

QueuedChange ChangeQueue::take(const ChangeHash& hash)
{
    auto it = m_changes.find(hash);
    // The hash must be waiting, because the iterator is dereferenced without a check.
    QueuedChange out = std::move(it->second);
    m_changes.erase(it);
    return out;
}

} // namespace crdt
