#pragma once
// Sends a chat action the interface built: encodes it and runs it through the action
// framework against the current document, then reads the projection again so the next draw
// shows the result. UI thread.

#include "actions/chat_action.h"
#include "ui/chat_state.h"

namespace chat::ui {

// Returns whether the action was applied (an action the document refuses counts as applied:
// it changes nothing). A failure is logged as "action dispatch failed" and changes nothing.
bool dispatch(ChatState& state, const actions::ChatAction& action);

// Reads the projection from the current document, repairing the selection.
void refresh_projection(ChatState& state);

// A fresh identifier "<prefix>" + 32 hex digits of a random version-4 UUID.
std::string new_id(std::string_view prefix);

} // namespace chat::ui
