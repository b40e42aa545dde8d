#include "ui/chat_view.h"

#include "platform/ui/paint.h"
#include "ui/composer.h"
#include "ui/conversation.h"
#include "ui/dispatch.h"
#include "ui/drafts.h"
#include "ui/focus.h"
#include "ui/layout.h"
#include "ui/navigation_pane.h"

namespace chat::ui {

static void draw_scrim(ChatState& state, const DrawContext& ctx, double openness)
{
    auto color = ctx.theme.scrim;
    color.a *= scrim_strength * openness;
    ruvo_ui::Painter(ctx.cr).fill_rect(state.rect, color);
    state.hits.add(state.rect, HitKind::Dismiss);
}

static void draw_menu_button(ChatState& state, const DrawContext& ctx)
{
    auto box = menu_button_rect(state);
    ruvo_ui::Painter(ctx.cr).fill_rounded(box, 8, ruvo_ui::Colors::lift(ctx.theme, 0.72));
    ctx.text.draw_centered(ctx.cr, "☰", box, ctx.theme.title_size, 0, ctx.theme.text);
    state.hits.add(box, HitKind::ToggleLeftFlap);
}

static void draw_popovers(ChatState& state, const DrawContext& ctx)
{
    if (state.edit_history_target)
        draw_edit_history_popover(state, ctx);
}

void draw_chat(ChatState& state, const DrawContext& ctx, Clock::time_point now)
{
    select_modes(state, ctx.text.scale(), now);
    state.tooltips.tick(now);

    state.hits.clear();
    ruvo_ui::Painter painter(ctx.cr);
    painter.fill_rect(state.rect, ctx.theme.window_surface);

    draw_conversation_header(state, ctx);
    draw_message_list(state, ctx);
    draw_main_composer(state, ctx);

    double details = std::clamp(state.details_pane.value, 0.0, 1.0);
    if (state.compact && details > 0.001)
        draw_scrim(state, ctx, details);
    if (state.details_pane.shown() || state.details_pane.value > 0.001)
        draw_details_pane(state, ctx);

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

    state.tooltips.draw(ctx.cr, ctx.text, ctx.theme, state.rect);
}

void dispatch_click(ChatState& state, const HitRegion& region)
{
    switch (region.kind) {
    case HitKind::Inbox:
        click_inbox(state);
        break;
    case HitKind::CurrentContext:
        click_current_context(state, region.first);
        break;
    case HitKind::Channel:
        open_channel(state, region.first);
        break;
    case HitKind::CategoryToggle:
        toggle_category(state, region.first);
        break;
    case HitKind::AddChannel:
        add_channel(state, region.first, region.second);
        break;
    case HitKind::AddCategory:
        add_category(state, region.first);
        break;
    case HitKind::FocusRename:
    case HitKind::FocusEdit:
        sync_focus(state);
        break;
    case HitKind::FocusMain:
        state.thread_composer_focused = false;
        sync_focus(state);
        break;
    case HitKind::FocusThread:
        state.thread_composer_focused = true;
        sync_focus(state);
        break;
    case HitKind::OpenThread:
        click_open_thread(state, region.first);
        break;
    case HitKind::CloseThread:
        click_close_thread(state);
        break;
    case HitKind::JumpToLatest:
        click_jump_to_latest(state);
        break;
    case HitKind::Reaction:
        click_reaction(state, region.first, region.second);
        break;
    case HitKind::EditHistory:
        open_edit_history(state, region.anchor.value_or(state.pointer), region.first);
        break;
    case HitKind::ToggleLeftFlap:
        toggle_left_flap(state);
        break;
    case HitKind::ToggleRightFlap:
        toggle_right_flap(state);
        break;
    case HitKind::Dismiss:
        if (state.edit_history_target || state.emoji_open || state.attach_open) {
            state.edit_history_target.reset();
            state.emoji_open = false;
            state.reaction_picker_target.reset();
            state.attach_open = false;
        } else {
            dismiss_panes(state);
        }
        break;
    default:
        // The composer, message menus, calls and attachments answer their own kinds.
        break;
    }
}

static bool route_to_rename(ChatState& state, const ruvo_ui::Event& event)
{
    if (const auto* key = std::get_if<ruvo_ui::KeyDown>(&event); key && key->key == "Escape") {
        cancel_rename(state);
        return true;
    }
    auto response = state.rename_input.handle_event(event, Clock::now());
    if (response.submit)
        commit_rename(state);
    return true;
}

static ruvo_ui::TextInput* focused_input(ChatState& state)
{
    for (auto* input : {&state.rename_input, &state.edit_input, &state.thread_composer, &state.main_composer}) {
        if (input->focused())
            return input;
    }
    return nullptr;
}

// Hands an event to the focused input; a composer's changed text goes into its draft at once.
static void feed_input(ChatState& state, ruvo_ui::TextInput& input, const ruvo_ui::Event& event)
{
    input.handle_event(event, Clock::now());
    if (!input.take_dirty())
        return;
    if (&input == &state.main_composer)
        write_draft(state, ComposerKind::Main);
    else if (&input == &state.thread_composer)
        write_draft(state, ComposerKind::Thread);
    else
        return;
    refresh_projection(state);
}

static bool handle_pointer_down(ChatState& state, const ruvo_ui::PointerDown& down)
{
    state.pointer = down.position;
    const HitRegion* hit = state.hits.topmost_at(down.position);
    if (down.button == ruvo_ui::PointerButton::Secondary) {
        state.menu = build_navigation_menu(state, hit, down.position);
        return state.menu.has_value();
    }
    if (down.button != ruvo_ui::PointerButton::Primary || !hit)
        return false;
    if (hit->kind == HitKind::Channel && swipe_press(state, *hit, down.position))
        return true;
    // Clicking a text field hands it the pointer too (caret placement, selection).
    HitRegion region = *hit;
    dispatch_click(state, region);
    if (region.kind == HitKind::FocusRename || region.kind == HitKind::FocusMain || region.kind == HitKind::FocusThread
        || region.kind == HitKind::FocusEdit) {
        if (auto* input = focused_input(state))
            feed_input(state, *input, down);
    }
    return true;
}

bool handle_chat_event(ChatState& state, const ruvo_ui::Event& event)
{
    if (state.menu && state.menu->menu.is_open()) {
        auto response = state.menu->menu.handle_event(event);
        if (response.chosen) {
            auto target = state.menu->target;
            state.menu.reset();
            apply_navigation_menu_choice(state, target, *response.chosen);
            return true;
        }
        if (response.close)
            state.menu.reset();
        if (response.consumed)
            return true;
    }
    if (state.rename && (std::holds_alternative<ruvo_ui::KeyDown>(event) || std::holds_alternative<ruvo_ui::TextCommit>(event)
                         || std::holds_alternative<ruvo_ui::TextComposition>(event)))
        return route_to_rename(state, event);

    if (const auto* down = std::get_if<ruvo_ui::PointerDown>(&event))
        return handle_pointer_down(state, *down);
    if (const auto* move = std::get_if<ruvo_ui::PointerMove>(&event)) {
        state.pointer = move->position;
        if (state.swipe.active) {
            swipe_move(state, move->position);
            return true;
        }
        if (auto* input = focused_input(state))
            feed_input(state, *input, event);
        return false;
    }
    if (const auto* up = std::get_if<ruvo_ui::PointerUp>(&event)) {
        state.pointer = up->position;
        if (state.swipe.active) {
            swipe_release(state, up->position);
            return true;
        }
        if (auto* input = focused_input(state))
            feed_input(state, *input, event);
        return false;
    }
    if (const auto* wheel = std::get_if<ruvo_ui::Wheel>(&event)) {
        double pixels = wheel->unit == ruvo_ui::WheelUnit::Lines ? wheel->dy * 40 : wheel->dy;
        scroll_messages(state, pixels);
        return true;
    }
    if (std::holds_alternative<ruvo_ui::KeyDown>(event) || std::holds_alternative<ruvo_ui::TextCommit>(event)
        || std::holds_alternative<ruvo_ui::TextComposition>(event)) {
        if (auto* input = focused_input(state)) {
            feed_input(state, *input, event);
            return true;
        }
    }
    return false;
}

ruvo_ui::CursorShape cursor_for(const ChatState& state)
{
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
    return false;
}

} // namespace chat::ui
