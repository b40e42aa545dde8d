/*
 * Picks between adding and removing the local user's reaction by scanning the projection's
 * messages, then dispatches the matching action for the current channel under the local user's id.
 */
#include "ui/reactions.h"

#include <algorithm>

#include "ui/dispatch.h"

namespace chat::ui {

void toggle_reaction(ChatState& state, std::string_view message, std::string_view emoji)
{
    if (!state.permissions.check(ruvo_ui::Capability::ChangeWorkspace))
        return;
    // A message that is not found, or has no group for this emoji, leaves this false, so the
    // reaction is added.
    bool reacted = false;
    for (const auto& m : state.projection().messages) {
        if (m.id != message)
            continue;
        for (const auto& group : m.reactions) {
            if (group.emoji == emoji)
                reacted = std::ranges::any_of(group.users, [&](const auto& u) { return state.is_me(u); });
        }
    }
    const auto& channel = state.selection.channel;
    if (reacted)
        dispatch(state, actions::RemoveReaction{channel, std::string(message), std::string(emoji), state.me.id});
    else
        dispatch(state, actions::AddReaction{channel, std::string(message), std::string(emoji), state.me.id});
}

} // namespace chat::ui
