#pragma once
// What a file's name says: the text shown and shared for it, and its kind by extension. Pure
// functions; any thread.

#include <filesystem>
#include <string>
#include <string_view>

namespace chat::attachments {

// The most bytes an attachment's name may take in a message.
inline constexpr std::size_t max_shared_name_bytes = 255;

// The path's final component as UTF-8, each invalid sequence replaced by U+FFFD; "file" when
// the path has none ("/", or a path ending in "/").
std::string file_name_text(const std::filesystem::path& path);

// `name` as a message may carry it: control characters (tab and line breaks included) become
// U+FFFD, and a name longer than 255 bytes is cut at a character boundary, keeping a short
// extension. Valid UTF-8 in, valid UTF-8 out; an empty name becomes "file".
std::string shareable_name(std::string_view name);

// The text after the last "." of the name; empty when the name has no "." (for ".profile" it
// is "profile").
std::string_view file_extension(std::string_view name);

// By extension, ignoring ASCII case: png, jpg, jpeg, webp, gif, bmp.
bool has_image_extension(std::string_view name);
// By extension, ignoring ASCII case: mp4, webm, mov, mkv, m4v, avi, ogv.
bool has_video_extension(std::string_view name);

} // namespace chat::attachments
