#pragma once
// Sharing one local file: read it, store its bytes in the content store, read them back and
// compare, and describe what was stored. Blocks on the file system and the store, so it runs
// on a thread of its own; it touches no interface state.

#include "actions/message_parts.h"
#include "platform/util/result.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace chat::attachments {

// The largest file that can be shared (32 MiB).
inline constexpr std::uint64_t max_shared_file_bytes = 33'554'432;

struct ImportedFile {
    std::string name; // as a message may carry it
    std::string blob; // the content store's identifier
    std::uint64_t size = 0;
    std::uint32_t width = 0; // from sniffing the bytes; 0 when they are not a known image
    std::uint32_t height = 0;
    bool video = false; // by the name's extension

    bool operator==(const ImportedFile&) const = default;
};

// The error's message is the reason shown to the user: "file is unavailable", "file is not
// shareable or exceeds 32 MiB", "could not read file", "file is empty", "file exceeds 32 MiB",
// "shared content store refused the attachment" or "shared byte verification failed". Bytes
// stored before a later failure stay in the store.
util::Result<ImportedFile> import_file(const std::filesystem::path& path);

// The attachment a shared file becomes: a video (by extension) without dimensions, an image
// when its dimensions are known and within what a message may carry, else a file.
actions::Attachment attachment_for(const ImportedFile& file);

} // namespace chat::attachments
