#pragma once
// The openness of a side pane: what the user wants (`preferred_open`, `override`), whether the
// width hides it (auto-hidden), and an animated value that follows the result. UI thread.

#include <chrono>
#include <optional>

namespace chat::ui {

using Clock = std::chrono::steady_clock;

class PaneVisibility {
public:
    PaneVisibility(bool preferred_open, Clock::time_point now);

    // Shown when the user forced it shown, or when nothing is forced, it is preferred open and
    // the width does not hide it.
    bool shown() const;

    // Takes this frame's auto-hide flag. The first call places the pane without animation;
    // crossing a breakpoint later drops the user's override.
    void set_auto_hidden(bool flag);

    // Moves `value` towards its target; returns whether it is still moving.
    bool step(Clock::time_point now);

    // The user's toggle: the opposite of what is shown now.
    void toggle() { override_shown = !shown(); }

    double value = 0;
    bool preferred_open = false;
    // None: no override; true: forced shown; false: forced hidden.
    std::optional<bool> override_shown;
    std::optional<bool> last_auto_hidden;
    Clock::time_point last_step;

private:
    bool auto_hidden() const { return last_auto_hidden.value_or(false); }
};

// 1 − (1 − t)³ with t clamped to [0, 1].
double ease(double t);

} // namespace chat::ui
