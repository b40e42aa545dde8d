#pragma once
// Checks that a decoded history applies: replayed in log order, every operation would find its
// object, of the right type, and the elements it names inside it. A saved document keeps both its
// history and its state; the state is rebuilt without replaying anything, but the history is
// replayed later (after a peer's change fails to apply) and handed to other replicas, so it must
// hold up on its own.

#include "platform/crdt/change_log.h"
#include "platform/crdt/loaded_ops.h"
#include "platform/util/result.h"

namespace crdt {

util::Result<void> check_history(const ChangeLog& log, const LoadedOps& ops);

} // namespace crdt
