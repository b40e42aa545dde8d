#include "platform/actions/executor.h"

namespace ruvo_actions::executor {

std::expected<void, action::ActionError> dispatch_by(const ActionRegistry& registry,
                                                     const action::EncodedAction& encoded,
                                                     crdt::Document& doc)
{
    auto* handler = registry.handler(encoded.kind);
    if (!handler)
        return std::unexpected(action::ActionError{encoded.kind, "no handler is registered for this kind"});
    return handler->apply(encoded.json, doc);
}

} // namespace ruvo_actions::executor
