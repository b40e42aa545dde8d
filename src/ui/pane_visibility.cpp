/*
 * Decides whether a side pane should be shown from the user's preference, the user's override and
 * the width's auto-hide flag. It also moves an animated value between 0 and 1 towards that result:
 * set_auto_hidden takes each frame's flag and step advances the value.
 */
#include "ui/pane_visibility.h"

#include <algorithm>
#include <cmath>

namespace chat::ui {

PaneVisibility::PaneVisibility(bool preferred, Clock::time_point now)
    : value(preferred ? 1.0 : 0.0)
    , preferred_open(preferred)
    , last_step(now)
{
}

bool PaneVisibility::shown() const
{
    if (override_shown)
        return *override_shown;
    return preferred_open && !auto_hidden();
}

void PaneVisibility::set_auto_hidden(bool flag)
{
    // The first flag snaps the value to the current result, with no animation.
    if (!last_auto_hidden) {
        last_auto_hidden = flag;
        value = shown() ? 1.0 : 0.0;
        return;
    }
    // Only a change of the flag drops the override, so repeating the same flag every frame keeps
    // the user's toggle.
    if (flag != *last_auto_hidden) {
        last_auto_hidden = flag;
        override_shown.reset();
    }
}

bool PaneVisibility::step(Clock::time_point now)
{
    // A long pause (a hidden window, a breakpoint in a debugger) must not make the pane jump.
    double dt = std::min(std::chrono::duration<double>(now - last_step).count(), 0.1);
    dt = std::max(dt, 0.0);
    last_step = now;
    double target = shown() ? 1.0 : 0.0;
    // This is an exponential approach at rate 14 per second: with the capped dt of 0.1, 1 − e^−1.4
    // ≈ 0.75 of the remaining gap closes in one step.
    value += (1 - std::exp(-14 * dt)) * (target - value);
    if (std::abs(value - target) < 0.001) {
        value = target;
        return false;
    }
    return true;
}

double ease(double t)
{
    double c = std::clamp(t, 0.0, 1.0);
    double inv = 1 - c;
    return 1 - inv * inv * inv;
}

} // namespace chat::ui
