#pragma once
// The small rules every action builder shares: trimming, fresh identifiers, time stamps.
// Pure functions (new_id reads the system's random generator, unix_now the wall clock); any
// thread.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace chat::actions {

// Prefixes of identifiers made at run time.
inline constexpr std::string_view channel_id_prefix = "c_";
inline constexpr std::string_view category_id_prefix = "cat_";
inline constexpr std::string_view message_id_prefix = "m_";

// Whether `c` has the Unicode White_Space property.
bool is_white_space(char32_t c);

// `text` without leading and trailing Unicode white space. Bytes that are not UTF-8 are kept.
std::string_view trim(std::string_view text);

// Nothing but white space (or nothing at all): such text is not sent or saved.
inline bool is_blank(std::string_view text)
{
    return trim(text).empty();
}

// `prefix` followed by the 32 lower-case hexadecimal digits of a random version-4 UUID.
std::string new_id(std::string_view prefix);

// Whole seconds since the Unix epoch at `when`, or `fallback` when `when` lies before the epoch.
std::int64_t unix_seconds(std::chrono::system_clock::time_point when, std::int64_t fallback);

// The wall clock in whole seconds, or `fallback` when it reads before the epoch.
std::int64_t unix_now(std::int64_t fallback);

// The fallback time of records built by the catalogue's actions.
inline constexpr std::int64_t catalogue_clock_fallback = 0;

} // namespace chat::actions
