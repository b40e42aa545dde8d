/*
 * Runs an encoded action by looking its kind up in the registry and calling that handler. The
 * context variant also compares a snapshot of the document's heads and actor, taken when the
 * dispatch was prepared, with the document as it is now, and calls the handler only when both
 * match. Lookup comes first in both paths, so an unregistered kind is reported even when the
 * snapshot is stale.
 */
#include "platform/actions/executor.h"

namespace ruvo_actions::executor {

static std::expected<ActionHandler*, action::ActionError>
handler_of(const ActionRegistry& registry, const action::EncodedAction& encoded)
{
    auto* handler = registry.handler(encoded.kind);
    if (!handler)
        return std::unexpected(
            action::ActionError{encoded.kind, "no handler is registered for this kind"});
    return handler;
}

LocalTransport local_transport(const crdt::Document& doc)
{
    const auto& actor = doc.get_actor();
    // The actor is copied into a byte vector so the snapshot owns it and compares by value.
    return LocalTransport{doc.get_heads(), std::vector<std::uint8_t>(actor.begin(), actor.end())};
}

std::expected<void, action::ActionError> dispatch_by(const ActionRegistry& registry,
                                                     const action::EncodedAction& encoded,
                                                     crdt::Document& doc)
{
    auto handler = handler_of(registry, encoded);
    if (!handler)
        return std::unexpected(handler.error());
    return (*handler)->apply(encoded.json, doc);
}

std::expected<void, action::ActionError>
dispatch_by_with_context(const ActionRegistry& registry, const action::EncodedAction& encoded,
                         crdt::Document& doc, const LocalTransport& transport,
                         const context::ActionContext& context)
{
    auto handler = handler_of(registry, encoded);
    if (!handler)
        return std::unexpected(handler.error());
    const auto now = local_transport(doc);
    // The actor is compared before the heads, so a snapshot from another replica is reported as
    // such even when its heads differ too.
    if (now.actor != transport.actor)
        return std::unexpected(
            action::ActionError{encoded.kind, "the dispatch was prepared for another replica"});
    if (now.heads != transport.heads)
        return std::unexpected(action::ActionError{
            encoded.kind, "the document changed after the dispatch was prepared"});
    return (*handler)->apply_in_context(encoded.json, doc, context);
}

} // namespace ruvo_actions::executor
