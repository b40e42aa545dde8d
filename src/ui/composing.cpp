/*
 * Turns composer input into drafts, messages and edits. Each key goes to the composer being typed
 * in, and a change is written to the draft before the projection is refreshed. send_message reads
 * its text from the stored draft, not from the input, then dispatches a SendMessage and clears
 * both the input and the draft. Writing actions all require permission to change the workspace.
 */
#include "ui/composing.h"

#include "actions/catalogue.h"
#include "actions/text_rules.h"
#include "doc/drafts.h"
#include "ui/dispatch.h"
#include "ui/drafts.h"
#include "ui/focus.h"

namespace chat::ui {

namespace {

bool may_write(const ChatState& state)
{
    return state.permissions.check(ruvo_ui::Capability::ChangeWorkspace);
}

ruvo_ui::TextInput& composer_input(ChatState& state, ComposerKind kind)
{
    return kind == ComposerKind::Main ? state.main_composer : state.thread_composer;
}

const doc::MessageRecord* find_message(const ChatState& state, std::string_view id)
{
    for (const auto& m : state.projection().messages) {
        if (m.id == id)
            return &m;
    }
    return nullptr;
}

// The newest own message in the composer's scope: a reply of the open thread, or a top-level
// message.
const doc::MessageRecord* last_own_message(const ChatState& state, ComposerKind kind)
{
    const auto& messages = state.projection().messages;
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (!state.is_me(it->author))
            continue;
        bool in_scope =
            kind == ComposerKind::Thread ? it->parent == state.selection.thread_open : !it->parent;
        if (in_scope)
            return &*it;
    }
    return nullptr;
}

std::vector<actions::MentionCandidate> mention_candidates(const ChatState& state)
{
    std::vector<actions::MentionCandidate> candidates;
    for (const auto& person : state.projection().people)
        candidates.push_back({person.id, person.name, person.agent});
    return candidates;
}

void write_changed_draft(ChatState& state, ComposerKind kind)
{
    // take_dirty clears the change flag, so each change is written only once.
    if (!composer_input(state, kind).take_dirty())
        return;
    write_draft(state, kind);
    refresh_projection(state);
}

} // namespace

std::int64_t now_seconds()
{
    // A clock set before 1970 would date messages before every other; use a fixed instant.
    return actions::unix_now(1782477600);
}

ComposerKind typing_composer(const ChatState& state)
{
    // The thread composer is used only while it is focused and a thread is open; otherwise it is
    // the main composer, even when the focus flag is set.
    return state.thread_composer_focused && state.selection.thread_open ? ComposerKind::Thread
                                                                        : ComposerKind::Main;
}

void handle_composer_key(ChatState& state, const ruvo_ui::Event& event)
{
    auto kind = typing_composer(state);
    auto& input = composer_input(state, kind);
    // Up arrow without shift in an empty composer opens the newest own message of that scope for
    // editing. Other keys go to the input.
    if (const auto* key = std::get_if<ruvo_ui::KeyDown>(&event);
        key && key->key == "ArrowUp" && !key->modifiers.shift && input.text().empty()) {
        if (const auto* own = last_own_message(state, kind)) {
            begin_edit(state, own->id);
            refresh_projection(state);
            return;
        }
    }
    auto response = input.handle_event(event, Clock::now());
    if (response.submit) {
        // Enter changes nothing in the text, but a change just before it must reach the draft.
        write_changed_draft(state, kind);
        send_message(state);
        return;
    }
    write_changed_draft(state, kind);
}

void send_message(ChatState& state)
{
    if (!may_write(state) || !state.doc)
        return;
    auto kind = typing_composer(state);
    auto key = draft_key(state, kind);
    if (!key)
        return;
    // The text comes from the document's draft, so a pending change must be written first, as the
    // Enter path does.
    std::string text = doc::draft(*state.doc, state.me.id, *key);
    if (actions::is_blank(text))
        return;
    auto send = actions::catalogue::build_send_message(state.selection.channel, state.me.id, text,
                                                       mention_candidates(state), now_seconds());
    if (kind == ComposerKind::Thread)
        send.parent = state.selection.thread_open;
    dispatch(state, send);

    auto& input = composer_input(state, kind);
    // The input is cleared, the empty draft is written and only then is the change flag taken, so
    // the clear is not written a second time.
    input.set_text("");
    write_draft(state, kind);
    input.take_dirty();
    // Only a main-composer send scrolls to the latest message.
    if (kind == ComposerKind::Main) {
        state.scroll_offset = 0;
        state.stick_to_latest = true;
    }
    refresh_projection(state);
}

void begin_edit(ChatState& state, std::string_view message)
{
    if (!may_write(state))
        return;
    const auto* record = find_message(state, message);
    if (!record || !state.is_me(record->author))
        return;
    state.edit_input.set_text(record->text);
    // The caret goes to the end, measured in bytes of the text.
    state.edit_input.set_caret(record->text.size());
    state.edit_input.take_dirty();
    state.editing = record->id;
    // Thread focus, the menu and every picker are closed so the edit input alone takes focus.
    state.thread_composer_focused = false;
    state.menu.reset();
    state.emoji_open = false;
    state.reaction_picker_target.reset();
    state.edit_history_target.reset();
    sync_focus(state);
}

void cancel_edit(ChatState& state)
{
    state.editing.reset();
    state.edit_input.set_text("");
    state.edit_input.take_dirty();
    sync_focus(state);
}

void save_edit(ChatState& state)
{
    if (!may_write(state))
        return;
    // editing is cleared before the blank check, so blank text ends the edit without dispatching
    // anything.
    auto target = std::exchange(state.editing, std::nullopt);
    if (!target)
        return;
    std::string text = state.edit_input.text();
    state.edit_input.set_text("");
    state.edit_input.take_dirty();
    sync_focus(state);
    if (actions::is_blank(text))
        return;
    dispatch(state, actions::EditMessage{state.selection.channel, *target, std::move(text),
                                         now_seconds()});
}

void insert_text(ChatState& state, std::string_view text)
{
    if (!may_write(state))
        return;
    if (state.editing) {
        // The edit input has no draft, so its change flag is just discarded.
        state.edit_input.insert_at_cursor(text);
        state.edit_input.take_dirty();
    } else {
        auto kind = typing_composer(state);
        composer_input(state, kind).insert_at_cursor(text);
        write_changed_draft(state, kind);
    }
    refresh_projection(state);
}

} // namespace chat::ui
