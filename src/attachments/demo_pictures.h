#pragma once
// The two built-in pictures that demo and screenshot content shows without any stored file: a
// grid of call tiles (640 × 360) and a mock design screenshot (620 × 400), flat vector
// drawings encoded as PNG. Pure; any thread.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace chat::attachments {

inline constexpr int call_grid_width = 640;
inline constexpr int call_grid_height = 360;
inline constexpr int shared_shot_width = 620;
inline constexpr int shared_shot_height = 400;

// The PNG bytes of "ruvo-demo://call-grid" or "ruvo-demo://shared-shot"; nothing for any other
// reference.
std::optional<std::vector<std::uint8_t>> demo_picture_png(std::string_view reference);

} // namespace chat::attachments
