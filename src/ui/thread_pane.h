#pragma once
// The open thread in the details pane: its root message, the reply count, every reply, and the
// place of the reply composer. The rows are display only: reactions, edit history and the
// message menu are not reachable from here. UI thread.

#include "ui/chat_state.h"
#include "ui/draw_context.h"

#include <vector>

namespace chat::ui {

// The pane shows "← Back" at its top left instead of "✕" at its top right: compact layout at a
// zoom of at most 1.25.
bool thread_pane_back_mode(const ChatState& state);

// Where the close control sits in a thread pane of rectangle `pane`.
ruvo_ui::Rect thread_close_rect(const ChatState& state, const ruvo_ui::Rect& pane);

// The replies of `root` in the current channel, oldest first.
std::vector<const doc::MessageRecord*> thread_replies(const doc::Projection& projection,
                                                      std::string_view root);

// Paints the pane in `pane`; registers CloseThread, and FocusThread over the reply composer's
// rectangle when the local user may post (the composer paints itself there).
void draw_thread_pane(ChatState& state, const DrawContext& ctx, const ruvo_ui::Rect& pane);

} // namespace chat::ui
