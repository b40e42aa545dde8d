#include "ui/drafts.h"

#include <spdlog/spdlog.h>

#include "doc/access.h"
#include "doc/schema.h"

namespace chat::ui {

std::optional<std::string> draft_key(const ChatState& state, ComposerKind kind)
{
    const auto& channel = state.selection.channel;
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
    if (!state.doc || !state.permissions.check(ruvo_ui::Capability::ChangeWorkspace))
        return;
    auto key = draft_key(state, kind);
    if (!key)
        return;
    const auto& input = kind == ComposerKind::Main ? state.main_composer : state.thread_composer;
    auto& doc = *state.doc;
    auto drafts = doc::ensure_map(doc, crdt::Document::root(), doc::key::drafts);
    auto text = doc::ensure_text(doc, drafts, *key);
    if (auto spliced = crdt::splice_text_diffed(doc, text, input.text()); !spliced)
        spdlog::warn("cannot write the draft {}: {}", *key, spliced.error().message);
}

} // namespace chat::ui
