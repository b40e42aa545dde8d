#pragma once
// The saved-document format: every change of the log, stored column by column.
//
//   "RVCD" | version (1 byte) | compression (1 byte) | uleb body length | body | SHA-256
//
// The digest covers everything before it. The body (after decompression) holds the actor table,
// the map keys and then one run-length encoded column per field of the changes and their
// operations; ids are stored relative to the operation's own id, so typing runs compress to a
// few bytes. Hashes are not stored: they are recomputed from the changes when first needed.

#include <span>

#include "platform/crdt/change_log.h"
#include "platform/crdt/object_store.h"
#include "platform/util/result.h"

namespace crdt {

// `store` holds the state of exactly the committed changes of `log`.
Bytes encode_document(ChangeLog& log, const ObjectStore& store);

// Fills an empty log and a store holding only the root map from a saved document; checks the
// digest, the structure and causal consistency of the changes, and the structure of the state
// (see state_format.h). The state is not recomputed from the operations.
util::Result<void> decode_document(std::span<const std::uint8_t> bytes, ChangeLog& log, ObjectStore& store);

} // namespace crdt
