#pragma once
#include "ui/chat_state.h"
#include "ui/draw_context.h"
namespace chat::ui {
void draw_navigation_pane(ChatState& state, const DrawContext& ctx);
void click_inbox(ChatState&);
void click_current_context(ChatState&, std::string_view workspace);
void open_channel(ChatState&, std::string_view channel);
void toggle_category(ChatState&, std::string_view category);
void add_channel(ChatState&, std::string_view workspace, std::string_view category);
void add_category(ChatState&, std::string_view workspace);
std::optional<OpenMenu> build_navigation_menu(const ChatState&, const HitRegion* region, ruvo_ui::Point at);
void apply_navigation_menu_choice(ChatState&, const MenuTarget&, std::size_t index);
void begin_rename(ChatState&, RenameTarget);
void commit_rename(ChatState&);
void cancel_rename(ChatState&);
bool swipe_press(ChatState&, const HitRegion& region, ruvo_ui::Point p);
void swipe_move(ChatState&, ruvo_ui::Point p);
void swipe_release(ChatState&, ruvo_ui::Point p);
}
