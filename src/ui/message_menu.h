#pragma once
// The context menu of an own message: edit, pin or unpin, delete. UI thread.

#include <optional>
#include <string_view>

#include "ui/chat_state.h"

namespace chat::ui {

inline constexpr double context_menu_width = 220;

OpenMenu build_message_menu(const ChatState& state, std::string_view message, ruvo_ui::Point at);

void apply_message_menu_choice(ChatState& state, std::string_view message, std::size_t index);

// Opens `menu` at `at`, kept inside the widget once its rectangle is known.
void open_menu_at(ruvo_ui::ContextMenu& menu, const ChatState& state, ruvo_ui::Point at);

} // namespace chat::ui
