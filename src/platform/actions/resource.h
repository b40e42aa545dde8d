#pragma once
// Resources and their actions as a host publishes them: an addressable thing (kind, address,
// label) with an ordered list of action specs and ordered children. A spec either carries its
// payload ready-made or a builder that makes the payload from the invocation's arguments.
// Plain values (builders are shared, immutable functions); built and read on the UI thread.

#include "platform/actions/action_args.h"
#include "platform/actions/encoded_action.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvo_actions::resource {

// How the framework offers an operation to its host: View operations only change what is shown,
// Effect operations start work with consequences outside the view. Background operations are
// the framework's own and a host may decline them.
enum class OperationType : std::uint8_t {
    View = 1,
    Effect = 2,
    Background = 3,
};

// What invoking an action yields: the payload and, when the payload is an operation, the type
// it must be performed under.
struct Invocation {
    action::EncodedAction encoded;
    std::optional<OperationType> operation_type;

    bool operator==(const Invocation&) const = default;
};

// A payload that is not an operation.
Invocation untyped(action::EncodedAction encoded);

// Gives `encoded` the operation `type` when its kind is `operation_kind`; a payload of any other
// kind is not an operation and carries no type. Builders of operation actions return through
// this so the type cannot drift from the payload.
Invocation enforce_operation_type(action::EncodedAction encoded, std::string_view operation_kind,
                                  OperationType type);

// The label and placeholder of an action's single text parameter.
struct TextParameter {
    std::string label;
    std::string placeholder;

    bool operator==(const TextParameter&) const = default;
};

using Builder = std::function<Invocation(const params::ActionArgs&)>;

class ActionSpec {
  public:
    // An action whose payload is fixed when the resource is built.
    static ActionSpec with_payload(std::string id, std::string label, Invocation payload);
    // An action that collects one text (under params::value_key) and builds its payload then.
    static ActionSpec with_text_parameter(std::string id, std::string label,
                                          TextParameter parameter, Builder builder);

    // This spec marked destructive (the framework asks before running it).
    ActionSpec destructive() const&;
    ActionSpec destructive() &&;

    const std::string& id() const { return m_id; }
    const std::string& label() const { return m_label; }
    bool is_destructive() const { return m_destructive; }
    const std::optional<TextParameter>& parameter() const { return m_parameter; }
    // The ready-made payload; nothing for a spec with a builder.
    const std::optional<Invocation>& payload() const { return m_payload; }
    // The operation type of a ready-made operation payload.
    std::optional<OperationType> operation_type() const;

    // Runs the action's construction: the stored payload, or the builder applied to `args`.
    Invocation invoke(const params::ActionArgs& args) const;

  private:
    ActionSpec() = default;

    std::string m_id;
    std::string m_label;
    bool m_destructive = false;
    std::optional<TextParameter> m_parameter;
    std::optional<Invocation> m_payload;
    std::shared_ptr<const Builder> m_builder;
};

struct Resource {
    std::string address;
    std::string kind;
    std::string label;
    std::vector<ActionSpec> actions;
    std::vector<Resource> children;

    // The resource with `spec` appended after its other actions.
    Resource with_action(ActionSpec spec) const&;
    Resource with_action(ActionSpec spec) &&;
    // The resource with `child` appended after its other children.
    Resource with_child(Resource child) const&;
    Resource with_child(Resource child) &&;

    // The action with `id`, or null.
    const ActionSpec* action(std::string_view id) const;
};

// Marks destructive every action named `id` in `root` and all its descendants.
void mark_destructive_in_subtree(Resource& root, std::string_view id);

} // namespace ruvo_actions::resource
