/*
 * Paints the navigation rail: a full-height strip, the inbox button with its unread badge, a
 * separator, and the tile of the rail workspace. Every control registers its hit area in
 * state.hits after painting. The button and the tile swap their filled and plain styles on
 * state.inbox_mode, so only one of them looks active. Positions are fixed offsets from `left` and
 * state.rect.y0.
 */
#include "ui/rail.h"

#include "platform/ui/paint.h"
#include "ui/layout.h"
#include "ui/nav_paint.h"
#include "ui/navigation_model.h"

namespace chat::ui {

static ruvo_ui::Point center_of(const ruvo_ui::Rect& r)
{
    return {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
}

static void draw_inbox_button(ChatState& state, const DrawContext& ctx, double left)
{
    ruvo_ui::Painter painter(ctx.cr);
    const auto& theme = ctx.theme;
    double top = state.rect.y0;
    // The button is 48 square, 16 below the top; the separator at 75 and the tile at 82 are placed
    // below it.
    ruvo_ui::Rect button{left + 10, top + 16, left + 58, top + 64};
    ruvo_ui::Color glyph = theme.muted_text;
    if (state.inbox_mode) {
        painter.fill_rounded(button, 16, theme.accent);
        glyph = white;
    } else {
        painter.fill_circle(center_of(button), 24, theme.surface);
    }
    ctx.text.draw_centered(ctx.cr, "✉", button, 20, 0, glyph);
    state.hits.add(button, HitKind::Inbox);

    auto badge = unread_badge_text(total_unread(state));
    // No badge text means nothing to show, so no badge is painted.
    if (!badge)
        return;
    // The badge box straddles the button's top-right corner, from 16 inside to 5 outside, and its
    // 10.5 circle fills the box.
    ruvo_ui::Rect box{button.x1 - 16, button.y0 - 4, button.x1 + 5, button.y0 + 17};
    painter.fill_circle(center_of(box), 10.5, theme.danger);
    ctx.text.draw_centered(ctx.cr, *badge, box.inset(-4), 9, 0, white);
}

static void draw_workspace_tile(ChatState& state, const DrawContext& ctx, double left)
{
    const auto* workspace = find_workspace(state, state.selection.rail_workspace);
    // A missing workspace leaves out both the tile and its CurrentContext hit.
    if (!workspace)
        return;
    ruvo_ui::Painter painter(ctx.cr);
    const auto& theme = ctx.theme;
    double top = state.rect.y0;
    ruvo_ui::Rect tile{left + 10, top + 82, left + 58, top + 130};
    ruvo_ui::Color glyph = white;
    if (state.inbox_mode) {
        painter.fill_circle(center_of(tile), 24, theme.surface);
        glyph = theme.muted_text;
    } else {
        painter.fill_rounded(tile, 16,
                             theme.avatar_color(static_cast<int>(workspace->color_idx & 7)));
        // A thin bar at the rail's left edge marks the tile as current; it is painted only outside
        // inbox mode.
        painter.fill_rounded({left + 3, tile.y0 + 8, left + 7, tile.y1 - 8}, 2, theme.text);
    }
    ctx.text.draw_centered(ctx.cr, workspace->glyph, tile, 17, 3, glyph);
    state.hits.add(tile, HitKind::CurrentContext, workspace->id);
}

void draw_rail(ChatState& state, const DrawContext& ctx, double left)
{
    ruvo_ui::Painter painter(ctx.cr);
    painter.fill_rect({left, state.rect.y0, left + rail_width, state.rect.y1}, ctx.theme.rail);
    draw_inbox_button(state, ctx, left);
    painter.separator_horizontal(left + 18, left + 50, state.rect.y0 + 75,
                                 ruvo_ui::surface::edge_on(ctx.theme, ctx.theme.rail));
    draw_workspace_tile(state, ctx, left);
}

} // namespace chat::ui
