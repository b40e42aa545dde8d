// Feeds arbitrary bytes to a replica as a peer's sync message. Whatever is accepted, the replica
// must still answer, and a replica fed its changes must agree with it.

#include "platform/crdt/sync.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    crdt::ActorId actor{};
    actor.fill(7);
    crdt::Document doc(actor);
    (void)doc.put(crdt::root, "k", std::int64_t{1});
    doc.commit();
    crdt::SyncState state;
    (void)crdt::generate_sync_message(doc, state);
    (void)crdt::receive_sync_message(doc, state, std::span(data, size));
    (void)crdt::generate_sync_message(doc, state);
    (void)doc.put(crdt::root, "after", true);
    (void)crdt::generate_sync_message(doc, state);

    crdt::Document replica;
    if (!replica.apply_changes(doc.get_changes()) ||
        replica.canonical_dump() != doc.canonical_dump() || replica.get_heads() != doc.get_heads())
        std::abort();
    return 0;
}
