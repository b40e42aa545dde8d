#pragma once
// Composer text lives in the document: every change to a composer is spliced into the local
// person's draft, so drafts survive restarts and follow the person to their other devices,
// while other people never see them in their composers. UI thread.

#include <optional>
#include <string>

#include "ui/chat_state.h"
#include "ui/composer.h"

namespace chat::ui {

// The draft key of a composer: the channel id for the main composer, the thread key for the
// thread composer; nothing without a channel (or, for the thread, without an open thread).
std::optional<std::string> draft_key(const ChatState& state, ComposerKind kind);

// Writes the composer's text into the local person's draft with the smallest splice, so
// concurrent edits of the same draft merge. Does nothing without permission or a draft key.
void write_draft(ChatState& state, ComposerKind kind);

// Takes the drafts that older versions shared between everyone over as the local person's,
// once per local person id and root widget (the document remembers it across restarts). Only
// with permission to write.
void adopt_shared_drafts(ChatState& state);

} // namespace chat::ui
