#pragma once
// Sends a chat action the interface built through the action framework: describes it (the
// dispatch's context), encodes it, takes the framework's typed-action marker (or the document's
// heads when the framework tracks none), runs it through the executor against the current
// document, reports the typed action, and reads the projection again so the next draw shows
// the result. UI thread.

#include "actions/chat_action.h"
#include "ui/chat_state.h"

namespace chat::ui {

// Returns whether the action was applied (an action the document refuses counts as applied:
// it changes nothing). A failure is logged as the warning "action dispatch failed" with the
// context and the framework's error, changes nothing and is not retried.
bool dispatch(ChatState& state, const actions::ChatAction& action);

// Reads the projection from the current document, repairing the selection.
void refresh_projection(ChatState& state);

// A fresh identifier "<prefix>" + 32 hex digits of a random version-4 UUID.
std::string new_id(std::string_view prefix);

} // namespace chat::ui
