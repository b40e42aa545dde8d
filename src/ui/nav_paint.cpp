/*
 * Small painting helpers for the navigation pane: text centred vertically, Unicode upper-casing,
 * avatars with a presence dot, and hit regions clipped to a visible area.
 */
#include "ui/nav_paint.h"

#include "platform/ui/avatar.h"
#include "platform/ui/paint.h"
#include "platform/ui/utf8.h"

#include <glib.h>

namespace chat::ui {

ruvo_ui::TextSize draw_text_centered_at(const DrawContext& ctx, std::string_view text, double x,
                                        double center_y, double size, int weight,
                                        ruvo_ui::Color color, double max_width)
{
    ruvo_ui::TextStyle style;
    style.size = size;
    style.weight = weight;
    // A max_width of zero or less turns ellipsizing off.
    style.ellipsize_width = max_width > 0 ? max_width : 0;
    auto measured = ctx.text.measure_styled(text, style);
    // The text is measured with the same style first, so its top can be placed half its height
    // above center_y.
    return ctx.text.draw_styled(ctx.cr, text, {x, center_y - measured.height / 2}, style, color);
}

std::string upper_case(std::string_view text)
{
    // Invalid UTF-8 is replaced before the bytes reach GLib.
    auto clean = ruvo_ui::utf8::sanitize(text, false);
    gchar* upper = g_utf8_strup(clean.c_str(), static_cast<gssize>(clean.size()));
    // A null result from GLib becomes an empty string. g_free is called either way.
    std::string out = upper ? upper : "";
    g_free(upper);
    return out;
}

void draw_avatar(const DrawContext& ctx, ruvo_ui::Point center, double radius,
                 std::string_view initials, std::int64_t color_idx, std::optional<int> presence,
                 ruvo_ui::Color behind)
{
    // Masking with 7 keeps the palette index within 0..7 for any color_idx.
    ruvo_ui::Avatar::draw_at(ctx.cr, ctx.text, ctx.theme, center, radius, initials,
                             ctx.theme.avatar_color(static_cast<int>(color_idx & 7)));
    // A presence outside 0..3 draws the avatar with no dot.
    if (!presence || *presence < 0 || *presence > 3)
        return;
    ruvo_ui::Painter painter(ctx.cr);
    ruvo_ui::Point dot{center.x + 0.72 * radius, center.y + 0.72 * radius};
    // The slightly larger disc in the behind colour draws a ring 2 wide that sets the dot apart
    // from the avatar.
    painter.fill_circle(dot, 0.32 * radius + 2, behind);
    painter.fill_circle(dot, 0.32 * radius, ctx.theme.presence_color(*presence));
}

void add_visible_hit(ChatState& state, const ruvo_ui::Rect& visible, const ruvo_ui::Rect& rect,
                     HitKind kind, std::string first, std::string second)
{
    auto shown = rect.intersect(visible);
    if (shown.empty())
        return;
    state.hits.add(shown, kind, std::move(first), std::move(second));
}

} // namespace chat::ui
