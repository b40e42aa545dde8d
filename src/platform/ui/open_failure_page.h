#pragma once
// What the window shows instead of its content when the application's data cannot be opened:
// what went wrong, and a choice between trying again and quitting. Enter tries again, Escape
// quits, as do the two buttons.
//
// UI thread.

#include <optional>
#include <string_view>

#include "platform/ui/geometry.h"
#include "platform/ui/text_renderer.h"
#include "platform/ui/theme.h"

namespace ruvo_ui {

class OpenFailurePage {
public:
    enum class Choice { None, TryAgain, Quit };

    // Paints the page over the whole window of `size`; `pointer` lights the button under it.
    void paint(cairo_t* cr, TextRenderer& text, const Theme& theme, Size size, std::string_view title,
               std::string_view detail, std::optional<Point> pointer);

    // What a press at `point` chooses, as last painted.
    Choice hit(Point point) const;
    // What a key chooses.
    static Choice key(std::string_view key);

private:
    std::optional<Rect> m_retry;
    std::optional<Rect> m_quit;
};

} // namespace ruvo_ui
