#pragma once
// The recovery file: where changes that could not be written to the store go when the program
// closes, so that the next start can put them into the store. It sits beside the store as
// `<name>.recovery` and holds one section per closing that left something unsaved:
//
//   "RUVOREC1" | u8 kind (1 changes, 2 whole document) | u64 length | SHA-256 of the bytes | bytes
//
// Integers are little-endian. Each section is checked on its own, so a damaged one costs only
// itself.
//
// Threads: any.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/util/result.h"

namespace ruvo_ui::persist {

struct RecoverySection {
    enum class Kind : std::uint8_t { Changes = 1, Document = 2 };
    Kind kind = Kind::Changes;
    std::vector<std::uint8_t> bytes; // change bytes as the store logs them, or a saved document
};

struct RecoveryContents {
    std::vector<RecoverySection> sections;
    std::uint64_t damaged_sections = 0; // sections that did not check out, and were skipped
};

// Adds `sections` to the recovery file at `path`, creating it when missing; written to a new
// file and renamed over the old, so a crash leaves the old file or the new.
util::Result<void> append_recovery(const std::filesystem::path& path, std::span<const RecoverySection> sections);

// Reads the recovery file. Sections that do not check out are counted and skipped; reading
// stops at the first section whose framing is broken.
util::Result<RecoveryContents> read_recovery(const std::filesystem::path& path);

// Decodes the bytes of a recovery file (the part `read_recovery` does after reading it).
RecoveryContents decode_recovery(std::span<const std::uint8_t> bytes);

} // namespace ruvo_ui::persist
