#pragma once
// The root widget's interface as a whole: one draw in its fixed paint order, and the routing
// of one input event to what the last draw registered. UI thread.

#include "platform/ui/event.h"
#include "platform/ui/widget.h"
#include "ui/chat_state.h"
#include "ui/draw_context.h"
#include "ui/input.h"

namespace chat::ui {

// Paints every pane and overlay and rebuilds `state.hits`.
void draw_chat(ChatState& state, const DrawContext& ctx, Clock::time_point now);

ruvo_ui::CursorShape cursor_for(const ChatState& state);

// False only when nothing moves by itself: no pane slides, no tooltip waits to show and no
// picture is being loaded.
bool needs_animation_frame(const ChatState& state);

} // namespace chat::ui
