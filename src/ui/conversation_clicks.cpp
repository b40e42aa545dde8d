/*
 * Carries out clicks on the conversation view. Reaction toggles and the add-reaction picker check
 * the ChangeWorkspace permission; reactions are written as dispatched chat actions. Thread and
 * edit-history clicks only change selection and popover state, and the thread ones rebuild the
 * projection and focus.
 */
#include "ui/conversation_clicks.h"

#include "ui/dispatch.h"
#include "ui/focus.h"

#include <algorithm>

namespace chat::ui {

void click_reaction(ChatState& state, std::string_view msg, std::string_view emoji)
{
    if (!state.permissions.check(ruvo_ui::Capability::ChangeWorkspace))
        return;
    const auto& messages = state.projection().messages;
    auto message = std::ranges::find(messages, msg, &doc::MessageRecord::id);
    // The reaction the local user already holds, under the current id or one replaced during
    // this run (so a chip shown as "mine" always toggles off).
    std::optional<std::string> reacted_as;
    if (message != messages.end()) {
        auto group = std::ranges::find(message->reactions, emoji, &doc::ReactionGroup::emoji);
        if (group != message->reactions.end()) {
            // The current id is preferred. Otherwise the first id is_me accepts is removed, so the
            // action names the id actually stored in the group.
            if (std::ranges::find(group->users, state.me.id) != group->users.end())
                reacted_as = state.me.id;
            else if (auto earlier = std::ranges::find_if(
                         group->users, [&](const std::string& u) { return state.is_me(u); });
                     earlier != group->users.end())
                reacted_as = *earlier;
        }
    }
    std::string channel = state.selection.channel;
    // An unknown message or emoji falls through to AddReaction under the current id.
    if (reacted_as)
        dispatch(state, actions::RemoveReaction{channel, std::string(msg), std::string(emoji),
                                                *reacted_as});
    else
        dispatch(state,
                 actions::AddReaction{channel, std::string(msg), std::string(emoji), state.me.id});
}

void click_add_reaction(ChatState& state, ruvo_ui::Point anchor, std::string_view msg)
{
    if (!state.permissions.check(ruvo_ui::Capability::ChangeWorkspace))
        return;
    state.emoji_open = true;
    state.emoji_anchor = anchor;
    // Setting a target makes the picker choose a reaction rather than insert text.
    state.reaction_picker_target = std::string(msg);
}

void click_open_thread(ChatState& state, std::string_view msg)
{
    // Clicking the thread that is already open closes it instead.
    if (state.selection.thread_open == msg) {
        click_close_thread(state);
        return;
    }
    state.selection.thread_open = std::string(msg);
    state.thread_composer_focused = true;
    state.details_pane.override_shown = true;
    // The projection is rebuilt for the new thread, then sync_focus hands the keyboard to the
    // thread composer.
    refresh_projection(state);
    sync_focus(state);
}

void click_close_thread(ChatState& state)
{
    state.selection.thread_open.reset();
    state.thread_composer_focused = false;
    refresh_projection(state);
    sync_focus(state);
}

void open_edit_history(ChatState& state, ruvo_ui::Point anchor, std::string_view msg)
{
    // Only records target and anchor; the popover's draw pass reads them on a later frame.
    state.edit_history_target = std::string(msg);
    state.edit_history_anchor = anchor;
}

} // namespace chat::ui
