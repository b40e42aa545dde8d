#pragma once
// The navigation pane: the rail and, beside it, the sidebar list in workspace or inbox mode.
// UI thread.

#include "ui/chat_state.h"
#include "ui/draw_context.h"

namespace chat::ui {

// Paints the pane with its left edge at nav_x(state), full widget height, and appends its hit
// regions to state.hits in paint order.
void draw_navigation_pane(ChatState& state, const DrawContext& ctx);

} // namespace chat::ui
