#pragma once
// The local user's identity panel at the bottom of the sidebar: avatar, name, status line and,
// during a call, the mute and deafen buttons. UI thread.

#include "ui/chat_state.h"
#include "ui/draw_context.h"

namespace chat::ui {

// Height of the panel; 0 when it is not shown (no people entry for the local user and no call).
double identity_panel_height(const ChatState& state, const DrawContext& ctx);

// Paints the panel along the bottom of the list whose left edge is `left`; registers
// `CallMute` and `CallDeafen` during a call.
void draw_identity_panel(ChatState& state, const DrawContext& ctx, double left);

} // namespace chat::ui
