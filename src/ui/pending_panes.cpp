/*
 * Defines the drawing of the conversation header, message list, details pane and edit-history
 * popover, together with the thread, jump, reaction and scroll handlers, as functions that do
 * nothing.
 */
#include "ui/conversation.h"
namespace chat::ui {
void draw_conversation_header(ChatState&, const DrawContext&) {}
void draw_message_list(ChatState&, const DrawContext&) {}
void draw_details_pane(ChatState&, const DrawContext&) {}
void draw_edit_history_popover(ChatState&, const DrawContext&) {}
void click_open_thread(ChatState&, std::string_view) {}
void click_close_thread(ChatState&) {}
void click_jump_to_latest(ChatState&) {}
void click_reaction(ChatState&, std::string_view, std::string_view) {}
void open_edit_history(ChatState&, ruvo_ui::Point, std::string_view) {}
void scroll_messages(ChatState&, double) {}
}
