#pragma once
// The sidebar list in workspace mode: the header with the workspace name and the online chip,
// the add-category button, the channels without a category, then each category with its
// channels. UI thread.

#include "platform/ui/geometry.h"
#include "ui/chat_state.h"
#include "ui/draw_context.h"

namespace chat::ui {

// Paints the list with its left edge at `left`; everything below `bottom` (the top of the
// identity panel) is left out.
void draw_workspace_list(ChatState& state, const DrawContext& ctx, double left, double bottom);

} // namespace chat::ui
