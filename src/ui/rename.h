#pragma once
// Inline renaming of a channel or a category: the rename field takes the place of the item's
// name in the sidebar until Enter commits or Escape cancels. UI thread.

#include "ui/chat_state.h"
#include "ui/draw_context.h"

namespace chat::ui {

// Loads the item's current name (empty when it is missing) into the rename field, caret at
// the end, and gives the field the keyboard.
void begin_rename(ChatState& state, RenameTarget target);
// Renames the item to the trimmed text unless that is blank (or the user may not change the
// workspace), then ends the rename.
void commit_rename(ChatState& state);
// Ends the rename without sending anything.
void cancel_rename(ChatState& state);

// Whether `kind`/`id` is the item being renamed.
bool is_renaming(const ChatState& state, RenameKind kind, std::string_view id);

// Paints the rename field over a name that would start at `name_x` on a text line whose top is
// `text_top`, reaching to `right`; registers it as `FocusRename`.
void draw_rename_field(ChatState& state, const DrawContext& ctx, double name_x, double text_top,
                       double right);

} // namespace chat::ui
