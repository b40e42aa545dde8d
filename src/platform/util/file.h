#pragma once
// Whole-file reads and crash-safe writes.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/util/result.h"

namespace util {

// Reads the whole file; refuses files larger than `max_bytes`.
Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path,
                                            std::uint64_t max_bytes = UINT64_MAX);

// Writes `bytes` to a temporary file beside `path`, flushes it to disk and renames it over
// `path`, so readers see either the old content or the new, never a mixture. The file is
// readable and writable by its owner only: everything the program writes is the user's own.
Result<void> write_file_atomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Creates `path` and any missing parents, each new folder open to its owner only (0700).
// Folders that exist already keep their permissions.
Result<void> create_private_directories(const std::filesystem::path& path);

// As create_private_directories, and closes `path` itself to everyone but its owner when it
// existed already with wider permissions: for folders that belong to the program alone.
Result<void> ensure_private_directory(const std::filesystem::path& path);

} // namespace util
