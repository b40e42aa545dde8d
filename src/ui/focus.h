#pragma once
// Which text input owns the keyboard. UI thread.

#include "ui/chat_state.h"

namespace chat::ui {

// Gives keyboard focus to exactly the inputs that should have it: the rename field while a
// rename is in progress, the message editor while a message is edited, the thread composer
// when chosen and a thread is open, else the main composer. Call after every change of
// `thread_composer_focused`, `editing` or `rename`.
void sync_focus(ChatState& state);

} // namespace chat::ui
