#pragma once
// The name of each control, as people, assistive technology and tooltips see it. UI thread.

#include <string>

#include "ui/chat_state.h"

namespace chat::ui {

std::string control_label(const ChatState& state, const HitRegion& region);

} // namespace chat::ui
