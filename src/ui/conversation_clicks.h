#pragma once
// What the clicks on the conversation view's regions do: reaction chips, the add-reaction chip,
// thread summaries and the thread pane's close control, the edited marker. Input handling
// resolves a click to a region and calls one of these. UI thread.

#include "ui/chat_state.h"

#include <string_view>

namespace chat::ui {

// Toggles the local user's reaction `emoji` on `msg` of the current channel: RemoveReaction
// when the user already reacted with it, else AddReaction. Nothing without permission.
void click_reaction(ChatState& state, std::string_view msg, std::string_view emoji);

// Opens the emoji picker choosing a reaction for `msg`, opening at `anchor`. Nothing without
// permission.
void click_add_reaction(ChatState& state, ruvo_ui::Point anchor, std::string_view msg);

// Opens the thread of `msg` (the thread composer takes the keyboard and the details pane is
// forced shown), or closes it when it is the open one.
void click_open_thread(ChatState& state, std::string_view msg);

// Closes the open thread; the main composer takes the keyboard again.
void click_close_thread(ChatState& state);

// Opens the edit-history popover of `msg` at `anchor`.
void open_edit_history(ChatState& state, ruvo_ui::Point anchor, std::string_view msg);

} // namespace chat::ui
