#pragma once
// Painting one message row of the list and registering what can be clicked in it: the message
// menu area of the local user's messages, the edited marker, reaction chips, the add-reaction
// chip and the thread summary. UI thread.

#include "ui/message_rows.h"

namespace chat::ui {

// Paints `row` with its top at `top`. Hit regions are cut to `viewport`, so a row scrolled
// under the header never takes the header's clicks.
void draw_message_row(ChatState& state, const DrawContext& ctx, const MessageRows& rows,
                      const MessageRow& row, double top, const ruvo_ui::Rect& viewport);

} // namespace chat::ui
