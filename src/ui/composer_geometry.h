#pragma once
// Where the composers sit: the main composer under the message list and the thread composer at
// the bottom of the thread pane. Both grow with their text up to a limit. UI thread.

#include "platform/ui/geometry.h"
#include "platform/ui/text_renderer.h"
#include "ui/chat_state.h"

namespace chat::ui {

// The main composer: from content_left + 14 to content_right − 14, its bottom 12 pixels above
// the widget's, 76·z tall plus what its text needs beyond one line, at most 200·z.
ruvo_ui::Rect composer_rect(const ChatState& state, ruvo_ui::TextRenderer& text);

// The thread composer inside a thread pane of rectangle `pane` (its height does not follow the
// zoom).
ruvo_ui::Rect thread_composer_rect(const ChatState& state, ruvo_ui::TextRenderer& text,
                                   const ruvo_ui::Rect& pane);

} // namespace chat::ui
