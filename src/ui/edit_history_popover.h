#pragma once
// The popover that lists a message's versions, newest first, opened from its edited marker.
// UI thread.

#include "ui/chat_state.h"
#include "ui/draw_context.h"

namespace chat::ui {

inline constexpr double edit_history_width = 380;

// Where the popover of `message` opens for the state's anchor, kept inside the widget.
ruvo_ui::Rect edit_history_rect(const ChatState& state, ruvo_ui::TextRenderer& text,
                                const doc::MessageRecord& message);

// While the target names a message of the current channel: a Dismiss region over the widget,
// then the popover. A target that no longer exists is dropped and nothing is drawn.
void draw_edit_history_popover(ChatState& state, const DrawContext& ctx);

} // namespace chat::ui
