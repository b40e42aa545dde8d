#pragma once
// The context menus of the navigation pane (a channel, a category, the current workspace) and
// what their entries do. UI thread.

#include "platform/ui/geometry.h"
#include "ui/chat_state.h"

#include <cstddef>
#include <optional>

namespace chat::ui {

// The menu a secondary press on `region` opens at `at`, 220 wide and kept inside the widget:
// the channel menu on channel rows, the category menu on category rows and their "+" button,
// the workspace menu on any other region. No region, no menu. Message menus are not built here.
std::optional<OpenMenu> build_navigation_menu(const ChatState& state, const HitRegion* region,
                                              ruvo_ui::Point at);

// Runs entry `index` of the menu built for `target`; needs permission to change the workspace.
// Message targets and indexes past the end do nothing.
void apply_navigation_menu_choice(ChatState& state, const MenuTarget& target, std::size_t index);

} // namespace chat::ui
