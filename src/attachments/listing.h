#pragma once
// What the attachment picker offers: the files of the attachment directory and of its direct
// subdirectories. The walk blocks on the file system, so it runs on a thread of its own; it
// touches no interface state.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace chat::attachments {

struct PickerEntry {
    std::filesystem::path path;
    std::string name;       // the file name as UTF-8 (invalid bytes replaced)
    std::uint64_t size = 0; // 0 when the file's metadata cannot be read
    bool video = false;     // by extension

    bool operator==(const PickerEntry&) const = default;
};

// The walk stops after this many entries; the picker keeps the first of them by name.
inline constexpr std::size_t listing_read_limit = 200;
inline constexpr std::size_t listing_kept_entries = 60;

// Every entry that is not a directory (symbolic links are not followed to decide) in `dir`
// and in its direct subdirectories, deeper ones not entered, until 200 are found; sorted by
// lower-cased name (stable) and cut to 60. Entries and directories that cannot be read are
// skipped; a directory that cannot be opened contributes nothing. Never fails.
std::vector<PickerEntry> list_attach_dir(const std::filesystem::path& dir);

// Whether the entry is an image by its extension (the picker shows those with a picture).
bool is_image_entry(const PickerEntry& entry);

// The URI of an image entry's picture in the image cache, when it can have one (its path is a
// content reference, as the demo files' are); nothing for other entries.
std::optional<std::string> entry_preview_uri(const PickerEntry& entry);

} // namespace chat::attachments
