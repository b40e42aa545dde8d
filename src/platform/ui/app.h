#pragma once
// The framework's application object: what the host keeps for the hosted application besides
// its root widget. Lives on the UI thread for the whole run.

#include <optional>
#include <string>

#include "platform/actions/action_registry.h"
#include "platform/actions/bound_dispatch.h"
#include "platform/actions/action_context.h"
#include "platform/ui/presence_context.h"

namespace ruvo_ui {

class App {
public:
    explicit App(std::string application_id)
        : m_application_id(std::move(application_id))
    {
    }

    const std::string& application_id() const { return m_application_id; }

    ruvo_actions::ActionRegistry& action_registry_mut() { return m_registry; }
    const ruvo_actions::ActionRegistry& action_registry() const { return m_registry; }
    // The actions typed into the document through this host, newest last.
    ruvo_actions::bound_dispatch::TypedActionTracker& typed_actions() { return m_typed_actions; }
    // The context every action of this host runs in (which application, on whose behalf).
    const ruvo_actions::context::ActionContext& action_context() const { return m_context; }
    void set_action_context(ruvo_actions::context::ActionContext context) { m_context = std::move(context); }
    // What the presence service knows of the people around; none while no service reports.
    const std::optional<PresenceCtx>& presence() const { return m_presence; }
    void set_presence(std::optional<PresenceCtx> presence) { m_presence = std::move(presence); }

private:
    std::string m_application_id;
    ruvo_actions::ActionRegistry m_registry;
    ruvo_actions::bound_dispatch::TypedActionTracker m_typed_actions;
    ruvo_actions::context::ActionContext m_context;
    std::optional<PresenceCtx> m_presence;
};

} // namespace ruvo_ui
