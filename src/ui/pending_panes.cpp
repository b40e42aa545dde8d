#include "ui/navigation_pane.h"
#include "ui/conversation.h"
namespace chat::ui {
void draw_navigation_pane(ChatState&, const DrawContext&) {}
void click_inbox(ChatState&) {}
void click_current_context(ChatState&, std::string_view) {}
void open_channel(ChatState&, std::string_view) {}
void toggle_category(ChatState&, std::string_view) {}
void add_channel(ChatState&, std::string_view, std::string_view) {}
void add_category(ChatState&, std::string_view) {}
std::optional<OpenMenu> build_navigation_menu(const ChatState&, const HitRegion*, ruvo_ui::Point) { return {}; }
void apply_navigation_menu_choice(ChatState&, const MenuTarget&, std::size_t) {}
void begin_rename(ChatState&, RenameTarget) {}
void commit_rename(ChatState&) {}
void cancel_rename(ChatState&) {}
bool swipe_press(ChatState&, const HitRegion&, ruvo_ui::Point) { return false; }
void swipe_move(ChatState&, ruvo_ui::Point) {}
void swipe_release(ChatState&, ruvo_ui::Point) {}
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
