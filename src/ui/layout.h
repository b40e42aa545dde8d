#pragma once
// How the root widget divides its rectangle: the layout modes chosen from the width, the two
// side panes and the geometry every pane is placed by. UI thread.

#include "platform/ui/geometry.h"
#include "ui/chat_state.h"

namespace chat::ui {

inline constexpr double nav_width = 316;     // rail + sidebar list
inline constexpr double rail_width = 68;
inline constexpr double sidebar_width = 248;
inline constexpr double details_width = 360;
inline constexpr double compact_below = 1040; // effective widths
inline constexpr double narrow_below = 760;
// Alpha factor of the scrims behind a sliding pane.
inline constexpr double scrim_strength = 0.55;

// First step of every draw: takes the text scale, chooses the modes from the effective width
// and steps both pane animations.
void select_modes(ChatState& state, float z, Clock::time_point now);

double content_left(const ChatState& state);
double content_right(const ChatState& state);
ruvo_ui::Rect header_rect(const ChatState& state);
double nav_x(const ChatState& state);
ruvo_ui::Rect details_rect(const ChatState& state);

// The "☰" button is drawn when the navigation pane is out of the way and no compact thread
// covers the header.
bool shows_menu_button(const ChatState& state);
ruvo_ui::Rect menu_button_rect(const ChatState& state);

// Where the conversation title starts: past the "☰" button when it is there.
double header_title_left(const ChatState& state);

// The user's toggles, and what a click on a scrim closes.
void toggle_left_flap(ChatState& state);
void toggle_right_flap(ChatState& state);
void dismiss_panes(ChatState& state);

} // namespace chat::ui
