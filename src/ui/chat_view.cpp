/*
 * Paints the whole interface in a fixed order: header, message list, main composer, details pane
 * and its scrim, navigation pane and its scrim, menu button, context menu, popovers, focus ring
 * and tooltips. Later items lie over earlier ones. Hit regions are cleared first and rebuilt by
 * each painter, and cursor_for reads them back for the pointer. needs_animation_frame reports
 * whether another frame is wanted without input.
 */
#include "ui/chat_view.h"

#include "platform/ui/paint.h"
#include "ui/attachment_picker.h"
#include "ui/composer.h"
#include "ui/control_nodes.h"
#include "ui/conversation_clicks.h"
#include "ui/conversation_header.h"
#include "ui/details_pane.h"
#include "ui/edit_history_popover.h"
#include "ui/emoji_picker.h"
#include "ui/focus.h"
#include "ui/layout.h"
#include "ui/message_list.h"
#include "ui/navigation_pane.h"

namespace chat::ui {

static void draw_scrim(ChatState& state, const DrawContext& ctx, double openness)
{
    auto color = ctx.theme.scrim;
    // Alpha scales with openness. A pane halfway open gives half of `scrim_strength` times the
    // theme's alpha.
    color.a *= scrim_strength * openness;
    ruvo_ui::Painter(ctx.cr).fill_rect(state.rect, color);
    // The scrim registers a Dismiss region over the whole widget, for which cursor_for keeps the
    // default cursor.
    state.hits.add(state.rect, HitKind::Dismiss);
}

static void draw_menu_button(ChatState& state, const DrawContext& ctx)
{
    auto box = menu_button_rect(state);
    ruvo_ui::Painter(ctx.cr).fill_rounded(box, 8, ruvo_ui::Colors::lift(ctx.theme, 0.72));
    ctx.text.draw_centered(ctx.cr, "☰", box, ctx.theme.title_size, 0, ctx.theme.text);
    state.hits.add(box, HitKind::ToggleLeftFlap);
}

static void draw_focus_ring(ChatState& state, const DrawContext& ctx)
{
    if (!state.focus_ring)
        return;
    auto nodes = control_nodes(state);
    // The index can outlive the node list when fewer controls are drawn than before. It is then
    // dropped rather than drawn.
    if (*state.focus_ring >= nodes.size()) {
        state.focus_ring.reset();
        return;
    }
    ruvo_ui::Painter(ctx.cr).outline(nodes[*state.focus_ring].rect, 9, ctx.theme.focus, 2);
}

static void draw_popovers(ChatState& state, const DrawContext& ctx)
{
    if (state.emoji_open)
        draw_emoji_picker(state, ctx);
    if (state.edit_history_target)
        draw_edit_history_popover(state, ctx);
    if (state.attachments.picker_open())
        draw_attachment_picker(state, ctx);
}

void draw_chat(ChatState& state, const DrawContext& ctx, Clock::time_point now)
{
    // Modes are chosen before anything paints, so the narrow and compact flags used below belong
    // to this frame.
    select_modes(state, ctx.text.scale(), now);
    state.tooltips.tick(now);
    if (state.previews)
        state.previews->begin_frame();

    state.hits.clear();
    ruvo_ui::Painter painter(ctx.cr);
    painter.fill_rect(state.rect, ctx.theme.window_surface);

    draw_conversation_header(state, ctx);
    draw_message_list(state, ctx);
    draw_main_composer(state, ctx);

    // Openness is clamped to 0..1. Values of 0.001 or less count as closed, so a scrim and pane
    // are drawn while shown or still sliding.
    double details = std::clamp(state.details_pane.value, 0.0, 1.0);
    if (state.compact && details > 0.001)
        draw_scrim(state, ctx, details);
    if (state.details_pane.shown() || state.details_pane.value > 0.001)
        draw_details_pane(state, ctx);

    // The navigation pane is handled after the details pane, so it and its scrim are painted over
    // the details pane.
    double nav = std::clamp(state.nav_pane.value, 0.0, 1.0);
    if (state.narrow && nav > 0.001)
        draw_scrim(state, ctx, nav);
    if (state.nav_pane.shown() || state.nav_pane.value > 0.001)
        draw_navigation_pane(state, ctx);

    if (shows_menu_button(state))
        draw_menu_button(state, ctx);

    if (state.menu && state.menu->menu.is_open())
        state.menu->menu.draw(ctx.cr, ctx.text, ctx.theme);
    draw_popovers(state, ctx);

    draw_focus_ring(state, ctx);
    state.tooltips.draw(ctx.cr, ctx.text, ctx.theme, state.rect);
}

ruvo_ui::CursorShape cursor_for(const ChatState& state)
{
    // The cursor follows the topmost region under the pointer. Focus regions give a text cursor,
    // the call handle gives grab, Dismiss and empty space give the default, and anything else
    // gives a pointer.
    const HitRegion* hit = state.hits.topmost_at(state.pointer);
    if (!hit)
        return ruvo_ui::CursorShape::Default;
    switch (hit->kind) {
    case HitKind::FocusRename:
    case HitKind::FocusEdit:
    case HitKind::FocusMain:
    case HitKind::FocusThread:
        return ruvo_ui::CursorShape::Text;
    case HitKind::CallDragHandle:
        return ruvo_ui::CursorShape::Grab;
    case HitKind::Dismiss:
        return ruvo_ui::CursorShape::Default;
    default:
        return ruvo_ui::CursorShape::Pointer;
    }
}

bool needs_animation_frame(const ChatState& state)
{
    if (state.panes_animating)
        return true;
    if (state.tooltips.is_pending())
        return true;
    // Cards show their pictures as soon as the cache has decoded them.
    if (state.previews && state.previews->busy())
        return true;
    return false;
}

} // namespace chat::ui
