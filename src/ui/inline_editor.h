#pragma once
// The message editor that replaces a row's text while the local user edits it. The row keeps
// room for it: the text height below, plus a 30·z row of hint and buttons. UI thread.

#include "platform/ui/geometry.h"
#include "ui/chat_state.h"
#include "ui/draw_context.h"

namespace chat::ui {

// Height of the editor's text in `width`: at least one 19-pixel line.
double inline_editor_text_height(const ChatState& state, ruvo_ui::TextRenderer& text, double width);

// Draws the editor over `text_area` (the row's text column, as tall as the editor's text, with
// 8 pixels kept free above and below it) and its hint and buttons in the 30·z row below;
// registers FocusEdit, EditCancel and EditSave.
void draw_inline_editor(ChatState& state, const DrawContext& ctx, const ruvo_ui::Rect& text_area);

} // namespace chat::ui
