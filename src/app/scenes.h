#pragma once
// The prepared states of the screenshot scenes. UI thread.

#include <string_view>

#include "app/chat_app.h"

namespace chat::app {

// Puts a freshly built ChatApp into the named scene's state before its first frame; unknown
// names (and the empty name) get the default scene.
void apply_scene(ChatApp& app, std::string_view scene);

// The part of a scene that needs the first frame and the layout (menus opened on rows).
void apply_scene_after_layout(ChatApp& app, std::string_view scene);

} // namespace chat::app
