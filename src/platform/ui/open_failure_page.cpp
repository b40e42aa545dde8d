/*
 * Lays out and paints a centred card holding a title, a wrapped detail text and two buttons, and
 * maps presses and keys to a choice. paint measures the detail first so the card's height fits it,
 * then draws from the top down and places the buttons from the card's right edge towards the left,
 * remembering their rectangles. hit reads those rectangles, so it answers None until paint has run
 * once. key needs no painted state.
 */
#include "platform/ui/open_failure_page.h"

#include <algorithm>

#include "platform/ui/button.h"
#include "platform/ui/paint.h"

namespace ruvo_ui {

void OpenFailurePage::paint(cairo_t* cr, TextRenderer& text, const Theme& theme, Size size, std::string_view title,
                            std::string_view detail, std::optional<Point> pointer)
{
    Painter painter(cr);
    double margin = 2 * theme.inset;
    // The card is at most 560 wide, and on a narrower window it leaves one inset on each side; the
    // detail wraps at the card's width less both margins.
    double width = std::min(560.0, size.width - 2 * theme.inset);
    TextStyle body{theme.body_size, 0, width - 2 * margin, 0, 0, TextAlign::Left};
    auto body_size = text.measure_styled(detail, body);
    double title_size = theme.title_size + 4;
    double title_height = text.line_height(title_size, 3);
    // From top to bottom: margin, one title line, spacing, the wrapped detail, two spacings, a row
    // of buttons, margin.
    double height = 2 * margin + title_height + theme.spacing + body_size.height + 2 * theme.spacing +
                    theme.control_height;
    Rect card{(size.width - width) / 2, (size.height - height) / 2, (size.width + width) / 2,
              (size.height + height) / 2};
    painter.shadow(card, 12, theme);
    painter.card(card, 12, theme.popover, theme);
    double x = card.x0 + margin;
    double y = card.y0 + margin;
    text.draw_text_weighted(cr, title, {x, y}, title_size, 3, theme.text);
    y += title_height + theme.spacing;
    text.draw_styled(cr, detail, {x, y}, body, theme.muted_text);
    y += body_size.height + 2 * theme.spacing;

    double right = card.x1 - margin;
    // Each call puts a button whose right edge is at `right`, as wide as its bold label plus three
    // insets, then moves `right` past it and a gap. So the first button painted, "Try again", sits
    // rightmost, and "Quit" sits to its left.
    auto button = [&](std::string_view label, ButtonKind kind) {
        double w = text.measure_weighted(label, theme.label_size, 1).width + 3 * theme.inset;
        Rect rect{right - w, y, right, y + theme.control_height};
        ButtonLook look;
        look.kind = kind;
        look.hovered = pointer && rect.contains(*pointer);
        Button::paint(cr, text, theme, rect, label, look);
        right = rect.x0 - theme.gap;
        return rect;
    };
    m_retry = button("Try again", ButtonKind::Primary);
    m_quit = button("Quit", ButtonKind::Plain);
}

OpenFailurePage::Choice OpenFailurePage::hit(Point point) const
{
    if (m_retry && m_retry->contains(point))
        return Choice::TryAgain;
    if (m_quit && m_quit->contains(point))
        return Choice::Quit;
    return Choice::None;
}

OpenFailurePage::Choice OpenFailurePage::key(std::string_view key)
{
    if (key == "Enter")
        return Choice::TryAgain;
    if (key == "Escape")
        return Choice::Quit;
    return Choice::None;
}

} // namespace ruvo_ui
