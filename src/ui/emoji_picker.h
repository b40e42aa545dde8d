#pragma once
// The emoji picker: five fixed sections of emoji in a 7-column grid, opened to react to a
// message or to insert into what the user is typing. UI thread.

#include <array>
#include <span>
#include <string_view>

#include "ui/chat_state.h"
#include "ui/draw_context.h"

namespace chat::ui {

struct EmojiSection {
    std::string_view name;
    std::span<const std::string_view> emoji;
};

std::span<const EmojiSection> emoji_sections();

inline constexpr double emoji_panel_width = 320;
inline constexpr double emoji_panel_height = 4324.0 / 7.0;

// Opens the picker at `anchor`: reacting to `message` when given, else inserting.
void open_emoji_picker(ChatState& state, ruvo_ui::Point anchor, std::optional<std::string> message);

// The panel's rectangle for the current anchor, kept inside the widget.
ruvo_ui::Rect emoji_panel_rect(const ChatState& state);

// Registers a Dismiss backdrop, then paints the panel and registers every emoji cell.
void draw_emoji_picker(ChatState& state, const DrawContext& ctx);

// A cell was chosen: toggles the reaction on the target message, or inserts the emoji. The
// picker closes either way.
void choose_emoji(ChatState& state, std::string_view emoji);

} // namespace chat::ui
