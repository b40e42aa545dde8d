#pragma once
// What the local user writes: sending a composer's draft, editing an own message in place and
// inserting text (emoji) where the user is typing. Every write checks the user's permission
// first and leaves as a chat action. UI thread.

#include <string_view>

#include "platform/ui/event.h"
#include "ui/chat_state.h"
#include "ui/composer.h"

namespace chat::ui {

// The composer that takes typing: the thread composer while chosen and a thread is open.
ComposerKind typing_composer(const ChatState& state);

// A key for the typing composer: ArrowUp in an empty composer edits the newest own message in
// its scope; Enter sends; everything else edits the text, which goes into the draft.
void handle_composer_key(ChatState& state, const ruvo_ui::Event& event);

// Sends the typing composer's draft (unless it is blank) and clears the draft.
void send_message(ChatState& state);

void begin_edit(ChatState& state, std::string_view message);
void save_edit(ChatState& state);
void cancel_edit(ChatState& state);

// Inserts at the caret of the message editor, or of the typing composer (whose draft follows).
void insert_text(ChatState& state, std::string_view text);

// Seconds since the Unix epoch, or a fixed instant when the clock reads before it.
std::int64_t now_seconds();

} // namespace chat::ui
