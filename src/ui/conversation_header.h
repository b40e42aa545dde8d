#pragma once
// The header of the conversation column: the channel's glyph, name and subtitle, and for a
// member of the workspace the people chip and the call button. UI thread.

#include "ui/chat_state.h"
#include "ui/draw_context.h"

namespace chat::ui {

// Paints the header in header_rect and registers the call button (StartCall) and the people
// chip (ToggleRightFlap).
void draw_conversation_header(ChatState& state, const DrawContext& ctx);

} // namespace chat::ui
