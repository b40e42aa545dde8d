#pragma once
// Decoding one UTF-8 scalar value at a time from text of any origin. Internal to the action
// builders. Pure; any thread.

#include <cstddef>
#include <string_view>

namespace chat::actions::utf8_scan {

struct Decoded {
    char32_t value = 0;    // U+FFFD for a byte that starts no valid sequence
    std::size_t bytes = 1; // at least 1, so a scan always advances
    bool valid = false;
};

// The scalar value starting at `offset` (< text.size()). Overlong forms, surrogates, values
// past U+10FFFF and cut sequences are invalid and take one byte.
Decoded decode_at(std::string_view text, std::size_t offset);

// The scalar value that ends right before `offset` (> 0), by the same rules.
Decoded decode_before(std::string_view text, std::size_t offset);

} // namespace chat::actions::utf8_scan
