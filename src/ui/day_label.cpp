#include "ui/day_label.h"

#include <fmt/format.h>

namespace chat::ui {

static constexpr std::int64_t seconds_per_day = 86400;

// Floor division, so times before the epoch fall on the day they belong to.
static std::int64_t day_number(std::int64_t ts)
{
    std::int64_t day = ts / seconds_per_day;
    if (ts % seconds_per_day < 0)
        --day;
    return day;
}

std::string day_label(std::int64_t oldest_ts)
{
    std::int64_t difference = day_number(day_label_reference) - day_number(oldest_ts);
    if (difference == 0)
        return "Today";
    if (difference == 1)
        return "Yesterday";
    return fmt::format("{} days ago", difference);
}

std::string clock_time(std::int64_t ts)
{
    // The remainder, not ts − day·86400, which overflows at the far ends of the range.
    std::int64_t seconds_of_day = ts % seconds_per_day;
    if (seconds_of_day < 0)
        seconds_of_day += seconds_per_day;
    return fmt::format("{:02}:{:02}", seconds_of_day / 3600, seconds_of_day % 3600 / 60);
}

} // namespace chat::ui
