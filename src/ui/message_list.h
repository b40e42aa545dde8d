#pragma once
// The scrolling message list of the conversation column: the day label, the rows, the
// empty-channel placeholder and the "↓ Jump to latest" pill, with the scroll position kept
// relative to the bottom of the content so new messages either follow or stay out of the
// way. UI thread.

#include "ui/message_rows.h"

#include <string_view>

namespace chat::ui {

// From the bottom of the header to 6 pixels above the main composer, across the column.
ruvo_ui::Rect message_list_rect(const ChatState& state, ruvo_ui::TextRenderer& text);

// Measures the rows, settles the scroll position, paints the list clipped to its rectangle and
// then the jump pill when the list is not at the latest message.
void draw_message_list(ChatState& state, const DrawContext& ctx);

// One frame's scroll rules for content of height `content_height` in `viewport`: keep the
// visible messages in place when new content arrives while scrolled up, bring a pending jump
// target to the middle, clamp, and note whether the list follows the latest message. Returns
// the y of the content's top. `target_top` is the jump target's row top within the content and
// its height, when it is a row.
struct RowSpan {
    double top = 0;
    double height = 0;
};
double settle_scroll(ChatState& state, double content_height, const ruvo_ui::Rect& viewport,
                     std::optional<RowSpan> target);

// A wheel movement in pixels; positive scrolls towards older messages. Clamped on the next
// frame.
void scroll_messages(ChatState& state, double dy_pixels);

// Back to the latest message, following it again.
void click_jump_to_latest(ChatState& state);

// Brings a message into view on the next frame and highlights it until the next click.
void reveal_message(ChatState& state, std::string_view message_id);

// The pill's rectangle for a list in `viewport` (at text scale state.z).
ruvo_ui::Rect jump_pill_rect(const ChatState& state, ruvo_ui::TextRenderer& text,
                             const ruvo_ui::Rect& viewport);

} // namespace chat::ui
