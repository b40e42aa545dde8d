/*
 * Turns the projection's messages into measured list rows. build_message_rows first looks up the
 * state's row cache with a key covering everything the layout depends on. On a miss it summarises
 * the threads, then walks the top-level messages in order. Along the way it groups consecutive
 * messages by author and time, fills in the heights of each row's parts, and stores the result
 * back in the cache. Text heights go through a second, per-message cache.
 */
#include "ui/message_rows.h"

#include "ui/attachment_card.h"

#include "platform/crdt/document.h"
#include "ui/layout.h"
#include "ui/rich_message_text.h"

#include <algorithm>

namespace chat::ui {

TextColumn text_column(const ChatState& state)
{
    // Text starts 70 to the right of the content edge. The width keeps 18 clear on the right and
    // never drops below 80.
    double left = content_left(state) + 70; // 16 margin, 40 avatar, 14 gap
    return {left, std::max(content_right(state) - left - 18, 80.0)};
}

std::unordered_map<std::string, ThreadSummary>
summarize_threads(const std::vector<doc::MessageRecord>& messages)
{
    std::unordered_map<std::string, ThreadSummary> threads;
    for (const auto& message : messages) {
        if (!message.parent)
            continue;
        // operator[] creates the summary on the first reply, even for a parent id that isn't in
        // the list.
        auto& summary = threads[*message.parent];
        // The first reply sets the time outright, because the initial 0 would otherwise beat any
        // negative timestamp.
        summary.last_reply_ts =
            summary.replies == 0 ? message.ts : std::max(summary.last_reply_ts, message.ts);
        ++summary.replies;
        if (summary.authors.size() < 3 &&
            std::ranges::find(summary.authors, message.author) == summary.authors.end())
            summary.authors.push_back(message.author);
    }
    return threads;
}

// Whether two times lie further apart than the group window, without overflowing on times
// from a hostile peer.
static bool beyond_group_window(std::int64_t a, std::int64_t b)
{
    // Subtracting the smaller value from the larger as unsigned numbers cannot overflow. The
    // widest pair, the int64 maximum and minimum, gives 2^64 - 1.
    std::uint64_t distance = a >= b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                                    : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
    return distance > static_cast<std::uint64_t>(group_window_seconds);
}

static double measure_text(ChatState& state, const DrawContext& ctx,
                           const doc::MessageRecord& message, double width)
{
    if (message.text.empty())
        return 0;
    float scale = ctx.text.scale();
    // A cached height is reused only when the id, text, mentions, width and text scale all match.
    if (auto known =
            state.row_measures.find(message.id, message.text, message.mentions, width, scale))
        return *known;
    double height = 0;
    if (message.mentions.empty()) {
        height = ctx.text.measure(message.text, 15, width).height;
    } else {
        auto rich = build_message_text(message.text, message.mentions, ctx.theme,
                                       ctx.theme.window_surface, state.mention_colors,
                                       [&](const std::string& id) { return state.is_me(id); });
        height = ctx.text.measure_rich(rich, 15, width).height;
    }
    state.row_measures.store(message.id, message.text, message.mentions, width, scale, height);
    return height;
}

const MessageRows& build_message_rows(ChatState& state, const DrawContext& ctx)
{
    const auto column = text_column(state);
    // The key covers everything the rows depend on. The edit text is included only while editing,
    // so each keystroke in the inline editor rebuilds the rows.
    RowsKey key{state.doc,
                state.doc ? state.doc->version() : 0,
                state.selection.channel,
                column.width,
                ctx.text.scale(),
                state.z,
                ctx.theme.pad,
                state.editing,
                state.editing ? state.edit_input.text() : std::string()};
    if (const auto* known = state.row_measures.find_rows(key))
        return *known;

    MessageRows out;
    state.row_measures.begin_rows();
    const auto& messages = state.projection().messages;
    out.threads = summarize_threads(messages);
    const double z = state.z;
    const auto& theme = ctx.theme;
    // Heights that depend only on the theme and the text scale, taken once per frame.
    const double header_h = ctx.line(14.5, 2) + theme.pad;
    const double reactions_h = std::max(ctx.line(12) + 2 * theme.pad, 26.0) + 6;
    const double edited_h = std::max(ctx.line(11.5) + theme.pad, 18.0);

    // The last top-level message seen, which a new message must match to continue its group.
    const doc::MessageRecord* group_last = nullptr;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const auto& message = messages[i];
        // Replies get no row of their own and leave the current group as it is.
        if (message.parent)
            continue;
        MessageRow row;
        row.message = i;
        // A new group starts on the first message, on a change of author, or on a gap of more than
        // 300 seconds. For example, a message 301 seconds after the previous one starts a new
        // group.
        row.group_start = !group_last || group_last->author != message.author ||
                          beyond_group_window(message.ts, group_last->ts);
        group_last = &message;
        row.editing = state.editing && *state.editing == message.id;
        if (row.group_start)
            row.header_h = header_h;
        if (row.editing) {
            // While editing, the live edit text is measured instead of the stored text, with a
            // minimum height of 19. The hint below the editor scales with z.
            row.text_h =
                std::max(ctx.text.measure(state.edit_input.text(), 15, column.width).height, 19.0);
            row.hint_h = 30 * z;
        } else {
            row.text_h = measure_text(state, ctx, message, column.width);
            if (message.edited)
                row.edited_h = edited_h;
        }
        row.attach_h = message.attachment ? attachment_block_height(*message.attachment, column.width, z) : 0;
        if (!message.reactions.empty())
            row.reactions_h = reactions_h;
        if (out.threads.contains(message.id))
            row.thread_h = 46 * z;
        out.content_height += row.height();
        out.rows.push_back(row);
    }
    // The returned reference points at the copy held by the cache.
    return state.row_measures.store_rows(std::move(key), std::move(out));
}

} // namespace chat::ui
