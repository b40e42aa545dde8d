/*
 * Routes every event of the chat widget. An open menu sees each event first. A key then goes to an
 * input that is composing, or else to the rename field, the message editor, Ctrl+End, Tab, the
 * focus ring, the composer or Escape, in that order. Primary presses resolve against the last
 * draw's HitList and go through dispatch_click, which ends every click by clearing jump_target and
 * refreshing the projection. Composer input and menu choices are gated by the ChangeWorkspace
 * permission, and composer input also by whether a popover is open.
 */
#include "ui/input.h"

#include "ui/attachment_picker.h"
#include "ui/composing.h"
#include "ui/control_labels.h"
#include "ui/control_nodes.h"
#include "ui/conversation_clicks.h"
#include "ui/conversation_header.h"
#include "ui/details_pane.h"
#include "ui/dispatch.h"
#include "ui/edit_history_popover.h"
#include "ui/emoji_picker.h"
#include "ui/focus.h"
#include "ui/layout.h"
#include "ui/message_list.h"
#include "ui/message_menu.h"
#include "ui/navigation_clicks.h"
#include "ui/navigation_menus.h"
#include "ui/rename.h"
#include "ui/swipe.h"

namespace chat::ui {

namespace {

bool is_key_or_text(const ruvo_ui::Event& event)
{
    return std::holds_alternative<ruvo_ui::KeyDown>(event) ||
           std::holds_alternative<ruvo_ui::TextCommit>(event) ||
           std::holds_alternative<ruvo_ui::TextComposition>(event);
}

// Composer keys, composer text and menu choices all require this capability.
bool may_write(const ChatState& state)
{
    return state.permissions.check(ruvo_ui::Capability::ChangeWorkspace);
}

// While any of these is open, keys and text must not reach the composer.
bool popover_open(const ChatState& state)
{
    return state.emoji_open || state.edit_history_target.has_value() ||
           state.attachments.picker_open();
}

std::array<ruvo_ui::TextInput*, 4> all_inputs(ChatState& state)
{
    return {&state.main_composer, &state.thread_composer, &state.edit_input, &state.rename_input};
}

// Returns the first focused input in the order main, thread, edit, rename, or null when none has
// focus.
ruvo_ui::TextInput* focused_input(ChatState& state)
{
    for (auto* input : all_inputs(state)) {
        if (input->focused())
            return input;
    }
    return nullptr;
}

// The controls whose Enter and Space belong to the text field rather than to dispatch_click.
bool is_text_field(HitKind kind)
{
    return kind == HitKind::FocusMain || kind == HitKind::FocusThread ||
           kind == HitKind::FocusEdit || kind == HitKind::FocusRename;
}

// The node the ring is on, when the ring is on and the node still exists.
std::optional<ControlNode> ring_node(const ChatState& state)
{
    // Nodes are rebuilt from the current regions, so an index left from a frame with more controls
    // yields nothing.
    if (!state.focus_ring)
        return std::nullopt;
    auto nodes = control_nodes(state);
    if (*state.focus_ring >= nodes.size())
        return std::nullopt;
    return nodes[*state.focus_ring];
}

// Tab and Shift+Tab walk the controls, wrapping at the ends.
void move_focus_ring(ChatState& state, bool backwards)
{
    auto nodes = control_nodes(state);
    if (nodes.empty()) {
        state.focus_ring.reset();
        return;
    }
    std::size_t count = nodes.size();
    std::size_t next;
    // A missing or stale ring starts at an end. Otherwise it steps with wrap-around, adding count
    // − 1 so the unsigned index never goes below zero: with 12 nodes, going backwards from 0 gives
    // 11.
    if (!state.focus_ring || *state.focus_ring >= count)
        next = backwards ? count - 1 : 0;
    else
        next =
            backwards ? (*state.focus_ring + count - 1) % count : (*state.focus_ring + 1) % count;
    state.focus_ring = next;
    auto kind = nodes[next].target.kind;
    // Landing on a composer gives it keyboard focus, so typing goes there.
    if (kind == HitKind::FocusMain || kind == HitKind::FocusThread) {
        state.thread_composer_focused = kind == HitKind::FocusThread;
        sync_focus(state);
        return;
    }
    // Any other node takes keyboard focus off both composers and collapses their selection to the
    // caret.
    for (auto* input : {&state.main_composer, &state.thread_composer}) {
        input->set_focused(false, Clock::now());
        input->select(input->caret(), input->caret());
    }
}

bool handle_key(ChatState& state, const ruvo_ui::KeyDown& key, const ruvo_ui::Event& event)
{
    // A rename in progress takes every key: Escape cancels it, a submitting key commits it, and
    // anything else edits the field.
    if (state.rename) {
        if (key.key == "Escape") {
            cancel_rename(state);
            return true;
        }
        if (state.rename_input.handle_event(event, Clock::now()).submit)
            commit_rename(state);
        return true;
    }
    // The message editor likewise takes every key: Escape cancels the edit and a submit saves it.
    if (state.editing) {
        if (key.key == "Escape") {
            cancel_edit(state);
            return true;
        }
        if (state.edit_input.handle_event(event, Clock::now()).submit)
            save_edit(state);
        state.edit_input.take_dirty();
        return true;
    }
    if (key.key == "End" && key.modifiers.control) {
        click_jump_to_latest(state);
        return true;
    }
    if (key.key == "Tab") {
        move_focus_ring(state, key.modifiers.shift);
        return true;
    }
    // With the ring on a button, Enter and Space click it like a primary press.
    if (key.key == "Enter" || key.key == " ") {
        auto node = ring_node(state);
        // On a text field the keys are the field's own (Enter sends, Space is a space).
        if (node && !is_text_field(node->target.kind)) {
            dispatch_click(state, node->target);
            return true;
        }
        // A ring whose node no longer exists is dropped.
        if (!node)
            state.focus_ring.reset();
    }
    // Escape is kept out of the composer, so it reaches close_on_escape.
    if (may_write(state) && !popover_open(state) && key.key != "Escape") {
        handle_composer_key(state, event);
        return true;
    }
    if (key.key == "Escape")
        return close_on_escape(state);
    // A popover is open: other keys must not reach what lies under it.
    return popover_open(state);
}

bool handle_text(ChatState& state, const ruvo_ui::Event& event)
{
    // The ring on a button: its Space arrives as text too, and belongs to no field.
    if (auto node = ring_node(state); node && !is_text_field(node->target.kind))
        return true;
    if (state.rename) {
        state.rename_input.handle_event(event, Clock::now());
        return true;
    }
    if (state.editing) {
        state.edit_input.handle_event(event, Clock::now());
        state.edit_input.take_dirty();
        return true;
    }
    // Without permission, or while a popover is open, the text is reported as unused.
    if (!may_write(state) || popover_open(state))
        return false;
    handle_composer_key(state, event);
    return true;
}

// Tooltips name the few controls whose look does not say what they do, and the conversation
// header names the channel.
void update_hover(ChatState& state)
{
    static constexpr HitKind tooltip_kinds[] = {HitKind::Inbox,          HitKind::CurrentContext,
                                                HitKind::AddReaction,    HitKind::Send,
                                                HitKind::ComposerEmoji,  HitKind::Attach,
                                                HitKind::ToggleLeftFlap, HitKind::ToggleRightFlap};
    const auto& regions = state.hits.regions();
    auto now = Clock::now();
    // Walks from the last painted region and skips other kinds, so the topmost tooltip kind under
    // the pointer wins even when it lies beneath another region.
    for (auto it = regions.rbegin(); it != regions.rend(); ++it) {
        if (!it->rect.contains(state.pointer))
            continue;
        if (std::ranges::find(tooltip_kinds, it->kind) != std::end(tooltip_kinds)) {
            state.tooltips.set_target(state.pointer, control_label(state, *it), now);
            return;
        }
    }
    const auto* top = hit_test(state, state.pointer);
    // The channel tooltip shows only when nothing, or a Dismiss backdrop, is topmost over the
    // header.
    if (header_rect(state).contains(state.pointer) && (!top || top->kind == HitKind::Dismiss)) {
        for (const auto& c : state.projection().channels) {
            if (c.id != state.selection.channel)
                continue;
            std::string text = std::string(c.voice ? "🔊" : "#") + " " + c.name;
            // The topic is appended only when it has a non-whitespace character: channel
            // "Planning" with topic "release notes" gives "# Planning — release notes".
            if (c.topic.find_first_not_of(" \t\r\n") != std::string::npos)
                text += " — " + c.topic;
            state.tooltips.set_target(state.pointer, text, now);
            return;
        }
    }
    // When nothing qualifying is under the pointer, any shown tooltip is cleared.
    state.tooltips.clear();
}

// A sliding pane lies over the scrim that closes it; a press on the pane's own empty space
// must not reach that scrim.
bool on_pane_over_scrim(const ChatState& state, ruvo_ui::Point p)
{
    // A pane still sliding out (value above 0.001) counts as drawn, so presses on it are still
    // caught.
    bool details_drawn = state.details_pane.shown() || state.details_pane.value > 0.001;
    // The details pane covers the scrim only in compact layout, and the navigation pane only in
    // narrow layout.
    if (state.compact && details_drawn && details_rect(state).contains(p))
        return true;
    bool nav_drawn = state.nav_pane.shown() || state.nav_pane.value > 0.001;
    double left = nav_x(state);
    ruvo_ui::Rect nav{left, state.rect.y0, left + nav_width, state.rect.y1};
    return state.narrow && nav_drawn && nav.contains(p);
}

bool handle_pointer_down(ChatState& state, const ruvo_ui::PointerDown& down)
{
    state.pointer = down.position;
    const HitRegion* hit = hit_test(state, down.position);
    // A press on the pane itself, where the topmost region is the scrim's Dismiss, is swallowed
    // without closing the pane.
    if (hit && hit->kind == HitKind::Dismiss && on_pane_over_scrim(state, down.position))
        return true;
    if (down.button == ruvo_ui::PointerButton::Secondary) {
        open_context_menu(state, hit, down.position);
        // A secondary press is reported as used only when it hit a region.
        return hit != nullptr;
    }
    if (down.button != ruvo_ui::PointerButton::Primary)
        return false;
    // Any primary press that gets this far ends keyboard navigation, even one on empty space.
    state.focus_ring.reset();
    if (!hit)
        return false;
    // Channel rows start a swipe, which later PointerMove and PointerUp events carry on, instead
    // of clicking at once.
    if (hit->kind == HitKind::Channel) {
        swipe_press(state, *hit, down.position);
        return true;
    }
    // Copy: the click may rebuild what the regions point into.
    HitRegion region = *hit;
    dispatch_click(state, region);
    bool text_field = region.kind == HitKind::FocusRename || region.kind == HitKind::FocusEdit ||
                      region.kind == HitKind::FocusMain || region.kind == HitKind::FocusThread;
    // Once a text field has taken focus, the press is forwarded to it, so the field also sees the
    // press that focused it.
    if (text_field) {
        if (auto* input = focused_input(state))
            input->handle_event(down, Clock::now());
    }
    return true;
}

} // namespace

const HitRegion* hit_test(const ChatState& state, ruvo_ui::Point point)
{
    return state.hits.topmost_at(point);
}

bool close_on_escape(ChatState& state)
{
    // Closes one thing per press, in the order attachment picker, emoji picker, edit history,
    // expanded call, open thread. With the emoji picker and a thread both open, the first Escape
    // closes only the picker.
    if (state.attachments.picker_open()) {
        close_attachment_picker(state);
        return true;
    }
    if (state.emoji_open) {
        state.emoji_open = false;
        state.reaction_picker_target.reset();
        return true;
    }
    if (state.edit_history_target) {
        state.edit_history_target.reset();
        return true;
    }
    if (state.call.in_call && state.call.expanded) {
        state.call.expanded = false;
        // Collapsing the call changes the layout, so the layout is marked for recomputation.
        state.layout_dirty = true;
        return true;
    }
    if (state.selection.thread_open) {
        state.selection.thread_open.reset();
        // The thread composer can no longer hold focus. Focus goes back to the main composer
        // unless an edit or rename is active, and the projection is rebuilt without the thread.
        state.thread_composer_focused = false;
        sync_focus(state);
        refresh_projection(state);
        return true;
    }
    return false;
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
    case HitKind::Reaction:
        click_reaction(state, region.first, region.second);
        break;
    case HitKind::AddReaction:
        // The popover opens at the region's anchor, or at the last pointer position if the region
        // has none. AddReaction passes the message id, so the picker reacts instead of inserting.
        open_emoji_picker(state, region.anchor.value_or(state.pointer), region.first);
        break;
    case HitKind::OpenThread:
        click_open_thread(state, region.first);
        break;
    case HitKind::EditHistory:
        open_edit_history(state, region.anchor.value_or(state.pointer), region.first);
        break;
    case HitKind::MessageMenu:
        // A primary click on the message menu button opens the same menu as a secondary press, at
        // the pointer.
        open_context_menu(state, &region, state.pointer);
        break;
    case HitKind::EditSave:
        save_edit(state);
        break;
    case HitKind::EditCancel:
        cancel_edit(state);
        break;
    case HitKind::EmojiChoice:
        choose_emoji(state, region.first);
        break;
    case HitKind::FocusMain:
        state.thread_composer_focused = false;
        sync_focus(state);
        break;
    case HitKind::FocusThread:
        state.thread_composer_focused = true;
        sync_focus(state);
        break;
    case HitKind::Send:
        send_message(state);
        break;
    case HitKind::JumpToLatest:
        click_jump_to_latest(state);
        break;
    case HitKind::ComposerEmoji:
        open_emoji_picker(state, region.anchor.value_or(state.pointer), std::nullopt);
        break;
    case HitKind::Attach:
        open_attachment_picker(state);
        break;
    case HitKind::AttachPick:
        pick_attachment(state, region.first);
        break;
    case HitKind::CloseThread:
        click_close_thread(state);
        break;
    case HitKind::ToggleLeftFlap:
        toggle_left_flap(state);
        break;
    case HitKind::ToggleRightFlap:
        toggle_right_flap(state);
        break;
    // A backdrop press closes the topmost popover in the same order as Escape, or else the sliding
    // panes.
    case HitKind::Dismiss:
        if (state.attachments.picker_open()) {
            close_attachment_picker(state);
        } else if (state.emoji_open) {
            state.emoji_open = false;
            state.reaction_picker_target.reset();
        } else if (state.edit_history_target) {
            state.edit_history_target.reset();
        } else {
            dismiss_panes(state);
        }
        break;
    default:
        // Voice channels and calls answer their kinds where those are built.
        break;
    }
    // Every dispatched click drops the reveal target and rebuilds the projection, including clicks
    // of kinds ignored above.
    state.jump_target.reset();
    refresh_projection(state);
}

void open_context_menu(ChatState& state, const HitRegion* region, ruvo_ui::Point at)
{
    if (!region)
        return;
    // Message menus are built for the message's id. Every other region gets the navigation menu,
    // which decides by the region.
    if (region->kind == HitKind::MessageMenu)
        state.menu = build_message_menu(state, region->first, at);
    else
        state.menu = build_navigation_menu(state, region, at);
}

void apply_menu_choice(ChatState& state, const MenuTarget& target, std::size_t index)
{
    // Permission is checked when an item is chosen, so a menu left open without permission runs
    // nothing.
    if (!may_write(state))
        return;
    if (target.kind == MenuTargetKind::Message)
        apply_message_menu_choice(state, target.id, index);
    else
        apply_navigation_menu_choice(state, target, index);
}

bool handle_chat_event(ChatState& state, const ruvo_ui::Event& event)
{
    if (state.menu && state.menu->menu.is_open()) {
        auto response = state.menu->menu.handle_event(event);
        // The menu is reset before the choice runs, so a menu opened by the choice is not cleared
        // afterwards.
        if (response.chosen) {
            auto target = state.menu->target;
            state.menu.reset();
            apply_menu_choice(state, target, *response.chosen);
            return true;
        }
        if (response.close)
            state.menu.reset();
        if (response.consumed)
            return true;
        // Unconsumed events are still swallowed while the menu stays open. Pointer moves and
        // secondary presses fall through, so a secondary press can open another menu.
        bool secondary =
            std::holds_alternative<ruvo_ui::PointerDown>(event) &&
            std::get<ruvo_ui::PointerDown>(event).button == ruvo_ui::PointerButton::Secondary;
        if (state.menu && !secondary && !std::holds_alternative<ruvo_ui::PointerMove>(event))
            return true;
    }

    if (const auto* key = std::get_if<ruvo_ui::KeyDown>(&event)) {
        // While an input method composes, keys belong to it.
        if (auto* input = focused_input(state); input && input->is_composing()) {
            input->handle_event(event, Clock::now());
            return true;
        }
        return handle_key(state, *key, event);
    }
    if (is_key_or_text(event))
        return handle_text(state, event);

    if (const auto* move = std::get_if<ruvo_ui::PointerMove>(&event)) {
        state.pointer = move->position;
        update_hover(state);
        if (state.swipe.active)
            swipe_move(state, move->position);
        // Moves are forwarded to all four inputs regardless of focus.
        for (auto* input : all_inputs(state))
            input->handle_event(event, Clock::now());
        // A move counts as used only while a swipe is tracking it.
        return state.swipe.active;
    }
    if (const auto* down = std::get_if<ruvo_ui::PointerDown>(&event))
        return handle_pointer_down(state, *down);
    if (const auto* up = std::get_if<ruvo_ui::PointerUp>(&event)) {
        state.pointer = up->position;
        // Only primary releases reach the inputs and end a swipe.
        if (up->button != ruvo_ui::PointerButton::Primary)
            return false;
        for (auto* input : all_inputs(state))
            input->handle_event(event, Clock::now());
        if (state.swipe.active) {
            swipe_release(state, up->position);
            return true;
        }
        return false;
    }
    if (const auto* wheel = std::get_if<ruvo_ui::Wheel>(&event)) {
        // Line-based wheel steps scroll 44 pixels each, so 3 lines scroll 132. Pixel deltas pass
        // through unchanged.
        double delta = wheel->unit == ruvo_ui::WheelUnit::Lines ? wheel->dy * 44 : wheel->dy;
        scroll_messages(state, delta);
        return true;
    }
    // Leaving the widget hides any tooltip, but the event is still reported as unused.
    if (std::holds_alternative<ruvo_ui::PointerLeave>(event))
        state.tooltips.clear();
    return false;
}

} // namespace chat::ui
