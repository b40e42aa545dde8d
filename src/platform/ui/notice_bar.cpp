/*
 * Paints a one-line notice bar and tells which of its controls a point falls on. paint lays out
 * from the right edge inward: the dismiss box first, then the action button, then the mark, title
 * and optional detail in the space that is left. It stores the rectangles of the controls it drew.
 * hit compares a point against those, so it reflects only the most recent paint.
 */
#include "platform/ui/notice_bar.h"

#include "platform/ui/button.h"
#include "platform/ui/color.h"
#include "platform/ui/paint.h"

namespace ruvo_ui {

namespace {

// Amber reads as "attention" on both themes without claiming an error.
constexpr Color warning_color = Color::rgb(0xe0a526);

// Info uses the theme accent, Warning the fixed amber, and Error the theme's danger colour; the
// final return covers values outside the enum.
Color level_color(const Theme& theme, Notice::Level level)
{
    switch (level) {
    case Notice::Level::Info:
        return theme.accent;
    case Notice::Level::Warning:
        return warning_color;
    case Notice::Level::Error:
        return theme.danger;
    }
    return theme.accent;
}

// Warning and Error share one mark and differ only by colour.
const char* level_mark(Notice::Level level) { return level == Notice::Level::Info ? "ℹ" : "⚠"; }

} // namespace

// One control row plus padding above and below.
double NoticeBar::height(const Theme& theme) { return theme.control_height + 2 * theme.pad; }

void NoticeBar::paint(cairo_t* cr, TextRenderer& text, const Theme& theme, const Rect& rect, const Notice& notice,
                      std::optional<Point> pointer)
{
    Painter painter(cr);
    Color tone = level_color(theme, notice.level);
    // Tints the window surface with the level colour, more strongly on dark themes (0.22 against
    // 0.16). A 4-unit stripe of the full colour then marks the left edge.
    painter.fill_rect(rect, composite(tone.with_alpha(theme.mode == ThemeMode::Dark ? 0.22 : 0.16),
                                      theme.window_surface));
    painter.fill_rect({rect.x0, rect.y0, rect.x0 + 4, rect.y1}, tone);
    painter.separator_horizontal(rect.x0, rect.x1, rect.y1 - 1, theme.edge);

    double x = rect.x0 + theme.inset + 4;
    double right = rect.x1 - theme.inset;
    double mid = (rect.y0 + rect.y1) / 2;
    // Cleared on every paint so that a control no longer shown cannot be hit.
    m_action.reset();
    m_dismiss.reset();
    if (notice.dismissible) {
        // The close box is a square of control_height minus 8, centred vertically; with
        // control_height 32 it is 24 on a side and ends at the right inset.
        double side = theme.control_height - 8;
        Rect close{right - side, mid - side / 2, right, mid + side / 2};
        bool hovered = pointer && close.contains(*pointer);
        if (hovered)
            painter.fill_rounded(close, theme.corner_radius, theme.edge);
        text.draw_centered(cr, "✕", close, theme.label_size, 0, theme.muted_text);
        m_dismiss = close;
        right = close.x0 - theme.gap;
    }
    if (notice.action) {
        // The button is as wide as its label plus an inset on each side and as tall as the close
        // box; error notices get the destructive look.
        double width = text.measure_weighted(*notice.action, theme.label_size, 1).width + 2 * theme.inset;
        Rect button{right - width, mid - (theme.control_height - 8) / 2, right, mid + (theme.control_height - 8) / 2};
        ButtonLook look;
        look.kind = notice.level == Notice::Level::Error ? ButtonKind::Destructive : ButtonKind::Plain;
        look.hovered = pointer && button.contains(*pointer);
        Button::paint(cr, text, theme, button, *notice.action, look);
        m_action = button;
        right = button.x0 - theme.spacing;
    }

    double line = text.line_height(theme.body_size, 2);
    double top = mid - line / 2;
    auto mark = text.draw_text_weighted(cr, level_mark(notice.level), {x, top}, theme.body_size, 2, tone);
    x += mark.width + theme.gap;
    // The title may use all the room up to the controls, clamped at zero when the controls fill
    // the bar.
    TextStyle title{theme.body_size, 2, 0, std::max(0.0, right - x), 0, TextAlign::Left};
    auto drawn = text.draw_styled(cr, notice.title, {x, top}, title, theme.text);
    x += drawn.width + theme.spacing;
    // The detail is drawn only when more than 40 units remain after the title.
    if (!notice.detail.empty() && right - x > 40) {
        TextStyle detail{theme.label_size, 0, 0, right - x, 0, TextAlign::Left};
        // Moves the smaller detail text down so that its baseline lines up with the title's.
        double detail_top = top + text.baseline(theme.body_size, 2) - text.baseline(theme.label_size, 0);
        text.draw_styled(cr, notice.detail, {x, detail_top}, detail, theme.muted_text);
    }
}

NoticeBar::Hit NoticeBar::hit(Point point) const
{
    // The action button is checked before the dismiss box.
    if (m_action && m_action->contains(point))
        return Hit::Action;
    if (m_dismiss && m_dismiss->contains(point))
        return Hit::Dismiss;
    return Hit::None;
}

} // namespace ruvo_ui
