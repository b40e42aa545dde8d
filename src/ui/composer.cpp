/*
 * Draws a composer box with its attach, emoji and send buttons and lays out its text input. It
 * registers a hit region for each. The main composer is replaced by a view-only notice when the
 * user may not change the workspace.
 */
#include "ui/composer.h"

#include "actions/text_rules.h"
#include "platform/ui/button.h"
#include "platform/ui/paint.h"
#include "ui/layout.h"

#include <algorithm>

namespace chat::ui {

namespace {

constexpr double text_size = 15;

// Height of the input's text in `width`, at least one line of "Ag".
double text_height(ruvo_ui::TextRenderer& text, std::string_view content, double width)
{
    // Empty input measures "Ag", so an empty composer keeps one line's height.
    return text.measure(content.empty() ? std::string_view("Ag") : content, text_size, width)
        .height;
}

} // namespace

void draw_main_composer(ChatState& state, const DrawContext& ctx)
{
    auto box = composer_rect(state, ctx.text);
    // The notice registers no regions, so without permission the composer cannot be focused and
    // nothing can be attached or sent.
    if (!state.permissions.check(ruvo_ui::Capability::ChangeWorkspace)) {
        ruvo_ui::Painter(ctx.cr).fill_rounded(box, 14, ruvo_ui::Colors::lift(ctx.theme, 0.3));
        double h = ctx.line(14);
        ctx.text.draw_text(ctx.cr, "🔒 View-only access to this workspace",
                           {box.x0 + 16, (box.y0 + box.y1 - h) / 2}, 14, ctx.theme.muted_text);
        return;
    }
    draw_composer(state, ctx, box, ComposerKind::Main);
}

void draw_composer(ChatState& state, const DrawContext& ctx, const ruvo_ui::Rect& box,
                   ComposerKind kind)
{
    const auto& theme = ctx.theme;
    ruvo_ui::Painter painter(ctx.cr);
    bool main = kind == ComposerKind::Main;
    auto& input = main ? state.main_composer : state.thread_composer;
    // The focus outline shows only when no message is being edited and the thread-focus flag
    // matches this composer's kind.
    bool typing =
        !state.editing && (main ? !state.thread_composer_focused : state.thread_composer_focused);

    painter.fill_rounded(box, 14, theme.surface);
    auto outline = typing ? theme.focus : ruvo_ui::surface::edge_on(theme, theme.surface);
    painter.outline(box, 14, outline, typing ? 1.4 : 1);
    state.hits.add(box, main ? HitKind::FocusMain : HitKind::FocusThread);

    double ch = theme.control_height;
    double cy = (box.y0 + box.y1) / 2;
    double text_left = box.x0 + theme.inset;
    if (main) {
        // Only the main composer has the attach button, and its text starts after it.
        ruvo_ui::Rect plus{box.x0 + theme.spacing, cy - ch / 2, box.x0 + theme.spacing + ch,
                           cy + ch / 2};
        ruvo_ui::Button::paint(ctx.cr, ctx.text, theme, plus, "+", {.radius = 8, .label_size = 20});
        state.hits.add(plus, HitKind::Attach);
        text_left = plus.x1 + theme.spacing;
    }

    ruvo_ui::Rect send{box.x1 - theme.spacing - 44, cy - ch / 2, box.x1 - theme.spacing,
                       cy + ch / 2};
    // A blank input paints a disabled send button, but its Send region is still registered.
    bool can_send = !actions::is_blank(input.text());
    ruvo_ui::ButtonLook look{.kind = can_send ? ruvo_ui::ButtonKind::Primary
                                              : ruvo_ui::ButtonKind::Plain,
                             .disabled = !can_send,
                             .radius = 9,
                             .label_size = 16};
    ruvo_ui::Button::paint(ctx.cr, ctx.text, theme, send, "➤", look);
    state.hits.add(send, HitKind::Send);

    ruvo_ui::Rect emoji{send.x0 - theme.gap - ch, cy - ch / 2, send.x0 - theme.gap, cy + ch / 2};
    ctx.text.draw_centered(ctx.cr, "🙂", emoji, 16, 0, theme.muted_text);
    // The emoji region carries an anchor 140 left of the button and 8 above the box.
    state.hits.add_anchored(emoji, HitKind::ComposerEmoji, {emoji.x0 - 140, box.y0 - 8});

    double field_left = text_left - theme.pad;
    double field_right = emoji.x0 - theme.gap;
    double measured = std::max(
        text_height(ctx.text, input.text(), std::max(field_right - field_left - 22, 1.0)), 40.0);
    // The field height is at least 40 plus two gaps, capped at the box height minus two pads. For
    // example, a 76-tall box with pad 8 and gap 6 gives 52, centred, so the field's top is 12
    // below the box.
    double field_h = std::min(measured + 2 * theme.gap, box.height() - 2 * theme.pad);
    double inner_top = box.y0 + theme.pad;
    double inner_bottom = box.y1 - theme.pad;
    double top = (inner_top + inner_bottom - field_h) / 2;
    // The layout is set each draw, before drawing, so the input always uses the current box.
    input.apply_layout_external({field_left, top, field_right, top + field_h});
    input.draw(ctx.cr, ctx.text, theme, Clock::now());
}

} // namespace chat::ui
