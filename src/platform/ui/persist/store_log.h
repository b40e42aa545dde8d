#pragma once
// The store's change log as the store reads it: the snapshot and the rows after it, loaded
// whole or not at all, rows that do not load set aside, and the log folded into a new snapshot.
//
// Threads: the caller owns the database.

#include <cstdint>

#include "platform/crdt/document.h"
#include "platform/ui/persist/store_database.h"

namespace ruvo_ui::persist {

struct LoadedLog {
    crdt::Document document;
    std::uint64_t log_length = 0;     // rows left in the log
    std::uint64_t set_aside = 0;      // rows that did not load, moved to the quarantine table
    std::uint64_t logged_changes = 0; // rows read
    double read_ms = 0;               // reading the snapshot and the rows out of the database
    double load_ms = 0;               // decoding the snapshot
    double replay_ms = 0;             // applying the rows
};

// The snapshot and every logged row that loads. A row is checked (checksum, framing) before it
// is applied; one that fails halfway makes the replay start again from the snapshot without it,
// so nothing of a set-aside row stays in the document. Rows that do not load go to the
// quarantine table (a failure to move them is logged and leaves them where they are).
Attempt<LoadedLog> load_document(const Database& db);

// Folds the log into the snapshot, reading both from disk into a document of its own. Only the
// rows it read are dropped, so a row appended meanwhile by another connection stays; so does a
// row holding changes that still wait for their dependencies, which a snapshot cannot hold.
Attempt<void> compact_on_disk(const Database& db);

} // namespace ruvo_ui::persist
