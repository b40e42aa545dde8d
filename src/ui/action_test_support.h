#pragma once
// A chat state over the demo workspace, with the "chat.action" handler registered as the
// application registers it, for tests of dispatch and operations. UI thread (the test's).

#include "doc/chat_action_payload.h"
#include "doc/seed.h"
#include "platform/actions/action_registry.h"
#include "ui/chat_state.h"
#include "ui/test_fixture.h"
#include "ui/dispatch.h"

#include <memory>

namespace chat::ui::testing {


struct DemoChat {
    DemoChat()
    {
        doc::seed_demo(doc);
        doc.commit();
        registry.register_handler("chat.action", std::make_unique<testkit::ApplyingHandler>(1782480000));
        state.doc = &doc;
        state.registry = &registry;
        state.me.id = "u_me";
        state.selection = {"ws_acme", "ws_acme", "c_general", std::nullopt};
        refresh_projection(state);
    }

    crdt::Document doc;
    ruvo_actions::ActionRegistry registry;
    ChatState state;
};

// The view state operations may change, comparable as a whole.
struct ViewState {
    doc::Selection selection;
    bool inbox_mode = false;
    std::optional<std::string> jump_target;
    bool jump_pending = false;
    std::optional<std::string> selected_person;
    double scroll_offset = 0;
    bool stick_to_latest = false;
    bool thread_composer_focused = false;
    std::optional<bool> details_forced;

    static ViewState of(const ChatState& state)
    {
        return {state.selection,
                state.inbox_mode,
                state.jump_target,
                state.jump_pending,
                state.selected_person,
                state.scroll_offset,
                state.stick_to_latest,
                state.thread_composer_focused,
                state.details_pane.override_shown};
    }

    bool operator==(const ViewState&) const = default;
};

} // namespace chat::ui::testing
