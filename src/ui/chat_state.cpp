/*
 * Builds the interface state with multi-line composers and edit input and a single-line rename
 * input. It also answers whether a person id belongs to the local person.
 */
#include "ui/chat_state.h"

#include <algorithm>

namespace chat::ui {

ChatState::ChatState()
    : main_composer(ruvo_ui::InputMode::MultiLine)
    , thread_composer(ruvo_ui::InputMode::MultiLine)
    , edit_input(ruvo_ui::InputMode::MultiLine)
    , rename_input(ruvo_ui::InputMode::SingleLine)
    , nav_pane(true, Clock::now())
    , details_pane(false, Clock::now())
{
}

bool ChatState::is_me(std::string_view person) const
{
    // Matches the current id or any id in `earlier_ids`.
    return person == me.id || std::ranges::find(me.earlier_ids, person) != me.earlier_ids.end();
}

} // namespace chat::ui
