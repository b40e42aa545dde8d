/*
 * Paints the sidebar's channel rows for one category. draw_channel_rows walks sidebar_channels,
 * giving each row a fixed height plus a 2-pixel gap; under each voice channel it lists that
 * channel's call participants. Rows at or below `visible.y1` are not painted, but they still
 * advance `top`, so the returned position counts them. Each row is shifted left by its swipe
 * offset, and it registers a hit region unless it is being renamed.
 */
#include "ui/channel_rows.h"

#include "platform/ui/paint.h"
#include "ui/nav_paint.h"
#include "ui/navigation_model.h"
#include "ui/rename.h"
#include "ui/swipe.h"

#include <algorithm>

namespace chat::ui {

// A linear search of the projection's people by id. The pointer points into the projection and is
// null when no one matches.
static const doc::PersonRecord* find_person(const ChatState& state, std::string_view id)
{
    const auto& people = state.projection().people;
    auto it = std::ranges::find(people, id, &doc::PersonRecord::id);
    return it == people.end() ? nullptr : &*it;
}

// The red underlay a row uncovers while it is dragged to the left.
static void draw_swipe_underlay(const DrawContext& ctx, const ruvo_ui::Rect& row)
{
    ruvo_ui::Painter(ctx.cr).fill_rounded(row, 8, ctx.theme.danger.with_alpha(0.9));
    draw_text_centered_at(ctx, "🗑", row.x1 - 30, (row.y0 + row.y1) / 2, 14, 0, white);
}

// The pill spans from `row.x1 - 22 - width` to `row.x1 - 8`, so it is 14 wider than the count. For
// example, "12" measuring 14 gives a 28-wide pill ending 8 inside the row. Its radius is half its
// height of at least 18, which rounds both ends.
static void draw_unread_pill(const DrawContext& ctx, const ruvo_ui::Rect& row, std::uint32_t unread)
{
    auto count = std::to_string(unread);
    double width = ctx.text.measure(count, 11).width;
    double height = std::max(ctx.line(11) + ctx.theme.pad, 18.0);
    double cy = (row.y0 + row.y1) / 2;
    ruvo_ui::Rect pill{row.x1 - 22 - width, cy - height / 2, row.x1 - 8, cy + height / 2};
    ruvo_ui::Painter(ctx.cr).fill_rounded(pill, height / 2, ctx.theme.accent);
    draw_text_centered_at(ctx, count, pill.x0 + 7, cy, 11, 0, white);
}

// Returns `top` unchanged when the channel has no voice entry. Participants missing from the
// projection's people are skipped and take no space. Rows past the visible bottom still advance
// `top`.
static double draw_participants(ChatState& state, const DrawContext& ctx,
                                const ruvo_ui::Rect& visible, double left, double top,
                                const std::string& channel)
{
    auto voice = state.projection().voice.find(channel);
    if (voice == state.projection().voice.end())
        return top;
    const auto& theme = ctx.theme;
    ruvo_ui::Painter painter(ctx.cr);
    double height = std::max(ctx.line(12) + 2 * theme.pad, 24.0);
    double right = left + 240;
    for (const auto& participant : voice->second) {
        const auto* person = find_person(state, participant.user);
        if (!person)
            continue;
        if (top < visible.y1) {
            double cy = top + height / 2;
            // A muted participant is never drawn as talking, even when the talking flag is set.
            bool talking = participant.talking && !participant.muted;
            ruvo_ui::Point center{left + 47, cy};
            if (talking)
                painter.stroke_circle(center, 11.5, theme.online, 2);
            draw_avatar(ctx, center, 9, person->initials, person->color_idx, std::nullopt,
                        theme.panel);
            double name_x = left + 62;
            // The name stops 26 plus a gap short of the right edge, leaving room for the mute or
            // headphone icon. Its width is never below 1.
            double name_right = right - 26 - theme.gap;
            draw_text_centered_at(ctx, person->name, name_x, cy, 12, 0,
                                  talking ? theme.text : theme.muted_text,
                                  std::max(name_right - name_x, 1.0));
            if (participant.muted)
                draw_text_centered_at(ctx, "🔇", right - 26, cy, 11, 0, theme.danger);
            else if (participant.audio_only)
                draw_text_centered_at(ctx, "🎧", right - 26, cy, 11, 0, theme.muted_text);
        }
        top += height + 2;
    }
    return top;
}

// The row is moved left by the swipe offset, while the underlay stays at the unshifted position so
// it shows through the gap. Shifts of 1 or less count as no swipe.
static void draw_channel_row(ChatState& state, const DrawContext& ctx, const ruvo_ui::Rect& visible,
                             double left, double top, double height,
                             const doc::ChannelRecord& channel)
{
    const auto& theme = ctx.theme;
    ruvo_ui::Painter painter(ctx.cr);
    double shift = swipe_offset(state, channel.id);
    ruvo_ui::Rect row{left + 8 - shift, top, left + 240 - shift, top + height};
    double cy = top + height / 2;
    if (shift > 1)
        draw_swipe_underlay(ctx, {left + 8, top, left + 240, top + height});

    // Voice channels are never drawn as selected.
    bool selected = !channel.voice && channel.id == state.selection.channel;
    if (selected || shift > 1)
        painter.fill_rounded(row, 8, selected ? ruvo_ui::Colors::lift(theme, 0.72) : theme.panel);
    if (selected)
        painter.fill_rounded({left - shift, cy - 10, left + 4 - shift, cy + 10}, 2, theme.accent);

    draw_text_centered_at(ctx, channel.voice ? "🔊" : "#", row.x0 + 10, cy, 14, 0,
                          selected ? theme.accent_text : theme.muted_text);

    bool unread = channel.unread > 0;
    // While renaming, the rename field replaces the name. The row also adds no hit region, so
    // clicks on it do not select the channel.
    bool renaming = is_renaming(state, RenameKind::Channel, channel.id);
    double name_x = row.x0 + 32;
    if (renaming) {
        double text_top = cy - ctx.line(14, 2) / 2;
        draw_rename_field(state, ctx, name_x, text_top, row.x1 - 8);
    } else {
        // The name width leaves 80 for the leading icon and the trailing dot or pill.
        draw_text_centered_at(ctx, channel.name, name_x, cy, 14, unread ? 2 : 0,
                              unread || selected ? theme.text : theme.muted_text,
                              std::max(row.width() - 80, 1.0));
    }

    // The call dot and the unread pill share the right end; an active call wins.
    if (state.call.active_in(channel.id))
        painter.fill_circle({row.x1 - 16, cy}, 4, theme.accent);
    else if (unread)
        draw_unread_pill(ctx, row, channel.unread);

    if (!renaming)
        add_visible_hit(state, visible, row,
                        channel.voice ? HitKind::VoiceChannel : HitKind::Channel, channel.id);
}

double draw_channel_rows(ChatState& state, const DrawContext& ctx, const ruvo_ui::Rect& visible,
                         double left, double top, std::string_view category)
{
    // Rows are at least 32 tall. For example, a 14-size line of 20 with pad 8 gives 36.
    double height = std::max(ctx.line(14, 2) + 2 * ctx.theme.pad, 32.0);
    for (const auto* channel : sidebar_channels(state, category)) {
        if (top < visible.y1)
            draw_channel_row(state, ctx, visible, left, top, height, *channel);
        top += height + 2;
        if (channel->voice)
            top = draw_participants(state, ctx, visible, left, top, channel->id);
    }
    return top;
}

} // namespace chat::ui
