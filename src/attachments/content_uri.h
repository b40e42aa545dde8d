#pragma once
// How an attachment's `blob` names its bytes: a content-store identifier (64 hexadecimal
// digits) or one of the built-in demo pictures; and the URI under which the image cache asks
// for them. Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace chat::attachments {

inline constexpr std::string_view demo_scheme = "ruvo-demo://";
inline constexpr std::string_view blob_scheme = "ruvo-blob://";
inline constexpr std::string_view demo_call_grid = "ruvo-demo://call-grid";
inline constexpr std::string_view demo_shared_shot = "ruvo-demo://shared-shot";

// Exactly 64 hexadecimal digits, either case.
bool is_content_id(std::string_view blob);

// One of the two built-in demo pictures.
bool is_demo_picture(std::string_view blob);

// The `blob` itself when it is a "ruvo-demo://" reference, else "ruvo-blob://" + `blob`.
std::string content_uri(std::string_view blob);

// The content URI of a `blob` that can have a picture (a content identifier or a demo
// picture); nothing for anything else, which would only be asked for in vain.
std::optional<std::string> preview_uri(std::string_view blob);

// The content-store identifier a "ruvo-blob://" URI names, in lower case as the store writes
// it; nothing when the URI names none.
std::optional<std::string> blob_id_of(std::string_view uri);

} // namespace chat::attachments
