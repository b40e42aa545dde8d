/*
 * Applies a chat action to the state's document through the action framework, then re-reads the
 * projection. Dispatch needs both state.doc and state.registry. When a typed-action marker exists,
 * the transport starts from its recorded heads, and the tracker is told the heads after the
 * change.
 */
#include "ui/dispatch.h"

#include "actions/action_description.h"
#include "actions/record_codec.h"
#include "actions/text_rules.h"
#include "platform/actions/bound_dispatch.h"
#include "platform/actions/executor.h"

#include <spdlog/spdlog.h>

namespace chat::ui {

namespace bound_dispatch = ruvo_actions::bound_dispatch;
namespace executor = ruvo_actions::executor;

bool dispatch(ChatState& state, const actions::ChatAction& action)
{
    const auto description = actions::describe(action);
    auto context = actions::action_context(description);
    // The host's context is folded in; the test sees it under via.
    if (state.host_context)
        context = context.enriched_by(*state.host_context);
    if (!state.doc || !state.registry) {
        spdlog::warn("action dispatch failed: {}: no document", context.display());
        return false;
    }
    crdt::Document& doc = *state.doc;

    const ruvo_actions::action::EncodedAction encoded{std::string(actions::chat_action_kind),
                                                      actions::encode_chat_action(action)};
    // Absent when no tracker is set, and the dispatch then runs from the local transport's heads.
    const auto marker = bound_dispatch::typed_action_before(state.typed_actions, doc, context);
    auto transport = executor::local_transport(doc);
    if (marker)
        transport.heads = marker->heads_before;

    auto done =
        executor::dispatch_by_with_context(*state.registry, encoded, doc, transport, context);
    if (!done) {
        spdlog::warn("action dispatch failed: {}: {}", context.display(), done.error().display());
        return false;
    }
    // Reported only after a successful dispatch, with the document's new heads.
    if (marker)
        bound_dispatch::report_typed_action(state.typed_actions, *marker, doc.get_heads());
    refresh_projection(state);
    return true;
}

void refresh_projection(ChatState& state)
{
    // Without a document the cached projection is left as it is.
    if (state.doc)
        state.projection_cache.refresh(*state.doc, state.selection, state.me);
}

std::string new_id(std::string_view prefix)
{
    return actions::new_id(prefix);
}

} // namespace chat::ui
