#pragma once
// People as the conversation and the details pane show them: the name written for an author,
// and the avatar disc with its presence dot. UI thread.

#include "doc/projection.h"
#include "ui/chat_state.h"
#include "ui/draw_context.h"

#include <string>
#include <string_view>

namespace chat::ui {

// The person with this id in the projection's people list, or null.
const doc::PersonRecord* find_person(const doc::Projection& projection, std::string_view id);

// "You" for the local user; else the person's trimmed name when not empty; else
// "Someone (abcd)" with the first four characters of the id after its first ":" (the whole id
// when it has none).
std::string author_display_name(const ChatState& state, std::string_view author);

// The avatar of radius `radius` centred at `center`: the person's initials on their palette
// colour and a presence dot over a ring of `behind` (the colour the avatar sits on). Without a
// person record: "?" and no dot.
void draw_person_avatar(const DrawContext& ctx, ruvo_ui::Point center, double radius,
                        const doc::PersonRecord* person, ruvo_ui::Color behind);

} // namespace chat::ui
