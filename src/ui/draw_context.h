#pragma once
// What every painting function of the interface gets for one draw: the cairo context, the
// theme and the text renderer (already set to the frame's text scale). UI thread.

#include "platform/ui/text_renderer.h"
#include "platform/ui/theme.h"

typedef struct _cairo cairo_t;

namespace chat::ui {

struct DrawContext {
    cairo_t* cr;
    const ruvo_ui::Theme& theme;
    ruvo_ui::TextRenderer& text;

    // Height of one line of "Ag" at `size` (scaled by the renderer's text scale).
    double line(double size, int weight = 0) const { return text.line_height(size, weight); }
};

} // namespace chat::ui
