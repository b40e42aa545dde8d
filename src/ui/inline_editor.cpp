#include "ui/inline_editor.h"

#include <algorithm>

#include "platform/ui/button.h"
#include "platform/ui/paint.h"

namespace chat::ui {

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
    // The box reaches a little past the text so the caret and descenders are not clipped.
    ruvo_ui::Rect box{text_area.x0 - 8, text_area.y0 - 4, text_area.x1 + 8, text_area.y1 + 4};
    painter.fill_rounded(box, 10, theme.surface);
    painter.outline(box, 10, theme.focus, 1.6);
    state.edit_input.apply_layout_external({text_area.x0, text_area.y0, text_area.x1, text_area.y1});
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
