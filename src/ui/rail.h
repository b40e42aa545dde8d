#pragma once
// The navigation rail: the inbox button with the unread badge, and the tile of the workspace
// shown on the rail. UI thread.

#include "ui/chat_state.h"
#include "ui/draw_context.h"

namespace chat::ui {

// Paints the rail with its left edge at `left`, full widget height, and registers `Inbox` and
// `CurrentContext`.
void draw_rail(ChatState& state, const DrawContext& ctx, double left);

} // namespace chat::ui
