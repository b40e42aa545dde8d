#pragma once
// The local user's reaction on a message: added when absent, removed when present. UI thread.

#include <string_view>

#include "ui/chat_state.h"

namespace chat::ui {

// Dispatches RemoveReaction when the local user already reacted with `emoji` on `message` of
// the current channel, else AddReaction. Does nothing without permission.
void toggle_reaction(ChatState& state, std::string_view message, std::string_view emoji);

} // namespace chat::ui
