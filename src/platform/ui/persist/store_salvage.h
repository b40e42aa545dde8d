#pragma once
// Taking what still reads out of a damaged store database.
//
// SQLite finds damage only where it reads, so a damaged page costs the rows on it, not the
// file: the salvage reads each table row by row, steps past the rows it cannot reach by looking
// up the keys after them one at a time, and copies every row that reads into a fresh database.
// The damaged file itself is kept aside, untouched, for whoever wants to look at it.
//
// Threads: any; the caller owns both databases.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/persist/store_database.h"

namespace ruvo_ui::persist {

struct SalvageReport {
    std::filesystem::path aside; // where the damaged database was kept
    std::string reason;          // how the damage showed
    bool snapshot_recovered = false;
    bool snapshot_lost = false; // there was one, and it did not read or load
    std::uint64_t changes_recovered = 0;
    std::uint64_t changes_lost = 0;   // log rows known to have existed that did not read
    std::uint64_t rows_recovered = 0; // of the other tables: settings, set-aside rows, any other
    std::vector<std::string> damaged_tables; // tables some rows of which did not read
};

// Moves the database at `path` and its journal files to `<path>.damaged-<time>`.
util::Result<std::filesystem::path> move_aside(const std::filesystem::path& path);

// Copies every row of the database at `damaged` that still reads into `fresh`, a store
// database just created, in one transaction. The snapshot is copied only if it loads as a
// document. An error means nothing could be written to `fresh`.
Attempt<SalvageReport> salvage_rows(const std::filesystem::path& damaged, const Database& fresh);

// Rebuilds the store database at `path`, found damaged for `reason`, from what still reads in
// it: the rows go into a new file, `fill` may add to it, and only once all of that is written is
// the damaged file moved aside and the new one put in its place. On failure (no room for the new
// file, say) the damaged file stays where it is and nothing is lost.
Attempt<SalvageReport> rebuild_damaged(const std::filesystem::path& path, std::string reason,
                                       const std::function<Attempt<void>(const Database&)>& fill = {});

} // namespace ruvo_ui::persist
