#pragma once
// Composer text lives in the document: every change to a composer is spliced into its draft,
// so drafts survive restarts and reach the other replicas. UI thread.

#include <optional>
#include <string>

#include "ui/chat_state.h"
#include "ui/composer.h"

namespace chat::ui {

// The draft key of a composer: the channel id for the main composer, the thread key for the
// thread composer; nothing without a channel (or, for the thread, without an open thread).
std::optional<std::string> draft_key(const ChatState& state, ComposerKind kind);

// Writes the composer's text into its draft with the smallest splice, so concurrent edits of
// the same draft merge. Does nothing without permission or a draft key.
void write_draft(ChatState& state, ComposerKind kind);

} // namespace chat::ui
