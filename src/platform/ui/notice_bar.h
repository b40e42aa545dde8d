#pragma once
// A strip across the top of the window that tells the user something the window itself cannot
// show: their data is not being saved, it was repaired, some of it could not be read. The host
// lays the root widget out below it, so it hides nothing. One line: a mark, a title, what it
// means, and up to one button and a close button.
//
// UI thread.

#include <optional>
#include <string>

#include "platform/ui/geometry.h"
#include "platform/ui/text_renderer.h"
#include "platform/ui/theme.h"

namespace ruvo_ui {

struct Notice {
    enum class Level { Info, Warning, Error };
    Level level = Level::Warning;
    std::string title;  // "Not saved: the disk is full"
    std::string detail; // what it means and what to do
    std::optional<std::string> action; // a button's label
    bool dismissible = false;          // shows a close button

    bool operator==(const Notice&) const = default;
};

class NoticeBar {
public:
    enum class Hit { None, Action, Dismiss };

    // The strip's height for `theme` (in logical pixels).
    static double height(const Theme& theme);

    // Paints `notice` in `rect` and remembers where its buttons went; `pointer` lights the one
    // under it.
    void paint(cairo_t* cr, TextRenderer& text, const Theme& theme, const Rect& rect, const Notice& notice,
               std::optional<Point> pointer);

    // What a press at `point` hits, as last painted.
    Hit hit(Point point) const;

private:
    std::optional<Rect> m_action;
    std::optional<Rect> m_dismiss;
};

} // namespace ruvo_ui
