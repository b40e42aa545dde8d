#pragma once
// The image cache's loader for attachment previews: a content URI to the encoded bytes of its
// picture. Called by the cache on its worker thread; reads only the content store.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace chat::attachments {

// "ruvo-demo://call-grid" and "ruvo-demo://shared-shot": the built-in pictures. "ruvo-blob://"
// and a content identifier: the stored bytes, when the store has them and they are not empty.
// Anything else (another demo reference included): nothing.
std::optional<std::vector<std::uint8_t>> load_preview(std::string_view uri);

} // namespace chat::attachments
