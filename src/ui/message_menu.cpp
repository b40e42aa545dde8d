/*
 * Builds the context menu for one message and carries out the chosen entry. The choice comes back
 * as an index, so the entry order in build_message_menu must match the cases in
 * apply_message_menu_choice.
 */
#include "ui/message_menu.h"

#include "ui/composing.h"
#include "ui/dispatch.h"

namespace chat::ui {

void open_menu_at(ruvo_ui::ContextMenu& menu, const ChatState& state, ruvo_ui::Point at)
{
    // A rectangle of at most one pixel in either direction counts as not yet laid out, so the menu
    // opens without clamping.
    if (state.rect.width() > 1 && state.rect.height() > 1)
        menu.open_at_clamped(at, context_menu_width, state.rect);
    else
        menu.open_at(at, context_menu_width);
}

OpenMenu build_message_menu(const ChatState& state, std::string_view message, ruvo_ui::Point at)
{
    OpenMenu open{{MenuTargetKind::Message, std::string(message)}, {}};
    open.menu.push("Edit message", ruvo_ui::Icon::Edit);
    open.menu.push("Pin / unpin", ruvo_ui::Icon::Pin);
    open.menu.push("Delete message", ruvo_ui::Icon::Delete, true);
    open_menu_at(open.menu, state, at);
    return open;
}

void apply_message_menu_choice(ChatState& state, std::string_view message, std::size_t index)
{
    const auto& channel = state.selection.channel;
    switch (index) {
    case 0:
        begin_edit(state, message);
        break;
    case 1: {
        bool pinned = false;
        // The pin flag is read from the projection. A message that isn't found counts as unpinned,
        // so the dispatch asks to pin it.
        for (const auto& m : state.projection().messages) {
            if (m.id == message)
                pinned = m.pinned;
        }
        dispatch(state, actions::PinMessage{channel, std::string(message), !pinned});
        break;
    }
    case 2:
        dispatch(state, actions::DeleteMessage{channel, std::string(message)});
        break;
    default:
        break;
    }
}

} // namespace chat::ui
