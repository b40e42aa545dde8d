#pragma once
// Typed-action tracking: a host that dispatches actions its user typed or clicked tells the
// framework where the document stood before each one and where it stood after, so the
// framework can list, undo or attribute them. The host asks for a marker before it dispatches
// and reports the marker with the new heads after a success. UI thread.

#include "platform/actions/action_context.h"
#include "platform/crdt/document.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace ruvo_actions::bound_dispatch {

// Where one typed action started. Only the tracker that issued it accepts it back.
struct TypedActionMarker {
    std::uint64_t tracker = 0;
    std::uint64_t sequence = 0;
    std::vector<crdt::ChangeHash> heads_before;
    context::ActionContext context;

    bool operator==(const TypedActionMarker&) const = default;
};

// One reported action: what it was and the heads around its change.
struct TypedAction {
    std::uint64_t sequence = 0;
    context::ActionContext context;
    std::vector<crdt::ChangeHash> heads_before;
    std::vector<crdt::ChangeHash> heads_after;

    bool operator==(const TypedAction&) const = default;
};

class TypedActionTracker {
  public:
    // Keeps the latest `capacity` reported actions; older ones are dropped first.
    explicit TypedActionTracker(std::size_t capacity = default_capacity);

    static constexpr std::size_t default_capacity = 64;

    // A marker for an action about to run against a document at `heads`.
    TypedActionMarker begin(std::vector<crdt::ChangeHash> heads, context::ActionContext context);

    // Records the action of `marker` as ending at `heads_after`. Returns false, recording
    // nothing, for a marker of another tracker, one already reported, one older than the latest
    // issued marker (a dispatch that was abandoned), or when the heads did not move (the action
    // changed nothing).
    bool report(const TypedActionMarker& marker, std::vector<crdt::ChangeHash> heads_after);

    // Reported actions, oldest first.
    const std::deque<TypedAction>& recent() const { return m_recent; }

  private:
    std::uint64_t m_id;
    std::size_t m_capacity;
    std::uint64_t m_issued = 0;
    std::uint64_t m_reported = 0;
    std::deque<TypedAction> m_recent;
};

// The framework's entry points for a host. A host without a tracker (null) tracks nothing:
// there is no marker, and the host reads the heads itself.
std::optional<TypedActionMarker> typed_action_before(TypedActionTracker* tracker,
                                                     const crdt::Document& doc,
                                                     const context::ActionContext& context);
bool report_typed_action(TypedActionTracker* tracker, const TypedActionMarker& marker,
                         std::vector<crdt::ChangeHash> heads_after);

} // namespace ruvo_actions::bound_dispatch
