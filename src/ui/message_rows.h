#pragma once
// The rows of the message list: one per top-level message of the current channel, grouped by
// author and measured for the current column width and text scale. Rebuilt every frame; the
// text heights come from the state's row measure cache. UI thread.

#include "ui/chat_state.h"
#include "ui/draw_context.h"
#include "ui/message_row_model.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace chat::ui {

// Left edge and wrap width of message text in the conversation column.
struct TextColumn {
    double left = 0;
    double width = 0;
};
TextColumn text_column(const ChatState& state);

// The replies of every thread root among `messages`.
std::unordered_map<std::string, ThreadSummary>
summarize_threads(const std::vector<doc::MessageRecord>& messages);

// Groups and measures the top-level messages of the projection. When neither the document, the
// channel, the column width, the text scale nor the inline edit changed since the last frame,
// the last frame's rows are returned as they are. Valid until the next call.
const MessageRows& build_message_rows(ChatState& state, const DrawContext& ctx);

} // namespace chat::ui
