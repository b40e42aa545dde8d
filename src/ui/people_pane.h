#pragma once
// The people of the current workspace in the details pane: who is in a voice call first, then
// by presence and name. Display only, apart from the close button. UI thread.

#include "ui/chat_state.h"
#include "ui/draw_context.h"

#include <vector>

namespace chat::ui {

struct PeopleRow {
    const doc::PersonRecord* person = nullptr;
    // The name of the voice channel whose call the person is in; empty when in none.
    std::string voice_channel;
};

// The projection's people in the order the pane lists them.
std::vector<PeopleRow> people_rows(const ChatState& state);

// "Collaborators" when anyone is an agent, else "People".
std::string people_title(const doc::Projection& projection);
// "{count} {noun} · {workspace}", the noun singular for exactly one person.
std::string people_subtitle(const ChatState& state);

// Paints the pane in `pane` and registers its close button (ToggleRightFlap).
void draw_people_pane(ChatState& state, const DrawContext& ctx, const ruvo_ui::Rect& pane);

} // namespace chat::ui
