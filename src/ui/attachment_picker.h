#pragma once
// The attachment picker popover above the main composer: the files of the attachment
// directory, each a row to share into the current channel, with the picker's status line.
// UI thread.

#include "platform/ui/geometry.h"
#include "platform/ui/text_renderer.h"
#include "ui/chat_state.h"
#include "ui/draw_context.h"

#include <string_view>

namespace chat::ui {

// The "+" control: with permission, closes the context menu, the emoji picker (and its
// reaction target) and the edit history, then opens the picker, which lists the directory
// unless a listing is already on its way.
void open_attachment_picker(ChatState& state);

// Closes the picker (a listing on its way stays outstanding).
void close_attachment_picker(ChatState& state);

// A row was chosen: imports `path` into the current channel.
void pick_attachment(ChatState& state, std::string_view path);

// The most rows the picker shows at text scale `z`: 6, 4 above 1.15, 2 above 1.5.
std::size_t attachment_picker_rows(double z);

// The panel: above the main composer, as wide as the scale asks and the widget allows.
ruvo_ui::Rect attachment_picker_rect(const ChatState& state, ruvo_ui::TextRenderer& text);

// Registers a Dismiss backdrop, then paints the panel and registers each entry as AttachPick
// (path, name) while no import is pending.
void draw_attachment_picker(ChatState& state, const DrawContext& ctx);

} // namespace chat::ui
