/*
 * Declares the conversation view's draw passes and the click and scroll handlers their regions
 * lead to.
 */
#pragma once
#include "ui/chat_state.h"
#include "ui/draw_context.h"
namespace chat::ui {
void draw_conversation_header(ChatState&, const DrawContext&);
void draw_message_list(ChatState&, const DrawContext&);
void draw_details_pane(ChatState&, const DrawContext&);
void draw_edit_history_popover(ChatState&, const DrawContext&);
/* Toggles: clicking the open thread closes it. */
void click_open_thread(ChatState&, std::string_view msg);
void click_close_thread(ChatState&);
void click_jump_to_latest(ChatState&);
void click_reaction(ChatState&, std::string_view msg, std::string_view emoji);
void open_edit_history(ChatState&, ruvo_ui::Point anchor, std::string_view msg);
void scroll_messages(ChatState&, double dy);
}
