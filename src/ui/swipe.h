#pragma once
// Swipe to delete on the text-channel rows of the current workspace: a press starts the swipe,
// moves drag the row to the left, and the release deletes the channel (far enough), opens it
// (barely moved) or lets it spring back. UI thread.

#include "platform/ui/geometry.h"
#include "ui/chat_state.h"

#include <string_view>

namespace chat::ui {

// How far the release must be left of the press to delete, and how little a press may move to
// still count as a click.
inline constexpr double swipe_delete_distance = 88;
inline constexpr double swipe_click_slop = 6;

// A primary press on `region`. On a `Channel` row of the current workspace it starts a swipe;
// on a row of another workspace (an inbox row) it opens the channel at once. Returns whether the
// press was used; other regions are left to the caller.
bool swipe_press(ChatState& state, const HitRegion& region, ruvo_ui::Point p);
void swipe_move(ChatState& state, ruvo_ui::Point p);
void swipe_release(ChatState& state, ruvo_ui::Point p);

// How far the row of `channel` is drawn shifted to the left; 0 when it is not being swiped.
double swipe_offset(const ChatState& state, std::string_view channel);

} // namespace chat::ui
