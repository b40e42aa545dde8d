#pragma once
// How the conversation writes times: the day label above the oldest message and the time of
// day beside an author. Pure functions of whole seconds since the Unix epoch; any thread.

#include <cstdint>
#include <string>

namespace chat::ui {

// The fixed instant day labels are measured against (26 June 2026 12:40:00 UTC), so a label
// never depends on the machine's clock.
inline constexpr std::int64_t day_label_reference = 1782477600;

// "Today", "Yesterday" or "{} days ago" with the signed difference of UTC day numbers between
// the reference instant and `oldest_ts` (a message from the future gives "-1 days ago").
std::string day_label(std::int64_t oldest_ts);

// "HH:MM" of the UTC time of day.
std::string clock_time(std::int64_t ts);

} // namespace chat::ui
