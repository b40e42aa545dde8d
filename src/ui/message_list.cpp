/*
 * Lays out and paints the conversation's message list each frame and keeps its scroll state.
 * draw_message_list takes the rectangle between header and composer, builds the rows, finds a
 * pending jump target's offset, lets settle_scroll fix the offset, then paints the visible rows
 * clipped to the list and the jump pill last. scroll_offset counts pixels up from the bottom of
 * the content, so 0 puts the latest message at the list's bottom; the input functions only change
 * that state and leave clamping to the next frame.
 */
#include "ui/message_list.h"

#include "platform/ui/paint.h"
#include "ui/composer_geometry.h"
#include "ui/day_label.h"
#include "ui/layout.h"
#include "ui/message_row.h"

#include <algorithm>
#include <fmt/format.h>

namespace chat::ui {

namespace {

using ruvo_ui::Rect;

constexpr std::string_view jump_label = "↓ Jump to latest";

// Linear search by id; nullptr when the selected channel is absent from the projection.
const doc::ChannelRecord* selected_channel(const ChatState& state)
{
    const auto& channels = state.projection().channels;
    auto it = std::ranges::find(channels, state.selection.channel, &doc::ChannelRecord::id);
    return it == channels.end() ? nullptr : &*it;
}

void draw_day_label(const ChatState& state, const DrawContext& ctx, const MessageRows& rows,
                    double content_top, const Rect& viewport)
{
    const auto& messages = state.projection().messages;
    // Labels the day of the oldest row by timestamp, not of the first row; std::ranges::min needs
    // a non-empty range, so the caller passes rows only when there are some.
    auto oldest = std::ranges::min(rows.rows, {}, [&](const MessageRow& row) {
                      return messages[row.message].ts;
                  }).message;
    auto label = day_label(messages[oldest].ts);
    auto size = ctx.text.measure(label, 11.5);
    double mid_x = (viewport.x0 + viewport.x1) / 2;
    double mid_y = content_top + 18;
    double left = mid_x - size.width / 2;
    ruvo_ui::Painter paint(ctx.cr);
    auto line = ruvo_ui::surface::edge_on(ctx.theme, ctx.theme.window_surface);
    // Each separator runs from 24 inside the list edge to 14 short of the label and is skipped
    // when that span would be empty or reversed.
    if (left - 14 > viewport.x0 + 24)
        paint.separator_horizontal(viewport.x0 + 24, left - 14, mid_y, line);
    if (left + size.width + 14 < viewport.x1 - 24)
        paint.separator_horizontal(left + size.width + 14, viewport.x1 - 24, mid_y, line);
    ctx.text.draw_text(ctx.cr, label, {left, mid_y - size.height / 2}, 11.5, ctx.theme.muted_text);
}

void draw_empty_channel(const ChatState& state, const DrawContext& ctx, const Rect& viewport)
{
    const auto* channel = selected_channel(state);
    std::string name = channel ? channel->name : std::string();
    const auto& theme = ctx.theme;
    ruvo_ui::Painter paint(ctx.cr);
    double cx = (viewport.x0 + viewport.x1) / 2;
    // Centred vertically, but never more than 220 below the top of a tall list.
    double cy = viewport.y0 + std::min(viewport.height() / 2, 220.0);
    paint.fill_circle({cx, cy}, 30, ruvo_ui::Colors::lift(theme, 0.35));
    ctx.text.draw_centered(ctx.cr, "#", {cx - 30, cy - 30, cx + 30, cy + 30}, 30, 3, theme.text);
    double y = cy + 30 + 14;
    double title_h = ctx.line(20, 3);
    ctx.text.draw_centered(ctx.cr, fmt::format("#{}", name),
                           {viewport.x0 + 24, y, viewport.x1 - 24, y + title_h}, 20, 3, theme.text);
    y += title_h + 6;
    // Users able to change the workspace are invited to write; others get a plain notice.
    auto sentence =
        state.permissions.check(ruvo_ui::Capability::ChangeWorkspace)
            ? fmt::format("This is the start of {}. Write the first message to begin.", name)
            : fmt::format("There are no messages in {} yet.", name);
    ruvo_ui::TextStyle style{.size = 13,
                             .wrap_width = std::max(viewport.width() - 48, 40.0),
                             .align = ruvo_ui::TextAlign::Center};
    ctx.text.draw_styled(ctx.cr, sentence, {viewport.x0 + 24, y}, style, theme.muted_text);
}

void draw_jump_pill(ChatState& state, const DrawContext& ctx, const Rect& viewport)
{
    auto pill = jump_pill_rect(state, ctx.text, viewport);
    ruvo_ui::Painter paint(ctx.cr);
    paint.fill_rounded(pill.inset(-3), 12, ruvo_ui::Color{0, 0, 0, 0.29});
    paint.fill_rounded(pill, 10, ctx.theme.accent);
    ctx.text.draw_centered(ctx.cr, jump_label, pill, 12, 2, ruvo_ui::Color::rgb(0xffffff));
    double mid = (pill.y0 + pill.y1) / 2;
    // The hit region is 44 tall around the pill's centre, whatever the pill's own height.
    state.hits.add({pill.x0, mid - 22, pill.x1, mid + 22}, HitKind::JumpToLatest);
}

} // namespace

Rect message_list_rect(const ChatState& state, ruvo_ui::TextRenderer& text)
{
    auto composer = composer_rect(state, text);
    double top = header_rect(state).y1;
    // The bottom never rises above the top, so a short window yields an empty rectangle instead of
    // a negative height.
    return {content_left(state), top, content_right(state), std::max(top, composer.y0 - 6)};
}

double settle_scroll(ChatState& state, double content_height, const Rect& viewport,
                     std::optional<RowSpan> target)
{
    const double view_h = viewport.height();
    // While scrolled up, growth of the content is added to the offset so the visible rows stay
    // put: offset 200 and 50 new pixels give 250. The first frame (previous height 0) and a
    // pending jump skip this.
    if (!state.stick_to_latest && !state.jump_pending && state.previous_content_height > 0)
        state.scroll_offset += content_height - state.previous_content_height;
    if (state.jump_pending) {
        // A target that is not a row (a reply, a message gone) has nothing to bring into view;
        // the request is spent either way, so scrolling keeps working.
        if (target)
            state.scroll_offset = content_height - target->top - target->height / 2 - view_h / 2;
        state.jump_pending = false;
    }
    state.scroll_offset =
        std::clamp(state.scroll_offset, 0.0, std::max(content_height - view_h, 0.0));
    state.stick_to_latest = state.scroll_offset <= 0.5;
    state.previous_content_height = content_height;
    // Content taller than the list is anchored to the bottom by the offset; shorter content starts
    // at the top.
    if (content_height > view_h)
        return viewport.y1 - content_height + state.scroll_offset;
    return viewport.y0;
}

void draw_message_list(ChatState& state, const DrawContext& ctx)
{
    auto viewport = message_list_rect(state, ctx.text);
    const auto& rows = build_message_rows(state, ctx);

    std::optional<RowSpan> target;
    if (state.jump_pending && state.jump_target) {
        double top = content_top_space;
        const auto& messages = state.projection().messages;
        for (const auto& row : rows.rows) {
            if (messages[row.message].id == *state.jump_target) {
                target = RowSpan{top, row.height()};
                break;
            }
            top += row.height();
        }
    }
    // Runs before the empty check so the scroll state settles even when the list has no room.
    double content_top = settle_scroll(state, rows.content_height, viewport, target);
    if (viewport.empty())
        return;
    {
        ruvo_ui::ClipScope clip(ctx.cr, viewport);
        if (rows.rows.empty()) {
            draw_empty_channel(state, ctx, viewport);
        } else {
            // The day label is drawn only while the top of the content is inside the list.
            if (content_top + content_top_space > viewport.y0)
                draw_day_label(state, ctx, rows, content_top, viewport);
            double y = content_top + content_top_space;
            for (const auto& row : rows.rows) {
                double height = row.height();
                // Rows stack from the top; painting stops past the bottom and skips rows wholly
                // above.
                if (y >= viewport.y1)
                    break;
                if (y + height > viewport.y0)
                    draw_message_row(state, ctx, rows, row, y, viewport);
                y += height;
            }
        }
    }
    if (!state.stick_to_latest)
        draw_jump_pill(state, ctx, viewport);
}

void scroll_messages(ChatState& state, double dy_pixels)
{
    state.scroll_offset += dy_pixels;
    // Only upward scrolling unsticks; scrolling down leaves stick_to_latest for settle_scroll to
    // recompute after clamping.
    if (dy_pixels > 0)
        state.stick_to_latest = false;
}

void click_jump_to_latest(ChatState& state)
{
    state.scroll_offset = 0;
    state.stick_to_latest = true;
}

void reveal_message(ChatState& state, std::string_view message_id)
{
    // Copied into an owned string, since the view need not outlive the call.
    state.jump_target = std::string(message_id);
    state.jump_pending = true;
}

Rect jump_pill_rect(const ChatState& state, ruvo_ui::TextRenderer& text, const Rect& viewport)
{
    // The scale is capped at 1.35, so at z 2 the pill is 36 * 1.35 = 48.6 high; its width is never
    // under 152.
    double zs = std::min(static_cast<double>(state.z), 1.35);
    double width = std::max(text.measure_weighted(jump_label, 12, 2).width + 28 * zs, 152.0);
    double height = 36 * zs;
    double right = viewport.x1 - 16;
    double bottom = viewport.y1 - 14;
    return {right - width, bottom - height, right, bottom};
}

} // namespace chat::ui
