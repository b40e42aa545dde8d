#pragma once
// A test fixture for interface tests: the demo workspace in a document, an action registry
// that applies chat actions to it, and a ChatState showing channel "c_crit" as the local
// person "u_me". Draw a frame with `draw()` to get the regions a user could click.

#include <cairo.h>

#include "platform/ui/text_renderer.h"
#include "platform/ui/theme.h"
#include "ui/chat_state.h"

namespace chat::ui::testing {

class ChatFixture {
public:
    explicit ChatFixture(double width = 1280, double height = 800);
    ~ChatFixture();
    ChatFixture(const ChatFixture&) = delete;
    ChatFixture& operator=(const ChatFixture&) = delete;

    // Reads the projection again, as a frame update would.
    void refresh();
    // Paints one frame into an image surface, rebuilding the hit regions.
    void draw();
    // The first region of `kind` (with `first` as its first payload when given), or null.
    const HitRegion* region(HitKind kind, std::string_view first = {}) const;
    const doc::MessageRecord* message(std::string_view id) const;

    crdt::Document doc;
    ruvo_actions::ActionRegistry registry;
    ChatState state;
    ruvo_ui::Theme theme = ruvo_ui::Theme::dark();
    ruvo_ui::TextRenderer text;

private:
    cairo_surface_t* m_surface;
};

} // namespace chat::ui::testing
