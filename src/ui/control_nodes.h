#pragma once
// The controls of the last draw as a list of nodes with stable identifiers and labels: what
// the keyboard focus ring walks and what assistive technology sees. Rebuilt from the hit
// regions on every request. UI thread.

#include <string>
#include <vector>

#include "ui/chat_state.h"

namespace chat::ui {

struct ControlNode {
    std::string id;
    std::string label;
    ruvo_ui::Rect rect;
    HitRegion target;
};

// The stable identifier of the control a region stands for.
std::string semantic_id(const HitRegion& region);

// Every region of the last draw in registration order, but for message menus, the call's drag
// handle and backdrops; the first region with a given identifier wins.
std::vector<ControlNode> control_nodes(const ChatState& state);

} // namespace chat::ui
