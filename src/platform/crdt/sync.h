#pragma once
// The sync protocol: two replicas exchange messages until each has every change of the other.
//
// Each side calls `generate_sync_message` and sends what it returns; on a message from the peer
// it calls `receive_sync_message` and then `generate_sync_message` again. Nothing to send means
// the side has nothing new to say (in sync, or waiting for the peer's reply). A message carries
// the sender's heads, the hashes it knows it lacks, a Bloom filter of the changes it has since
// the heads both sides last shared, and the changes it believes the peer lacks. A change the
// filter wrongly claims for the peer reaches it one round later: the peer sees a dependency
// or head it lacks and asks for it by hash.
//
// The transport must deliver a session's messages in order; after a reconnect call
// `SyncState::reset_session` on both sides. Relaying between three or more peers needs nothing
// more: each pair runs its own SyncState over the same document.

#include "platform/crdt/document.h"
#include "platform/crdt/sync_state.h"
#include "platform/util/result.h"

#include <cstdint>
#include <optional>
#include <span>

namespace crdt {

// The changes of one message stop after this many bytes (at least one change is always sent);
// the rest follow in the next rounds.
inline constexpr std::size_t sync_change_budget = 8u << 20;

// Commits the open transaction first.
std::optional<Bytes> generate_sync_message(Document& doc, SyncState& state);
// Applies the peer's changes and records what it said. A malformed message changes neither the
// document nor the state; on a change that fails to apply, the changes before it stay applied and
// the state is left as it was.
util::Result<void> receive_sync_message(Document& doc, SyncState& state,
                                        std::span<const std::uint8_t> bytes);

} // namespace crdt
