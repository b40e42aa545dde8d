#pragma once
// The details pane at the right: the open thread, or else the people of the workspace.
// UI thread.

#include "ui/chat_state.h"
#include "ui/draw_context.h"

namespace chat::ui {

// Paints the pane in details_rect when it is shown or still sliding, clipped to it.
void draw_details_pane(ChatState& state, const DrawContext& ctx);

} // namespace chat::ui
