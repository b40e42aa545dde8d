/*
 * Chooses the content of the right-hand details pane: the thread pane when a thread is open,
 * otherwise the people pane.
 */
#include "ui/details_pane.h"

#include "platform/ui/paint.h"
#include "ui/layout.h"
#include "ui/people_pane.h"
#include "ui/thread_pane.h"

#include <algorithm>

namespace chat::ui {

void draw_details_pane(ChatState& state, const DrawContext& ctx)
{
    // A hidden pane keeps painting while it slides shut. It stops once its value, clamped to 0–1,
    // is at most 0.001.
    if (!state.details_pane.shown() && std::clamp(state.details_pane.value, 0.0, 1.0) <= 0.001)
        return;
    auto pane = details_rect(state);
    if (pane.empty())
        return;
    // Clipping keeps a partly slid pane from painting outside its rect.
    ruvo_ui::ClipScope clip(ctx.cr, pane);
    if (state.selection.thread_open)
        draw_thread_pane(state, ctx, pane);
    else
        draw_people_pane(state, ctx, pane);
}

} // namespace chat::ui
