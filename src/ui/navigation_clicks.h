#pragma once
// What a click on the navigation pane does: the inbox button, the workspace tile, channel rows,
// category rows and the add buttons. Changes to the workspace are checked against the
// permission context and dispatched as chat actions. UI thread.

#include "ui/chat_state.h"

#include <string_view>

namespace chat::ui {

// Shows the cross-workspace inbox; closes the thread.
void click_inbox(ChatState& state);
// Leaves the inbox; switches to `workspace` when it is not already current (thread closed,
// message list at the latest message, channel left to the selection repair).
void click_current_context(ChatState& state, std::string_view workspace);
// Opens a channel: its workspace becomes current, the thread closes, the list follows the
// latest message, the sliding sidebar hides in narrow mode, and the channel is marked read.
// The inbox stays open. A channel missing from the projection changes nothing.
void open_channel(ChatState& state, std::string_view channel);
// Collapses or expands a category.
void toggle_category(ChatState& state, std::string_view category);
// Creates a text channel "new-channel" in the category and starts renaming it.
void add_channel(ChatState& state, std::string_view workspace, std::string_view category);
// Creates a category "New Category" and starts renaming it.
void add_category(ChatState& state, std::string_view workspace);
// Deletes a channel; deleting the open channel empties the selection for the repair to refill.
void delete_channel(ChatState& state, std::string_view channel);

} // namespace chat::ui
