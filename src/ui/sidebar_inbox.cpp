/*
 * Paints the sidebar in inbox mode: a fixed header, then, for each inbox group, a band with the
 * workspace name followed by that workspace's channel rows. Everything below the header is clipped
 * to `visible`, and rows register their Channel hits through add_visible_hit against that
 * rectangle. A row of a channel being swiped slides left to uncover a delete backdrop. The y
 * cursor runs through every row of a group, but rows starting past the bottom are not drawn, and
 * no further group starts once y is past the bottom.
 */
#include "ui/sidebar_inbox.h"

#include "platform/ui/paint.h"
#include "ui/layout.h"
#include "ui/nav_paint.h"
#include "ui/navigation_model.h"
#include "ui/swipe.h"

#include <algorithm>

namespace chat::ui {

static void draw_inbox_row(ChatState& state, const DrawContext& ctx, const ruvo_ui::Rect& visible,
                           double left, double top, double height,
                           const doc::ChannelRecord& channel)
{
    const auto& theme = ctx.theme;
    ruvo_ui::Painter painter(ctx.cr);
    // A row of the current workspace can be swiped here too; show it moving so a delete never
    // comes as a surprise.
    double shift = swipe_offset(state, channel.id);
    // A positive shift moves the row left, while the backdrop stays in place.
    double x = left - shift;
    ruvo_ui::Rect row{x + 8, top, x + 240, top + height};
    double cy = top + height / 2;
    // The backdrop appears only once the row has moved more than one unit. The row is then
    // refilled in the panel colour, so the danger colour shows only in the uncovered strip on the
    // right, where the bin sits.
    if (shift > 1) {
        ruvo_ui::Rect under{left + 8, top, left + 240, top + height};
        painter.fill_rounded(under, 8, theme.danger.with_alpha(0.9));
        draw_text_centered_at(ctx, "🗑", under.x1 - 30, cy, 14, 0, white);
        painter.fill_rounded(row, 8, theme.panel);
    }

    bool selected = channel.id == state.selection.channel;
    if (selected) {
        painter.fill_rounded(row, 8, theme.accent.with_alpha(0.16));
        // The bar is 14 shorter than the row but at least 8 tall; a 36-unit row gets a 22-unit
        // bar.
        double bar = std::max(height - 14, 8.0);
        painter.fill_rounded({x, cy - bar / 2, x + 4, cy + bar / 2}, 2, theme.accent);
    }
    draw_text_centered_at(ctx, "#", x + 18, cy, 14, 0,
                          selected ? theme.accent_label : theme.muted_text);

    bool unread = channel.unread > 0;
    double name_end = x + 240;
    if (unread) {
        auto count = std::to_string(channel.unread);
        double width = ctx.text.measure(count, 11).width + 2 * theme.pad + 6;
        double pill_height = std::max(ctx.line(11) + 2 * theme.pad, 18.0);
        // The pill's right edge is 6 inside the row's right edge, and its width is the count's
        // text plus padding. The name then ends where the pill begins.
        ruvo_ui::Rect pill{x + 234 - width, cy - pill_height / 2, x + 234, cy + pill_height / 2};
        painter.fill_rounded(pill, pill_height / 2, theme.accent);
        ctx.text.draw_centered(ctx.cr, count, pill, 11, 0, white);
        name_end = pill.x0;
    }
    double name_x = x + 40;
    draw_text_centered_at(ctx, channel.name, name_x, cy, 13.5, unread ? 2 : 0,
                          unread || selected ? theme.text : theme.muted_text,
                          std::max(name_end - theme.gap - name_x, 1.0));
    add_visible_hit(state, visible, row, HitKind::Channel, channel.id);
}

void draw_inbox_list(ChatState& state, const DrawContext& ctx, double left)
{
    const auto& theme = ctx.theme;
    double top = state.rect.y0;
    ctx.text.draw_text(ctx.cr, "Inbox", {left + 16, top + 13}, 17, theme.text);
    ruvo_ui::TextStyle subtitle;
    subtitle.size = 10.5;
    subtitle.ellipsize_width = sidebar_width - 32;
    ctx.text.draw_styled(ctx.cr, "Conversations across Ruvo workspaces", {left + 16, top + 36},
                         subtitle, theme.muted_text);
    ruvo_ui::Painter(ctx.cr).separator_horizontal(left + 12, left + 236, top + 58,
                                                  ruvo_ui::surface::edge_on(theme, theme.panel));

    ruvo_ui::Rect visible{left, top + 59, left + sidebar_width, state.rect.y1};
    ruvo_ui::ClipScope clip(ctx.cr, visible);
    // Band and row heights follow the text line height plus padding, with minimums of 22 and 36 at
    // small text sizes.
    double band = std::max(ctx.line(10) + 2 * theme.pad, 22.0);
    double row_height = std::max(ctx.line(13.5, 2) + 2 * theme.gap, 36.0);
    double y = top + 68;
    for (const auto* workspace : inbox_groups(state)) {
        // The check is made only per group, so a group already started still walks all its rows.
        if (y >= visible.y1)
            break;
        draw_text_centered_at(ctx, upper_case(workspace->name), left + theme.inset, y + band / 2,
                              10, 0, theme.muted_text.with_alpha(theme.muted_text.a * 0.78),
                              sidebar_width - 2 * theme.inset);
        y += band;
        for (const auto* channel : inbox_rows(state, workspace->id)) {
            if (y < visible.y1)
                draw_inbox_row(state, ctx, visible, left, y, row_height, *channel);
            // Rows are 2 apart, and groups are a theme gap apart.
            y += row_height + 2;
        }
        y += theme.gap;
    }
}

} // namespace chat::ui
