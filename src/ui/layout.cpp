/*
 * Turns the root rectangle and text scale into layout modes once per frame, then answers geometry
 * queries from that stored state. select_modes must run first in a frame, since every other
 * function reads the narrow, compact, z and pane values it writes. A side pane takes column space
 * only outside its overlay mode; inside that mode it slides over the content.
 */
#include "ui/layout.h"

#include <algorithm>

namespace chat::ui {

void select_modes(ChatState& state, float z, Clock::time_point now)
{
    state.z = z;
    // Divides only by scales above 1, so z 2 turns 2080 pixels into 1040 (wide) while z 0.8 leaves
    // 1040 as it is.
    double width = (state.rect.x1 - state.rect.x0) / std::max(static_cast<double>(z), 1.0);
    // A window not laid out yet says nothing about the modes.
    if (width >= 1) {
        state.narrow = width < narrow_below;
        state.compact = width < compact_below;
        state.nav_pane.set_auto_hidden(state.narrow);
        state.details_pane.set_auto_hidden(state.compact);
    }
    // Both panes step on separate lines so neither is skipped; joined with || the second would not
    // advance while the first moved.
    bool nav_moving = state.nav_pane.step(now);
    bool details_moving = state.details_pane.step(now);
    state.panes_animating = nav_moving || details_moving;
}

double content_left(const ChatState& state)
{
    if (!state.narrow && state.nav_pane.shown())
        return state.rect.x0 + nav_width;
    return state.rect.x0;
}

double content_right(const ChatState& state)
{
    if (!state.compact && state.details_pane.shown())
        return state.rect.x1 - details_width;
    return state.rect.x1;
}

ruvo_ui::Rect header_rect(const ChatState& state)
{
    return {content_left(state), state.rect.y0, content_right(state), state.rect.y0 + 60 * state.z};
}

double nav_x(const ChatState& state)
{
    if (!state.narrow)
        return state.rect.x0;
    // Slides from x0 - 316 at value 0 to x0 at value 1.
    return state.rect.x0 - nav_width * (1 - ease(state.nav_pane.value));
}

ruvo_ui::Rect details_rect(const ChatState& state)
{
    const auto& r = state.rect;
    if (!state.compact)
        return {r.x1 - details_width, r.y0, r.x1, r.y1};
    if (state.selection.thread_open)
        return r;
    // At eased value 0 the pane starts at x1, off-screen; at 1 it ends flush with the right edge.
    double left = r.x1 - details_width * ease(state.details_pane.value);
    return {left, r.y0, left + details_width, r.y1};
}

bool shows_menu_button(const ChatState& state)
{
    return (!state.compact || !state.selection.thread_open) && (state.narrow || !state.nav_pane.shown());
}

ruvo_ui::Rect menu_button_rect(const ChatState& state)
{
    auto header = header_rect(state);
    double left = content_left(state);
    double top = header.y0 + (header.height() - 32) / 2;
    return {left + 12, top, left + 44, top + 32};
}

double header_title_left(const ChatState& state)
{
    bool nav_beside = !state.narrow && state.nav_pane.shown();
    return content_left(state) + (nav_beside ? 18 : 54);
}

void toggle_left_flap(ChatState& state)
{
    state.nav_pane.toggle();
}

void toggle_right_flap(ChatState& state)
{
    state.details_pane.toggle();
}

void dismiss_panes(ChatState& state)
{
    // Closes one pane per call, the sliding sidebar first; an unset override compares unequal to
    // true.
    if (state.narrow && state.nav_pane.override_shown == true)
        state.nav_pane.override_shown = false;
    else if (state.compact && state.details_pane.override_shown == true)
        state.details_pane.override_shown = false;
}

} // namespace chat::ui
