/*
 * Turns paths and raw names into UTF-8 text fit for a message, and classifies names by extension.
 * `file_name_text` and `shareable_name` both go through the UI sanitizer. `shareable_name` then
 * swaps tabs for `replacement` and cuts long names at a character boundary, keeping an extension
 * of up to 16 bytes. Both kind checks share one case-insensitive lookup over fixed lists.
 */
#include "attachments/file_names.h"

#include "platform/ui/utf8.h"

#include <algorithm>
#include <array>

namespace chat::attachments {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

constexpr std::array<std::string_view, 6> image_extensions = {"png",  "jpg", "jpeg",
                                                              "webp", "gif", "bmp"};
constexpr std::array<std::string_view, 7> video_extensions = {"mp4", "webm", "mov", "mkv",
                                                              "m4v", "avi",  "ogv"};

// An extension this long is kept when a name is shortened; longer ones are cut with the rest.
constexpr std::size_t kept_extension_bytes = 16;

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    // Only A–Z are folded, so an extension containing non-ASCII letters never matches.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

template <std::size_t N>
bool extension_in(std::string_view name, const std::array<std::string_view, N>& list)
{
    auto extension = file_extension(name);
    // A name ending in "." has an empty extension, so it matches no list.
    if (extension.empty())
        return false;
    return std::ranges::any_of(
        list, [&](std::string_view e) { return equals_ignoring_ascii_case(e, extension); });
}

} // namespace

std::string file_name_text(const std::filesystem::path& path)
{
    auto name = path.filename().native();
    // A path ending in a separator has an empty filename, hence the fallback.
    if (name.empty())
        return "file";
    return ruvo_ui::utf8::sanitize(name, false);
}

std::string shareable_name(std::string_view name)
{
    // sanitize leaves valid UTF-8 with tab as the only control character; line breaks became
    // spaces, which a name may keep.
    std::string clean;
    for (char c : ruvo_ui::utf8::sanitize(name, false)) {
        if (c == '\t')
            clean += replacement;
        else
            clean += c;
    }
    if (clean.empty())
        return "file";
    if (clean.size() <= max_shared_name_bytes)
        return clean;
    std::string_view extension = file_extension(clean);
    std::string_view suffix;
    // The suffix includes the dot. An extension over 16 bytes gets no suffix and is cut along with
    // the rest.
    if (!extension.empty() && extension.size() <= kept_extension_bytes)
        suffix = std::string_view(clean).substr(clean.size() - extension.size() - 1);
    // For example, 148 two-byte characters plus ".png" make 300 bytes. The suffix takes 4, so the
    // cut lands on a character boundary at or below 251 and ".png" is appended back.
    std::size_t cut = ruvo_ui::utf8::floor_boundary(clean, max_shared_name_bytes - suffix.size());
    return clean.substr(0, cut) + std::string(suffix);
}

std::string_view file_extension(std::string_view name)
{
    // `rfind` takes the last dot, so "a.tar.gz" yields "gz".
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    return name.substr(dot + 1);
}

bool has_image_extension(std::string_view name)
{
    return extension_in(name, image_extensions);
}

bool has_video_extension(std::string_view name)
{
    return extension_in(name, video_extensions);
}

} // namespace chat::attachments
