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
    // The hashes we last asked for.
    std::vector<ChangeHash> last_sent_need;
    // What the peer last told us; nothing before its first message.
    std::optional<std::vector<ChangeHash>> their_heads;
    std::optional<std::vector<ChangeHash>> their_need;
    std::optional<std::vector<SyncHave>> their_have;
    // Changes sent this session, never sent twice.
    std::set<ChangeHash> sent_hashes;
    // Changes this session does not send: larger than max_change_bytes, or depending on one
    // that is. The peer keeps asking for them; the answer stays no.
    std::set<ChangeHash> held_back;
    // A message of ours is unanswered: say nothing new until the peer replies.
    bool in_flight = false;
    // The peer's last message said exactly what its previous one said: it heard our answer and
    // has nothing new, so unless we do (heads, needs or changes), the exchange is over. Replicas
    // that cannot converge (a change held back, a history that cannot be read) would otherwise
    // answer each other for ever.
    bool peer_repeated = false;

    void reset_session()
    {
        last_sent_heads.reset();
        last_sent_need.clear();
        their_heads.reset();
        their_need.reset();
        their_have.reset();
        sent_hashes.clear();
        held_back.clear();
        in_flight = false;
        peer_repeated = false;
    }
};

} // namespace crdt
