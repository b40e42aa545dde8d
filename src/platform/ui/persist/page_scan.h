#pragma once
// Reading the records of a damaged SQLite database without SQLite. When the damage keeps SQLite
// from reaching rows (a damaged schema page, a damaged interior page), the rows themselves may
// still be whole on their leaf pages: this walks every page of the database as it stands (the
// file, with the pages its write-ahead log holds committed on top), parses each table leaf page
// on its own, follows overflow chains, and hands over every record it can decode.
//
// The input is untrusted: any bytes give records or nothing, never a crash, a hang, or an
// allocation beyond the input's size.
//
// Threads: any.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace ruvo_ui::persist {

struct RawBlob {
    std::vector<std::uint8_t> bytes;

    bool operator==(const RawBlob&) const = default;
};

using RawValue = std::variant<std::monostate, std::int64_t, double, std::string, RawBlob>;

struct RawRecord {
    std::int64_t rowid = 0;
    std::vector<RawValue> values;
};

struct ScanCounts {
    std::uint64_t pages = 0;       // pages in the database image
    std::uint64_t leaf_pages = 0;  // of them, table leaves
    std::uint64_t records = 0;     // records handed over
    std::uint64_t broken_cells = 0; // cells that did not decode
    std::uint64_t wal_pages = 0;   // pages taken from committed frames of the log
};

// `database` is the database file's content, `wal` its write-ahead log's (empty when none).
ScanCounts scan_records(std::span<const std::uint8_t> database, std::span<const std::uint8_t> wal,
                        const std::function<void(const RawRecord&)>& use);

} // namespace ruvo_ui::persist
