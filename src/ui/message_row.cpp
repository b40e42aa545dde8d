/*
 * Paints one measured message row and registers its clickable regions. A y cursor walks down the
 * row in the order MessageRow::height() adds up its parts: author line, body or inline editor,
 * edited marker, attachment, reactions and thread summary. The heights from build_message_rows
 * therefore decide where each part lands. Every hit region goes through RowPainter, which clips it
 * to the viewport. The reaction chips and the thread card read the state, meaning which user is
 * local and which thread is open, only to choose their look.
 */
#include "ui/message_row.h"

#include "ui/attachment_card.h"
#include "ui/inline_editor.h"

#include "platform/ui/avatar.h"
#include "platform/ui/paint.h"
#include "ui/day_label.h"
#include "ui/layout.h"
#include "ui/person_avatar.h"
#include "ui/rich_message_text.h"

#include <algorithm>
#include <fmt/format.h>

namespace chat::ui {

namespace {

using ruvo_ui::Color;
using ruvo_ui::Colors;
using ruvo_ui::Point;
using ruvo_ui::Rect;

// Holds what the row helpers share: the state whose hit list they fill, the draw context, and the
// viewport that every region is clipped to.
struct RowPainter {
    ChatState& state;
    const DrawContext& ctx;
    const Rect& viewport;
    ruvo_ui::Painter paint{ctx.cr};

    void add(const Rect& rect, HitKind kind, std::string first, std::string second = {})
    {
        // A region scrolled fully out of the viewport is dropped. A partly visible region keeps
        // only its visible part.
        auto visible = rect.intersect(viewport);
        if (!visible.empty())
            state.hits.add(visible, kind, std::move(first), std::move(second));
    }
    void add_anchored(const Rect& rect, HitKind kind, Point anchor, std::string first)
    {
        auto visible = rect.intersect(viewport);
        // The anchor point is passed on unchanged, even when the rectangle is clipped.
        if (!visible.empty())
            state.hits.add_anchored(visible, kind, anchor, std::move(first));
    }
};

Color author_color(const DrawContext& ctx, const doc::PersonRecord* person)
{
    // When the person isn't known, the palette entry at index 0 is used.
    return ctx.theme.avatar_color(person ? static_cast<int>(person->color_idx) : 0);
}

void draw_author_line(RowPainter& p, const doc::MessageRecord& message, double top,
                      const TextColumn& column)
{
    const auto& ctx = p.ctx;
    const auto* person = find_person(p.state.projection(), message.author);
    // A radius of 20 centred 36 in from the content edge puts the avatar's left edge at 16, the
    // margin that text_column assumes.
    draw_person_avatar(ctx, {content_left(p.state) + 36, top + 14 + 20}, 20, person,
                       ctx.theme.window_surface);
    double name_top = top + 14;
    double name_h = ctx.line(14.5, 2);
    auto name = author_display_name(p.state, message.author);
    double time_left = column.left + ctx.theme.gap;
    // Leaves 60 for the time after the name, but never allows less than 40. For example, a column
    // 300 wide lets a name take 240 before it is ellipsized.
    double name_room = std::max(column.width - 60, 40.0);
    ruvo_ui::TextStyle style{.size = 14.5, .weight = 2, .ellipsize_width = name_room};
    auto drawn = ctx.text.draw_styled(ctx.cr, name, {column.left, name_top}, style,
                                      author_color(ctx, person));
    time_left += drawn.width;
    double time_h = ctx.line(11.5);
    // Placing the smaller time text at the name's top plus the difference in line heights lines up
    // the bottoms of both texts.
    ctx.text.draw_text(ctx.cr, clock_time(message.ts), {time_left, name_top + name_h - time_h},
                       11.5, ctx.theme.muted_text);
}

void draw_reactions(RowPainter& p, const doc::MessageRecord& message, const MessageRow& row,
                    double y, const TextColumn& column)
{
    const auto& ctx = p.ctx;
    const auto& theme = ctx.theme;
    // The chip leaves 3 above and 3 below within reactions_h.
    double chip_h = row.reactions_h - 6;
    double chip_top = y + 3;
    double x = column.left;
    for (const auto& reaction : message.reactions) {
        auto label = fmt::format("{}  {}", reaction.emoji, reaction.users.size());
        double width = ctx.text.measure(label, 12).width + 20;
        Rect chip{x, chip_top, x + width, chip_top + chip_h};
        // A reaction counts as the local user's when any of its users is the local user. Those
        // chips get the accent tint and outline.
        bool mine = std::ranges::any_of(reaction.users,
                                        [&](const std::string& u) { return p.state.is_me(u); });
        if (mine) {
            p.paint.fill_rounded(chip, chip_h / 2, theme.accent.with_alpha(0.22));
            p.paint.outline(chip, chip_h / 2, theme.accent, 1);
        } else {
            p.paint.card(chip, chip_h / 2, Colors::lift(theme, 0.35), theme);
        }
        ctx.text.draw_centered(ctx.cr, label, chip, 12, 0, mine ? theme.accent_label : theme.text);
        // Each chip's region carries the message id together with that chip's emoji.
        p.add(chip, HitKind::Reaction, message.id, reaction.emoji);
        x = chip.x1 + theme.gap;
    }
    // The add-reaction chip is 34 wide and follows one gap after the last reaction chip.
    Rect add{x, chip_top, x + 34, chip_top + chip_h};
    p.paint.card(add, chip_h / 2, Colors::lift(theme, 0.35), theme);
    ctx.text.draw_centered(ctx.cr, "☺", add, 14, 0, theme.muted_text);
    p.add_anchored(add, HitKind::AddReaction, {add.x0, add.y1 + 4}, message.id);
}

void draw_thread_summary(RowPainter& p, const doc::MessageRecord& message,
                         const ThreadSummary& summary, double y, const TextColumn& column)
{
    const auto& ctx = p.ctx;
    const auto& theme = ctx.theme;
    // The card is at least 38 high, or one line of size 13 plus spacing above and below when that
    // is taller.
    double height = std::max(ctx.line(13) + 2 * theme.spacing, 38.0);
    Rect card{column.left, y + 4, column.left + std::min(column.width, 360.0), y + 4 + height};
    bool open = p.state.selection.thread_open == message.id;
    // fill is the card's colour flattened onto the window surface. It is used again for the rings
    // around the author avatars.
    Color fill;
    if (open) {
        fill = ruvo_ui::composite(theme.accent.with_alpha(0.14), theme.window_surface);
        p.paint.fill_rounded(card, 10, fill);
        p.paint.outline(card, 10, theme.accent.with_alpha(0.5), 1);
    } else {
        fill = ruvo_ui::composite(Colors::lift(theme, 0.35), theme.window_surface);
        p.paint.card(card, 10, Colors::lift(theme, 0.35), theme);
    }
    double mid = (card.y0 + card.y1) / 2;
    double x = column.left + 25;
    for (const auto& author : summary.authors) {
        // A disc of radius 13 in the card colour behind each avatar of radius 11 leaves a ring 2
        // wide. With a step of 17 the discs overlap, and the ring keeps neighbouring avatars
        // apart.
        p.paint.fill_circle({x, mid}, 13, fill);
        const auto* person = find_person(p.state.projection(), author);
        ruvo_ui::Avatar::draw_at(ctx.cr, ctx.text, theme, {x, mid}, 11,
                                 person ? std::string_view(person->initials) : "?",
                                 author_color(ctx, person));
        x += 17;
    }
    // Steps back 17 to get the last avatar's centre, then adds that avatar's radius of 11 and the
    // spacing.
    double label_left = x - 17 + 11 + theme.spacing;
    auto count = fmt::format("{} {}", summary.replies, summary.replies == 1 ? "reply" : "replies");
    auto drawn = ctx.text.draw_text_weighted(ctx.cr, count, {label_left, mid - ctx.line(13, 2) / 2},
                                             13, 2, theme.accent_text);
    auto last = fmt::format("last reply {}", clock_time(summary.last_reply_ts));
    double last_left = label_left + drawn.width + theme.gap;
    // Ellipsizes 12 short of the card's right edge, and never to a width below 1.
    ruvo_ui::TextStyle style{.size = 11,
                             .ellipsize_width = std::max(card.x1 - 12 - last_left, 1.0)};
    ctx.text.draw_styled(ctx.cr, last, {last_left, mid - ctx.line(11) / 2}, style,
                         theme.muted_text);
    p.add(card, HitKind::OpenThread, message.id);
}

} // namespace

void draw_message_row(ChatState& state, const DrawContext& ctx, const MessageRows& rows,
                      const MessageRow& row, double top, const Rect& viewport)
{
    RowPainter p{state, ctx, viewport};
    const auto& theme = ctx.theme;
    const auto& message = state.projection().messages[row.message];
    const auto column = text_column(state);
    const double left = content_left(state);
    const double right = content_right(state);

    // The message that was jumped to gets a lifted card behind the whole row, 4 in from each side.
    if (state.jump_target == message.id)
        p.paint.card({left + 4, top, right - 4, top + row.height()}, 8, Colors::lift(theme, 0.45),
                     theme);
    if (row.group_start)
        draw_author_line(p, message, top, column);

    double y = top + row.top_space();
    if (row.editing) {
        // The editor box starts 8 below y and is text_h high. It sits inside the text_h + 16 +
        // hint_h that body_h() reserves while editing.
        draw_inline_editor(state, ctx, {column.left, y + 8, column.left + column.width, y + 8 + row.text_h});
        y += row.body_h();
    } else if (row.text_h > 0) {
        if (message.mentions.empty()) {
            ctx.text.draw_text_weighted(ctx.cr, message.text, {column.left, y}, 15, 0, theme.text,
                                        column.width);
        } else {
            auto rich = build_message_text(message.text, message.mentions, theme,
                                           theme.window_surface, state.mention_colors,
                                           [&](const std::string& id) { return state.is_me(id); });
            ctx.text.draw_rich(ctx.cr, rich, {column.left, y}, 15, column.width);
        }
        // Only the local user's own messages get the message-menu region over their text.
        if (state.is_me(message.author))
            p.add({left, y, right, y + row.text_h}, HitKind::MessageMenu, message.id);
        y += row.body_h();
    }
    if (row.edited_h > 0) {
        constexpr std::string_view marker = "(edited) · view history";
        auto size = ctx.text.draw_text(ctx.cr, marker, {column.left, y}, 11.5, theme.muted_text);
        // A negative inset grows the marker's box by pad on each side, so the click target is
        // larger than the text itself.
        Rect box = Rect::from_size(column.left, y, size.width, size.height).inset(-theme.pad);
        p.add_anchored(box, HitKind::EditHistory, {column.left, y + 18}, message.id);
        y += row.edited_h;
    }
    if (message.attachment) {
        draw_attachment_card(state, ctx, *message.attachment,
                             {column.left, y, column.left + column.width, y + row.attach_h});
        y += row.attach_h;
    }
    if (row.reactions_h > 0) {
        draw_reactions(p, message, row, y, column);
        y += row.reactions_h;
    }
    if (row.thread_h > 0) {
        // thread_h is set only for roots found in threads, so this lookup is expected to succeed.
        auto summary = rows.threads.find(message.id);
        if (summary != rows.threads.end())
            draw_thread_summary(p, message, summary->second, y, column);
    }
}

} // namespace chat::ui
