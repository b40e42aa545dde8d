/*
 * Helpers shared by the action builders: classifying Unicode white space, trimming text one UTF-8
 * scalar at a time, making prefixed random identifiers, and turning clock readings into epoch
 * seconds with a fallback for times before the epoch.
 */
#include "actions/text_rules.h"

#include "actions/utf8_scan.h"
#include "platform/util/random.h"

namespace chat::actions {

bool is_white_space(char32_t c)
{
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        // Besides the code points listed, the range U+2000 to U+200A counts as white space.
        return c >= 0x2000 && c <= 0x200A;
    }
}

// Each side stops at the first invalid byte, so " \xff " trims to "\xff".
std::string_view trim(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto decoded = utf8_scan::decode_at(text, begin);
        if (!decoded.valid || !is_white_space(decoded.value))
            break;
        begin += decoded.bytes;
    }
    std::size_t end = text.size();
    while (end > begin) {
        auto decoded = utf8_scan::decode_before(text, end);
        if (!decoded.valid || !is_white_space(decoded.value))
            break;
        end -= decoded.bytes;
    }
    return text.substr(begin, end - begin);
}

std::string new_id(std::string_view prefix)
{
    return std::string(prefix) + ::util::uuid_v4_hex();
}

std::int64_t unix_seconds(std::chrono::system_clock::time_point when, std::int64_t fallback)
{
    const auto since = when.time_since_epoch();
    // The pre-epoch check comes before the cast. For non-negative durations, duration_cast's
    // truncation floors, so 1.9 s gives 1.
    if (since.count() < 0)
        return fallback;
    return std::chrono::duration_cast<std::chrono::seconds>(since).count();
}

std::int64_t unix_now(std::int64_t fallback)
{
    return unix_seconds(std::chrono::system_clock::now(), fallback);
}

} // namespace chat::actions
