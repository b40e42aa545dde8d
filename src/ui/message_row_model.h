#pragma once
// The measured rows of the message list, as plain values: one per top-level message of the
// current channel, with the thread summaries of the roots that have replies. UI thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace chat::ui {

// Messages of one author join a group while each is at most this far from the group's last.
inline constexpr std::int64_t group_window_seconds = 300;
// Space above the first row: the day label lives there.
inline constexpr double content_top_space = 36;

// The replies of one thread root in the current channel.
struct ThreadSummary {
    std::size_t replies = 0;
    std::int64_t last_reply_ts = 0;
    // The first distinct reply authors, at most three.
    std::vector<std::string> authors;
};

struct MessageRow {
    std::size_t message = 0; // index into the projection's messages
    double header_h = 0;
    double text_h = 0;
    double attach_h = 0;
    double reactions_h = 0;
    double edited_h = 0;
    double thread_h = 0;
    double hint_h = 0;
    bool group_start = false;
    bool editing = false;

    double top_space() const { return group_start ? header_h + 14 : 3; }
    double body_h() const
    {
        if (editing)
            return text_h + 16 + hint_h;
        return text_h > 0 ? text_h + 2 : 0;
    }
    double height() const
    {
        return top_space() + body_h() + edited_h + attach_h + reactions_h + thread_h + 4;
    }
};

struct MessageRows {
    std::vector<MessageRow> rows;
    // Thread roots with at least one reply, by root id.
    std::unordered_map<std::string, ThreadSummary> threads;
    // The day label's space plus every row.
    double content_height = content_top_space;
};

} // namespace chat::ui
