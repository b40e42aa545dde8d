/*
 * Classifies attachment blob strings and maps them to and from cache URIs. `content_uri` adds the
 * blob scheme unless the demo scheme is already there, `preview_uri` allows only content
 * identifiers and demo pictures, and `blob_id_of` strips the blob prefix, checks for 64 hex digits
 * and lower-cases the result.
 */
#include "attachments/content_uri.h"

#include <algorithm>

namespace chat::attachments {

namespace {

bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

bool is_content_id(std::string_view blob)
{
    return blob.size() == 64 && std::ranges::all_of(blob, is_hex_digit);
}

bool is_demo_picture(std::string_view blob)
{
    return blob == demo_call_grid || blob == demo_shared_shot;
}

std::string content_uri(std::string_view blob)
{
    if (blob.starts_with(demo_scheme))
        return std::string(blob);
    return std::string(blob_scheme) + std::string(blob);
}

std::optional<std::string> preview_uri(std::string_view blob)
{
    if (!is_content_id(blob) && !is_demo_picture(blob))
        return std::nullopt;
    return content_uri(blob);
}

std::optional<std::string> blob_id_of(std::string_view uri)
{
    if (!uri.starts_with(blob_scheme))
        return std::nullopt;
    std::string id(uri.substr(blob_scheme.size()));
    if (!is_content_id(id))
        return std::nullopt;
    // Lower-casing lets a URI written with upper-case digits name the same identifier the store
    // writes.
    std::ranges::transform(id, id.begin(), [](char c) {
        return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return id;
}

} // namespace chat::attachments
