#pragma once
// The saved-document format.
//
//   "RVCD" | version (1 byte) | compression (1 byte) | uleb body length | body | SHA-256
//
// The digest covers everything before it. The body (format 4, after decompression):
//
//   actors | keys | uleb changes | uleb operations | per actor: uleb last seq, uleb max op
//   | uleb segment count, per segment: uleb changes, uleb operations, str columns
//   | str state | uleb head count, per head: uleb change index, hash[32], uleb max op
//
// A load reads everything but the segments (history_columns.h): the state (state_format.h) makes
// the document, the summary and the heads let it commit and take changes made on top of its heads.
// The segments are read when first needed (saved_history.h); until then a save copies them as
// they are and adds a segment for the changes made since. Formats 2 and 3 keep the history in one
// run of columns and name their values by operation (legacy_state_format.h); they are read whole.

#include <span>

#include "platform/crdt/change_log.h"
#include "platform/crdt/object_store.h"
#include "platform/util/result.h"

namespace crdt {

// `store` holds the state of exactly the committed changes of `log`.
Bytes encode_document(ChangeLog& log, const ObjectStore& store);

// Fills an empty log and a store holding only the root map from a saved document; checks the
// digest, the summary and the structure of the state, and for formats 2 and 3 the history. The
// state is not recomputed from the operations.
util::Result<void> decode_document(std::span<const std::uint8_t> bytes, ChangeLog& log, ObjectStore& store);

} // namespace crdt
