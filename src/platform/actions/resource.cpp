/*
 * Builds the action specs and resource trees a host publishes. A spec comes only from its two
 * factories, one storing a finished Invocation and one a shared builder, and invoke returns
 * whichever is present. Resources grow by value: the const& overloads copy and append, the &&
 * overloads append in place and move out.
 */
#include "platform/actions/resource.h"

#include "platform/util/fatal.h"

#include <algorithm>

namespace ruvo_actions::resource {

Invocation untyped(action::EncodedAction encoded)
{
    return Invocation{std::move(encoded), std::nullopt};
}

Invocation enforce_operation_type(action::EncodedAction encoded, std::string_view operation_kind,
                                  OperationType type)
{
    // A mismatched kind yields an untyped invocation rather than an error, so no type is attached
    // to a payload of another kind.
    if (encoded.kind != operation_kind)
        return untyped(std::move(encoded));
    return Invocation{std::move(encoded), type};
}

ActionSpec ActionSpec::with_payload(std::string id, std::string label, Invocation payload)
{
    ActionSpec spec;
    spec.m_id = std::move(id);
    spec.m_label = std::move(label);
    spec.m_payload = std::move(payload);
    return spec;
}

ActionSpec ActionSpec::with_text_parameter(std::string id, std::string label,
                                           TextParameter parameter, Builder builder)
{
    // invoke dereferences the builder whenever no payload is stored, so a spec with neither is
    // refused here.
    if (!builder)
        util::fatal("action spec without builder");
    ActionSpec spec;
    spec.m_id = std::move(id);
    spec.m_label = std::move(label);
    spec.m_parameter = std::move(parameter);
    // Held by shared pointer, so copies of the spec share one immutable builder that outlives any
    // single copy.
    spec.m_builder = std::make_shared<const Builder>(std::move(builder));
    return spec;
}

ActionSpec ActionSpec::destructive() const&
{
    ActionSpec spec = *this;
    spec.m_destructive = true;
    return spec;
}

ActionSpec ActionSpec::destructive() &&
{
    m_destructive = true;
    return std::move(*this);
}

std::optional<OperationType> ActionSpec::operation_type() const
{
    return m_payload ? m_payload->operation_type : std::nullopt;
}

Invocation ActionSpec::invoke(const params::ActionArgs& args) const
{
    // A stored payload wins; only specs from with_text_parameter lack one and reach the builder.
    if (m_payload)
        return *m_payload;
    return (*m_builder)(args);
}

Resource Resource::with_action(ActionSpec spec) const&
{
    Resource copy = *this;
    copy.actions.push_back(std::move(spec));
    return copy;
}

Resource Resource::with_action(ActionSpec spec) &&
{
    actions.push_back(std::move(spec));
    return std::move(*this);
}

Resource Resource::with_child(Resource child) const&
{
    Resource copy = *this;
    copy.children.push_back(std::move(child));
    return copy;
}

Resource Resource::with_child(Resource child) &&
{
    children.push_back(std::move(child));
    return std::move(*this);
}

const ActionSpec* Resource::action(std::string_view id) const
{
    // With duplicate ids the first in order is returned.
    auto it =
        std::ranges::find_if(actions, [&](const ActionSpec& spec) { return spec.id() == id; });
    return it == actions.end() ? nullptr : &*it;
}

void mark_destructive_in_subtree(Resource& root, std::string_view id)
{
    for (auto& spec : root.actions)
        if (spec.id() == id && !spec.is_destructive())
            spec = std::move(spec).destructive();
    for (auto& child : root.children)
        mark_destructive_in_subtree(child, id);
}

} // namespace ruvo_actions::resource
