/*
 * Merges nested action contexts and formats them for logs; enriched_by fills blanks from the host
 * and rebuilds the via chain, and display joins the non-empty parts.
 */
#include "platform/actions/action_context.h"

namespace ruvo_actions::context {

static void fill_if_empty(std::string& field, const std::string& from)
{
    if (field.empty())
        field = from;
}

bool ActionContext::empty() const
{
    return app_id.empty() && app_name.empty() && label.empty() && subject_address.empty() &&
           subject_name.empty() && via.empty();
}

ActionContext ActionContext::enriched_by(const ActionContext& host) const
{
    // empty() also checks via, so a host carrying only a chain still goes through the merge.
    if (host.empty())
        return *this;
    ActionContext merged = *this;
    fill_if_empty(merged.app_id, host.app_id);
    fill_if_empty(merged.app_name, host.app_name);
    fill_if_empty(merged.label, host.label);
    fill_if_empty(merged.subject_address, host.subject_address);
    fill_if_empty(merged.subject_name, host.subject_name);

    // Chain order is the host's chain, then the host itself stripped of its chain, then this
    // context's own; host via [A] and own via [B] give [A, host, B].
    merged.via = host.via;
    ActionContext outer = host;
    outer.via.clear();
    merged.via.push_back(std::move(outer));
    merged.via.insert(merged.via.end(), via.begin(), via.end());
    return merged;
}

std::string ActionContext::display() const
{
    // app_id stands in when no name is set; subject_name never appears in the line.
    std::string line = app_name.empty() ? app_id : app_name;
    if (!label.empty())
        line += line.empty() ? label : ": " + label;
    if (!subject_address.empty())
        line += line.empty() ? subject_address : " (" + subject_address + ")";
    return line;
}

} // namespace ruvo_actions::context
