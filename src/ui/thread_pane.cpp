/*
 * Paints the thread view in its pane: the background, the "Thread" title with the channel name,
 * the close or back button and its CloseThread hit, a separator, and then, clipped above the
 * composer, the root message, a reply-count divider and the replies by time until the column is
 * full. Last comes the composer, when the user has the ChangeWorkspace permission. `Column`
 * carries the message geometry and both zoom factors to the row and divider painters. The
 * composer's rectangle is computed before the rows so the column can end 6 above it.
 */
#include "ui/thread_pane.h"

#include "platform/ui/button.h"
#include "platform/ui/paint.h"
#include "ui/attachment_card.h"
#include "ui/composer.h"
#include "ui/composer_geometry.h"
#include "ui/day_label.h"
#include "ui/person_avatar.h"

#include <algorithm>
#include <fmt/format.h>

namespace chat::ui {

namespace {

using ruvo_ui::Rect;

// Row geometry: the pane's left edge, where names and text start, the text width, the zoom capped
// at 1.2 for sizes (`zs`), and the full zoom for vertical spacing (`z`).
struct Column {
    double pane_left = 0;
    double text_left = 0;
    double width = 0;
    double zs = 1;
    double z = 1;
};

// Paints one message of the thread with its top at `top`; returns the row's height.
double draw_thread_row(const ChatState& state, const DrawContext& ctx, const Column& column,
                       const doc::MessageRecord& message, double top)
{
    const auto& theme = ctx.theme;
    const auto* person = find_person(state.projection(), message.author);
    // The avatar's radius is 14·zs, centred 16·zs in from the pane and 14·z below the row top.
    draw_person_avatar(ctx, {column.pane_left + 16 * column.zs, top + 14 * column.z},
                       14 * column.zs, person, theme.panel);
    auto name = author_display_name(state, message.author);
    // An author missing from the projection gets colour index 0.
    auto color = theme.avatar_color(person ? static_cast<int>(person->color_idx) : 0);
    double name_h = ctx.line(13.5, 2);
    auto drawn = ctx.text.draw_styled(
        ctx.cr, name, {column.text_left, top},
        {.size = 13.5, .weight = 2, .ellipsize_width = std::max(column.width - 50, 20.0)}, color);
    double time_h = ctx.line(11);
    // The time is placed so the bottom of its smaller line lines up with the bottom of the name's
    // line.
    ctx.text.draw_text(ctx.cr, clock_time(message.ts),
                       {column.text_left + drawn.width + theme.gap, top + name_h - time_h}, 11,
                       theme.muted_text);
    double y = top + name_h + 2;
    if (!message.text.empty())
        y += ctx.text
                 .draw_text_weighted(ctx.cr, message.text, {column.text_left, y}, 14, 0, theme.text,
                                     column.width)
                 .height;
    if (message.attachment) {
        // An attachment sits 4 below the text, with its height worked out from the column width
        // and zoom.
        double block = attachment_block_height(*message.attachment, column.width, column.z);
        y += 4;
        draw_attachment_card(state, ctx, *message.attachment, {column.text_left, y, column.text_left + column.width, y + block});
        y += block;
    }
    if (!message.reactions.empty()) {
        ruvo_ui::Painter paint(ctx.cr);
        double chip_h = ctx.line(11.5) + 6;
        double x = column.text_left;
        y += 6;
        for (const auto& reaction : message.reactions) {
            auto label = fmt::format("{} {}", reaction.emoji, reaction.users.size());
            // Reaction chips are sized to their label plus 16, with pill ends of half their
            // height, spaced by `pad`, all on one line.
            Rect chip = Rect::from_size(x, y, ctx.text.measure(label, 11.5).width + 16, chip_h);
            paint.card(chip, chip_h / 2, ruvo_ui::Colors::lift(theme, 0.35), theme);
            ctx.text.draw_centered(ctx.cr, label, chip, 11.5, 0, theme.text);
            x = chip.x1 + theme.pad;
        }
        y += chip_h;
    }
    // The row is at least as tall as its avatar, so a short message still clears it. At z 1, the
    // avatar ends 28 below the top even when the text ends sooner.
    double avatar_bottom = top + 14 * column.z + 14 * column.zs;
    return std::max(y, avatar_bottom) - top;
}

void draw_reply_divider(const DrawContext& ctx, const Column& column, double right,
                        std::size_t replies, double top)
{
    const auto& theme = ctx.theme;
    // Only exactly 1 takes the singular; 0 reads "0 replies".
    auto label = fmt::format("{} {}", replies, replies == 1 ? "reply" : "replies");
    auto size = ctx.text.measure(label, 11.5);
    double mid_x = (column.pane_left + right) / 2;
    double mid_y = top + size.height / 2;
    double label_left = mid_x - size.width / 2;
    ruvo_ui::Painter paint(ctx.cr);
    auto line = ruvo_ui::surface::edge_on(theme, theme.panel);
    // Each side line is drawn only when the label leaves room for it between the 16 margin and a
    // 10 gap around the label, so a wide label in a narrow pane stands alone.
    if (label_left - 10 > column.pane_left + 16)
        paint.separator_horizontal(column.pane_left + 16, label_left - 10, mid_y, line);
    if (label_left + size.width + 10 < right - 16)
        paint.separator_horizontal(label_left + size.width + 10, right - 16, mid_y, line);
    ctx.text.draw_text(ctx.cr, label, {label_left, top}, 11.5, theme.muted_text);
}

} // namespace

bool thread_pane_back_mode(const ChatState& state)
{
    return state.compact && state.z <= 1.25f;
}

Rect thread_close_rect(const ChatState& state, const Rect& pane)
{
    // In back mode the button is a fixed 66 by 32 at the top left and does not scale with zoom.
    if (thread_pane_back_mode(state))
        return {pane.x0 + 12, pane.y0 + 10, pane.x0 + 78, pane.y0 + 42};
    double z = state.z;
    double zs = std::min(z, 1.2);
    // Otherwise the button is a square of 44·zs, 12 in from the right edge and 8·z down. At z 1.5,
    // zs is 1.2, so the square is 52.8 wide and 12 down.
    return {pane.x1 - 12 - 44 * zs, pane.y0 + 8 * z, pane.x1 - 12, pane.y0 + 8 * z + 44 * zs};
}

std::vector<const doc::MessageRecord*> thread_replies(const doc::Projection& projection,
                                                      std::string_view root)
{
    std::vector<const doc::MessageRecord*> replies;
    for (const auto& message : projection.messages)
        if (message.parent == root)
            replies.push_back(&message);
    // A stable sort keeps projection order among replies with equal timestamps.
    std::ranges::stable_sort(replies, {}, &doc::MessageRecord::ts);
    return replies;
}

void draw_thread_pane(ChatState& state, const DrawContext& ctx, const Rect& pane)
{
    const auto& theme = ctx.theme;
    const auto& projection = state.projection();
    ruvo_ui::Painter paint(ctx.cr);
    paint.fill_rect(pane, theme.panel);
    const double z = state.z;
    const double zs = std::min(z, 1.2);
    const bool back = thread_pane_back_mode(state);

    // In back mode the title starts at 92, clear of the back button, which ends at 78.
    double title_left = back ? pane.x0 + 92 : pane.x0 + 16 * zs;
    // The title's line ends 31·zs below the pane top, and the channel name starts there.
    ctx.text.draw_text_weighted(ctx.cr, "Thread", {title_left, pane.y0 + 31 * zs - ctx.line(15, 2)},
                                15, 2, theme.text);
    auto channel =
        std::ranges::find(projection.channels, state.selection.channel, &doc::ChannelRecord::id);
    // When the selected channel is not in the projection, the name is empty and only "#" is shown.
    std::string channel_name = channel == projection.channels.end() ? "" : channel->name;
    ctx.text.draw_text(ctx.cr, fmt::format("#{}", channel_name), {title_left, pane.y0 + 31 * zs},
                       11.5, theme.muted_text);

    auto close = thread_close_rect(state, pane);
    ruvo_ui::Button::paint(ctx.cr, ctx.text, theme, close, back ? "← Back" : "✕",
                           {.radius = 8, .label_size = 13});
    // The hit uses the same rectangle the button was painted in, which comes from
    // `thread_close_rect`.
    state.hits.add(close, HitKind::CloseThread);
    double separator = pane.y0 + 52 * zs;
    paint.separator_horizontal(pane.x0, pane.x1, separator,
                               ruvo_ui::surface::edge_on(theme, theme.panel));

    auto composer = thread_composer_rect(state, ctx.text, pane);
    // The bottom is held at no less than the top, so a composer that crowds the column leaves it
    // empty, and nothing is drawn.
    Rect column_rect{pane.x0, separator + 1, pane.x1, std::max(separator + 1, composer.y0 - 6)};
    // The text column starts 58·zs in, keeps 14·zs at the right, and is never narrower than 60.
    Column column{pane.x0, pane.x0 + 58 * zs,
                  std::max(pane.x1 - (pane.x0 + 58 * zs) - 14 * zs, 60.0), zs, z};
    if (!column_rect.empty() && state.selection.thread_open) {
        ruvo_ui::ClipScope clip(ctx.cr, column_rect);
        const auto& root_id = *state.selection.thread_open;
        auto root = std::ranges::find(projection.messages, root_id, &doc::MessageRecord::id);
        // A root missing from the projection leaves the column blank.
        if (root != projection.messages.end()) {
            double y = separator + 12 * z;
            y += draw_thread_row(state, ctx, column, *root, y) + 12 * z;
            auto replies = thread_replies(projection, root_id);
            draw_reply_divider(ctx, column, pane.x1, replies.size(), y);
            y += ctx.line(11.5) + 12 * z;
            for (const auto* reply : replies) {
                // Rows stop once one would start at or below the column's bottom; the last row
                // drawn may run past it and is clipped.
                if (y >= column_rect.y1)
                    break;
                y += draw_thread_row(state, ctx, column, *reply, y) + 12 * z;
            }
        }
    }
    if (state.permissions.check(ruvo_ui::Capability::ChangeWorkspace))
        draw_composer(state, ctx, composer, ComposerKind::Thread);
}

} // namespace chat::ui
