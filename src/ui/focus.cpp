/*
 * Derives each text input's focus from the editing, rename and thread-composer state, calling into
 * an input only when its focus actually changes.
 */
#include "ui/focus.h"

namespace chat::ui {

static void set_focus(ruvo_ui::TextInput& input, bool focused)
{
    if (input.focused() != focused)
        input.set_focused(focused, std::chrono::steady_clock::now());
}

void sync_focus(ChatState& state)
{
    bool editing = state.editing.has_value();
    bool renaming = state.rename.has_value();
    // If the flag is set but no thread is open, neither composer gets focus.
    bool in_thread = state.thread_composer_focused && state.selection.thread_open.has_value();
    set_focus(state.main_composer, !state.thread_composer_focused && !editing && !renaming);
    set_focus(state.thread_composer, in_thread && !editing && !renaming);
    set_focus(state.edit_input, editing);
    set_focus(state.rename_input, renaming);
}

} // namespace chat::ui
