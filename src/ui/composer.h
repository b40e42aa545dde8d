#pragma once
// The composers: where the main composer sits, and how a composer box (main or thread reply)
// and the view-only notice are drawn. UI thread.

#include "platform/ui/geometry.h"
#include "ui/chat_state.h"
#include "ui/composer_geometry.h"
#include "ui/draw_context.h"

namespace chat::ui {

enum class ComposerKind : std::uint8_t {
    Main,
    Thread,
};

// The main composer in composer_rect, or the view-only notice when the user may not post.
void draw_main_composer(ChatState& state, const DrawContext& ctx);

// One composer box in `box`, with its buttons and text input, registering its regions.
void draw_composer(ChatState& state, const DrawContext& ctx, const ruvo_ui::Rect& box, ComposerKind kind);

} // namespace chat::ui
