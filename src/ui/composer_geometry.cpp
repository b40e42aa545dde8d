/*
 * Places the main composer across the content area and the thread composer inside the thread pane.
 * Each grows with its text beyond one line and sits 12 above its container's bottom.
 */
#include "ui/composer_geometry.h"

#include "ui/layout.h"

#include <algorithm>

namespace chat::ui {

static double text_height(ruvo_ui::TextRenderer& text, const std::string& value, double width)
{
    return value.empty() ? 0 : text.measure(value, 15, width).height;
}

ruvo_ui::Rect composer_rect(const ChatState& state, ruvo_ui::TextRenderer& text)
{
    double left = content_left(state);
    double right = content_right(state);
    double z = state.z;
    double wrap = std::max(right - left - 48, 40.0);
    double measured = text_height(text, state.main_composer.text(), wrap);
    // Empty text measures 0, so the height stays at 76·z. At z = 1, text measuring 60 gives 76 +
    // 41 = 117, and anything past 200 is capped.
    double height = std::clamp(76 * z + std::max(measured - 19 * z, 0.0), 76 * z, 200 * z);
    double bottom = state.rect.y1 - 12;
    return {left + 14, bottom - height, right - 14, bottom};
}

ruvo_ui::Rect thread_composer_rect(const ChatState& state, ruvo_ui::TextRenderer& text,
                                   const ruvo_ui::Rect& pane)
{
    double wrap = std::max(pane.width() - 72, 40.0);
    double measured = text_height(text, state.thread_composer.text(), wrap);
    double height = std::clamp(76 + std::max(measured - 19, 0.0), 76.0, 200.0);
    double bottom = pane.y1 - 12;
    return {pane.x0 + 12, bottom - height, pane.x1 - 12, bottom};
}

} // namespace chat::ui
