#pragma once
// The card a message's attachment shows in the conversation: a picture area for images, a play
// glyph for videos, a document glyph for files, each with its title and caption; a locked card
// when the attachment may not be shown. UI thread.

#include <string>

#include "actions/message_parts.h"
#include "platform/ui/geometry.h"
#include "ui/chat_state.h"
#include "ui/draw_context.h"

namespace chat::ui {

// A content-store identifier (64 hexadecimal digits, either case) or one of the two demo
// pictures, and the user may read shared content.
bool attachment_viewable(const ChatState& state, const actions::Attachment& attachment);

// The caption under the title: "1280×720", "video · 6.5 MB", "MD · 2 KB", ...
std::string attachment_caption(const actions::Attachment& attachment);

// The block's height in a text column `width` wide at text scale `z`, including the space
// below it.
double attachment_block_height(const actions::Attachment& attachment, double width, double z);

// Paints the card at the top-left of `block` (as wide as the block, as tall as its height).
void draw_attachment_card(const ChatState& state, const DrawContext& ctx, const actions::Attachment& attachment,
                          const ruvo_ui::Rect& block);

} // namespace chat::ui
