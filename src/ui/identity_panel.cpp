/*
 * Paints the sidebar's bottom panel for the local user and, during a call, registers its mute and
 * deafen toggles as hit regions. The height function returns 0 when the panel is hidden, and the
 * draw function then returns without painting. The name and status are laid out as one two-line
 * block centred vertically with the avatar.
 */
#include "ui/identity_panel.h"

#include "platform/ui/paint.h"
#include "ui/layout.h"
#include "ui/nav_paint.h"
#include "ui/navigation_model.h"
#include "ui/strings.h"

#include <algorithm>

namespace chat::ui {

double identity_panel_height(const ChatState& state, const DrawContext& ctx)
{
    if (!shows_identity_panel(state))
        return 0;
    // Two text lines plus padding, never below 56: lines of 17 and 14 with spacing 8 give 47, so
    // 56 is used.
    return std::max(ctx.line(13) + ctx.line(11) + 2 * ctx.theme.spacing, 56.0);
}

// A square call toggle; `on` paints it in the danger colour.
static void draw_toggle(ChatState& state, const DrawContext& ctx, const ruvo_ui::Rect& box,
                        std::string_view glyph, bool on, HitKind kind)
{
    ruvo_ui::Painter(ctx.cr).fill_rounded(
        box, 8, on ? ctx.theme.danger : ruvo_ui::Colors::lift(ctx.theme, 0.72));
    ctx.text.draw_centered(ctx.cr, glyph, box, 14, 0, on ? white : ctx.theme.text);
    state.hits.add(box, kind);
}

void draw_identity_panel(ChatState& state, const DrawContext& ctx, double left)
{
    double height = identity_panel_height(state, ctx);
    if (height <= 0)
        return;
    const auto& theme = ctx.theme;
    double right = left + sidebar_width;
    ruvo_ui::Rect panel{left, state.rect.y1 - height, right, state.rect.y1};
    ruvo_ui::Painter(ctx.cr).fill_rect(panel, theme.rail);
    double cy = (panel.y0 + panel.y1) / 2;

    // Without a people entry (a call only) the panel shows the identity with no presence.
    const auto* person = local_person_entry(state);
    std::string name = person ? person->name : state.me.name;
    std::string initials = person ? person->initials : state.me.initials;
    std::int64_t color = person ? person->color_idx : state.me.color_idx;
    std::optional<int> presence;
    if (person)
        presence = static_cast<int>(person->presence);

    // The avatar radius grows with zoom above 1 but never shrinks below 16 pixels.
    double radius = 16 * std::max(static_cast<double>(state.z), 1.0);
    draw_avatar(ctx, {left + theme.spacing + radius, cy}, radius, initials, color, presence,
                theme.rail);

    double text_right = right - theme.spacing;
    if (state.call.in_call) {
        double glyph = ctx.line(14);
        double side = std::max(glyph + 2 * theme.spacing, 32.0);
        // Mute sits at the right edge inside the spacing, and deafen one gap to its left. Both are
        // squares at least 32 wide, or the glyph line plus padding when that is larger.
        ruvo_ui::Rect mute{right - theme.spacing - side, cy - side / 2, right - theme.spacing,
                           cy + side / 2};
        ruvo_ui::Rect deafen{mute.x0 - theme.gap - side, mute.y0, mute.x0 - theme.gap, mute.y1};
        draw_toggle(state, ctx, deafen, state.call.deafened ? "🔕" : "🎧", state.call.deafened,
                    HitKind::CallDeafen);
        draw_toggle(state, ctx, mute, state.call.muted ? "🔇" : "🎤", state.call.muted,
                    HitKind::CallMute);
        // The name and status are ellipsized before the buttons.
        text_right = deafen.x0 - theme.gap;
    }

    double text_x = left + theme.spacing + 2 * radius + theme.gap;
    // Clamped to 1 so the ellipsize width stays positive when the buttons leave no room.
    double width = std::max(text_right - text_x, 1.0);
    double name_height = ctx.line(13);
    double block = name_height + ctx.line(11);
    // Centres the two-line block on the panel's midline, the same line the avatar and buttons
    // share.
    double block_top = cy - block / 2;
    ruvo_ui::TextStyle style;
    style.size = 13;
    style.ellipsize_width = width;
    ctx.text.draw_styled(ctx.cr, name, {text_x, block_top}, style, theme.text);
    style.size = 11;
    auto status = tr(state.call.in_call ? "chat-identity-in-voice" : "chat-identity-available");
    ctx.text.draw_styled(ctx.cr, status, {text_x, block_top + name_height}, style,
                         theme.muted_text);
}

} // namespace chat::ui
