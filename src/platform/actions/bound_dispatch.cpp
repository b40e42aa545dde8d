/*
 * Issues numbered markers before typed actions and takes them back after, keeping a bounded log of
 * those that moved the document's heads. Each tracker has a process-wide unique id, so another
 * tracker's markers are refused, and only the most recently issued marker can be reported.
 */
#include "platform/actions/bound_dispatch.h"

#include <atomic>

namespace ruvo_actions::bound_dispatch {

static std::uint64_t next_tracker_id()
{
    // Starts at 1, so a default marker with tracker 0 matches no tracker; relaxed order suffices
    // since only uniqueness matters.
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// A capacity of 0 becomes 1, so the log always keeps at least the latest action.
TypedActionTracker::TypedActionTracker(std::size_t capacity)
    : m_id(next_tracker_id()), m_capacity(capacity == 0 ? 1 : capacity)
{
}

TypedActionMarker TypedActionTracker::begin(std::vector<crdt::ChangeHash> heads,
                                            context::ActionContext context)
{
    return TypedActionMarker{m_id, ++m_issued, std::move(heads), std::move(context)};
}

bool TypedActionTracker::report(const TypedActionMarker& marker,
                                std::vector<crdt::ChangeHash> heads_after)
{
    // Issuing markers 1 and 2 and then reporting 1 fails, since m_issued is 2.
    if (marker.tracker != m_id || marker.sequence != m_issued || marker.sequence <= m_reported)
        return false;
    // Set before the heads check, so an action that changed nothing still uses up its marker.
    m_reported = marker.sequence;
    if (heads_after == marker.heads_before)
        return false;
    if (m_recent.size() == m_capacity)
        m_recent.pop_front();
    m_recent.push_back(
        TypedAction{marker.sequence, marker.context, marker.heads_before, std::move(heads_after)});
    return true;
}

std::optional<TypedActionMarker> typed_action_before(TypedActionTracker* tracker,
                                                     const crdt::Document& doc,
                                                     const context::ActionContext& context)
{
    if (!tracker)
        return std::nullopt;
    return tracker->begin(doc.get_heads(), context);
}

bool report_typed_action(TypedActionTracker* tracker, const TypedActionMarker& marker,
                         std::vector<crdt::ChangeHash> heads_after)
{
    return tracker && tracker->report(marker, std::move(heads_after));
}

} // namespace ruvo_actions::bound_dispatch
