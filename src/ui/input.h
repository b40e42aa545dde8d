#pragma once
// Input of the root widget: keys go to an open menu, then the rename field or message editor,
// then the popovers' Escape, then the composer; pointer presses resolve against the regions the
// last draw registered, topmost first. UI thread.

#include "platform/ui/event.h"
#include "ui/chat_state.h"

namespace chat::ui {

// Returns whether the event was used.
bool handle_chat_event(ChatState& state, const ruvo_ui::Event& event);

// The topmost region under `point`, or null.
const HitRegion* hit_test(const ChatState& state, ruvo_ui::Point point);

// Runs what a primary click on `region` means, then drops the reveal target.
void dispatch_click(ChatState& state, const HitRegion& region);

// The menu a secondary press on `region` opens (channel, category, own message, or else the
// workspace's), at `at`, kept inside the widget. Nothing without a region.
void open_context_menu(ChatState& state, const HitRegion* region, ruvo_ui::Point at);

// Runs item `index` of the menu for `target`; ignored without permission.
void apply_menu_choice(ChatState& state, const MenuTarget& target, std::size_t index);

// Escape: closes the first open thing among the pickers, the edit history and the thread.
// Returns whether something closed.
bool close_on_escape(ChatState& state);

} // namespace chat::ui
