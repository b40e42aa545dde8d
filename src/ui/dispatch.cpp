#include "ui/dispatch.h"

#include <spdlog/spdlog.h>

#include "actions/record_codec.h"
#include "platform/actions/executor.h"
#include "platform/util/random.h"

namespace chat::ui {

bool dispatch(ChatState& state, const actions::ChatAction& action)
{
    if (!state.doc || !state.registry) {
        spdlog::warn("action dispatch failed: no document");
        return false;
    }
    ruvo_actions::action::EncodedAction encoded{std::string(actions::chat_action_kind),
                                                actions::encode_chat_action(action)};
    auto done = ruvo_actions::executor::dispatch_by(*state.registry, encoded, *state.doc);
    if (!done) {
        spdlog::warn("action dispatch failed: {}", done.error().display());
        return false;
    }
    refresh_projection(state);
    return true;
}

void refresh_projection(ChatState& state)
{
    if (state.doc)
        state.projection_cache.refresh(*state.doc, state.selection, state.me);
}

std::string new_id(std::string_view prefix)
{
    return std::string(prefix) + ::util::uuid_v4_hex();
}

} // namespace chat::ui
