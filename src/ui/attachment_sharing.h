#pragma once
// Sharing a file into a conversation from the interface: starting an import for the local
// person, and the frame update's step that takes finished listings and imports and sends the
// message an import produced. UI thread.

#include "ui/chat_state.h"

#include <filesystem>
#include <string_view>

namespace chat::ui {

// Imports `path` for a message to `channel` by the local person. Not accepted, changing
// nothing, without permission to change the workspace or while another import is pending.
bool start_attachment_import(ChatState& state, std::string_view channel,
                             const std::filesystem::path& path);

// Takes the finished listing and import without waiting. A shared file is sent as a message
// with no text and its attachment, through the normal dispatch, and the conversation jumps to
// the latest message.
void collect_attachment_results(ChatState& state);

} // namespace chat::ui
