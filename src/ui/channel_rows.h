#pragma once
// The channel rows of the sidebar in workspace mode, with the people in each voice channel's
// call listed under it. UI thread.

#include "platform/ui/geometry.h"
#include "ui/chat_state.h"
#include "ui/draw_context.h"

#include <string_view>

namespace chat::ui {

// Paints the current workspace's channels of `category` (empty: those without one) from `top`,
// in a list whose left edge is `left`; regions are cut to `visible`. Returns where the next
// item starts.
double draw_channel_rows(ChatState& state, const DrawContext& ctx, const ruvo_ui::Rect& visible,
                         double left, double top, std::string_view category);

} // namespace chat::ui
