#pragma once
// Who acts and on what: the acting application (id and name), a label for the action, and the
// subject it touches (address and a name to show). Travels with a dispatch so handlers and
// logs can say what an action was. Plain value; any thread.

#include <string>
#include <vector>

namespace ruvo_actions::context {

struct ActionContext {
    std::string app_id;
    std::string app_name;
    std::string label;
    std::string subject_address;
    std::string subject_name;
    // The contexts this action was run from, outermost first (a command palette, an agent
    // session). Each entry has an empty `via` of its own.
    std::vector<ActionContext> via;

    // This context inside `host`'s: fields this one leaves empty come from `host`, and `host`
    // (without its own chain) is appended to the chain it was run from. An empty host adds
    // nothing.
    ActionContext enriched_by(const ActionContext& host) const;

    bool empty() const;

    // One line for logs: "<app name>: <label> (<subject address>)", with empty parts left out.
    std::string display() const;

    bool operator==(const ActionContext&) const = default;
};

} // namespace ruvo_actions::context
