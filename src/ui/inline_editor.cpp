#include "ui/inline_editor.h"

#include <algorithm>

#include "platform/ui/button.h"
#include "platform/ui/paint.h"

namespace chat::ui {

// The horizontal padding a TextInput keeps inside its rectangle.
static constexpr double input_padding = 11;

double inline_editor_text_height(const ChatState& state, ruvo_ui::TextRenderer& text, double width)
{
    const auto& content = state.edit_input.text();
    double measured = content.empty() ? 0 : text.measure(content, 15, width).height;
    return std::max(measured, 19.0);
}

void draw_inline_editor(ChatState& state, const DrawContext& ctx, const ruvo_ui::Rect& text_area)
{
    const auto& theme = ctx.theme;
    ruvo_ui::Painter painter(ctx.cr);
    // The input keeps its own horizontal padding, so it reaches past the text column by that much
    // and wraps exactly where the row measured; the box frames it.
    ruvo_ui::Rect field{text_area.x0 - input_padding, text_area.y0, text_area.x1 + input_padding, text_area.y1};
    ruvo_ui::Rect box{field.x0 - 2, field.y0 - 4, field.x1 + 2, field.y1 + 4};
    painter.fill_rounded(box, 10, theme.surface);
    painter.outline(box, 10, theme.focus, 1.6);
    state.edit_input.apply_layout_external(field);
    state.edit_input.draw(ctx.cr, ctx.text, theme, Clock::now());
    state.hits.add(box, HitKind::FocusEdit);

    double row_h = 30 * state.z;
    double mid = text_area.y1 + 8 + row_h / 2;
    double hint_h = ctx.line(11);
    ctx.text.draw_text(ctx.cr, "Enter to save · Esc to cancel", {text_area.x0, mid - hint_h / 2}, 11, theme.muted_text);

    ruvo_ui::Rect save{box.x1 - 56, mid - 12, box.x1, mid + 12};
    painter.fill_rounded(save, 7, theme.accent);
    ctx.text.draw_centered(ctx.cr, "Save", save, 12.5, 2, theme.on_accent);
    ruvo_ui::Rect cancel{save.x0 - 8 - 62, mid - 12, save.x0 - 8, mid + 12};
    ruvo_ui::Button::paint(ctx.cr, ctx.text, theme, cancel, "Cancel", {.radius = 7, .label_size = 12.5});
    state.hits.add(cancel, HitKind::EditCancel);
    state.hits.add(save, HitKind::EditSave);
}

} // namespace chat::ui
