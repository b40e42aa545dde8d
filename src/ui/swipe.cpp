/*
 * Drives swipe-to-delete through the shared `state.swipe`: `swipe_press` records the start point,
 * `swipe_move` updates the current point, and `swipe_release` clears the swipe and then deletes,
 * opens or does nothing. `swipe_offset` turns the same record into the row's drawn shift while the
 * pointer is down.
 */
#include "ui/swipe.h"

#include "ui/navigation_clicks.h"

#include <algorithm>
#include <cmath>

namespace chat::ui {

bool swipe_press(ChatState& state, const HitRegion& region, ruvo_ui::Point p)
{
    if (region.kind != HitKind::Channel)
        return false;
    // `row` counts only the current workspace's channels, in projection order, so it is the
    // channel's index among them.
    std::size_t row = 0;
    for (const auto& channel : state.projection().channels) {
        if (channel.workspace != state.selection.workspace)
            continue;
        if (channel.id == region.first) {
            state.swipe = {true, p, p, row, channel.id};
            return true;
        }
        ++row;
    }
    // A Channel region whose channel is not among the current workspace's opens at once, without a
    // swipe.
    open_channel(state, region.first);
    return true;
}

void swipe_move(ChatState& state, ruvo_ui::Point p)
{
    if (state.swipe.active)
        state.swipe.current = p;
}

void swipe_release(ChatState& state, ruvo_ui::Point p)
{
    if (!state.swipe.active)
        return;
    // The swipe is cleared before acting, so `delete_channel` and `open_channel` never see a swipe
    // still active.
    auto swipe = std::move(state.swipe);
    state.swipe = {};
    // For example, a press at x 300 released at 200 gives dx -100, which reaches 88 and deletes. A
    // release at 303 gives |dx| 3 < 6 and opens. A release at 250 does neither, and the row
    // springs back.
    double dx = p.x - swipe.start.x;
    // A drag to the right is movement too: only a press that stayed put opens the channel.
    if (-dx >= swipe_delete_distance)
        delete_channel(state, swipe.channel);
    else if (std::abs(dx) < swipe_click_slop)
        open_channel(state, swipe.channel);
}

double swipe_offset(const ChatState& state, std::string_view channel)
{
    if (!state.swipe.active || state.swipe.channel != channel)
        return 0;
    // The shift is clamped at 0, so dragging right of the press never moves the row right.
    return std::max(state.swipe.start.x - state.swipe.current.x, 0.0);
}

} // namespace chat::ui
