/*
 * Ties each composer to a draft key and writes its text into the document under the local person's
 * id. Adopting the older shared drafts runs at most once per person id.
 */
#include "ui/drafts.h"

#include <spdlog/spdlog.h>

#include "doc/drafts.h"
#include "doc/schema.h"

namespace chat::ui {

std::optional<std::string> draft_key(const ChatState& state, ComposerKind kind)
{
    const auto& channel = state.selection.channel;
    // Without a channel neither composer has a key.
    if (channel.empty())
        return std::nullopt;
    if (kind == ComposerKind::Main)
        return channel;
    if (!state.selection.thread_open)
        return std::nullopt;
    return doc::key::thread_draft(channel, *state.selection.thread_open);
}

void write_draft(ChatState& state, ComposerKind kind)
{
    // Needs a document and permission to change the workspace; otherwise the draft is left as it
    // was.
    if (!state.doc || !state.permissions.check(ruvo_ui::Capability::ChangeWorkspace))
        return;
    auto key = draft_key(state, kind);
    if (!key)
        return;
    const auto& input = kind == ComposerKind::Main ? state.main_composer : state.thread_composer;
    // A failed write is only logged; the composer keeps its text and nothing is retried.
    if (auto written = doc::write_draft(*state.doc, state.me.id, *key, input.text()); !written)
        spdlog::warn("cannot write the draft {}: {}", *key, written.error().message);
}

void adopt_shared_drafts(ChatState& state)
{
    // A different person id runs adoption again for that person.
    if (!state.doc || state.drafts_adopted_for == state.me.id)
        return;
    // Someone who may not write has no drafts to keep, and leaves the older ones to the others.
    if (state.permissions.check(ruvo_ui::Capability::ChangeWorkspace))
        doc::adopt_shared_drafts(*state.doc, state.me.id);
    // Marked even without permission, so a view-only person is not checked again every call.
    state.drafts_adopted_for = state.me.id;
}

} // namespace chat::ui
