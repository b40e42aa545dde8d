/*
 * Paints the rail at nav_x, then clips and fills the sidebar column beside it and draws either the
 * inbox list or the workspace list with the identity panel under it.
 */
#include "ui/navigation_pane.h"

#include "platform/ui/paint.h"
#include "ui/identity_panel.h"
#include "ui/layout.h"
#include "ui/rail.h"
#include "ui/sidebar_inbox.h"
#include "ui/sidebar_workspace.h"

namespace chat::ui {

void draw_navigation_pane(ChatState& state, const DrawContext& ctx)
{
    double left = nav_x(state);
    draw_rail(state, ctx, left);

    double list_left = left + rail_width;
    ruvo_ui::Rect list{list_left, state.rect.y0, list_left + sidebar_width, state.rect.y1};
    ruvo_ui::ClipScope clip(ctx.cr, list);
    ruvo_ui::Painter(ctx.cr).fill_rect(list, ctx.theme.panel);
    if (state.inbox_mode) {
        draw_inbox_list(state, ctx, list_left);
        return;
    }
    // The workspace list stops at the top of the identity panel, so the panel's height is measured
    // before either is drawn.
    double panel = identity_panel_height(state, ctx);
    draw_workspace_list(state, ctx, list_left, state.rect.y1 - panel);
    draw_identity_panel(state, ctx, list_left);
}

} // namespace chat::ui
