#pragma once
// The sidebar list in inbox mode: every workspace's text channels, grouped by workspace, the
// most unread first. UI thread.

#include "ui/chat_state.h"
#include "ui/draw_context.h"

namespace chat::ui {

// Paints the inbox list with its left edge at `left`, full widget height.
void draw_inbox_list(ChatState& state, const DrawContext& ctx, double left);

} // namespace chat::ui
