#pragma once
// What one replica knows about one peer during sync. One SyncState per (document, peer); it
// belongs to the document's thread.
//
// Only `shared_heads` is worth keeping across connections; the rest describes one session and
// `reset_session` forgets it when the transport reconnects (a message may have been lost).

#include "platform/crdt/document.h"
#include "platform/crdt/sync_message.h"

#include <optional>
#include <set>
#include <vector>

namespace crdt {

struct SyncState {
    // Heads both sides are known to have: our summaries start there.
    std::vector<ChangeHash> shared_heads;
    // Our heads as we last told them; nothing before the first message of the session.
    std::optional<std::vector<ChangeHash>> last_sent_heads;
    // What the peer last told us; nothing before its first message.
    std::optional<std::vector<ChangeHash>> their_heads;
    std::optional<std::vector<ChangeHash>> their_need;
    std::optional<std::vector<SyncHave>> their_have;
    // Changes sent this session, never sent twice.
    std::set<ChangeHash> sent_hashes;
    // A message of ours is unanswered: say nothing new until the peer replies.
    bool in_flight = false;

    void reset_session()
    {
        last_sent_heads.reset();
        their_heads.reset();
        their_need.reset();
        their_have.reset();
        sent_hashes.clear();
        in_flight = false;
    }
};

} // namespace crdt
