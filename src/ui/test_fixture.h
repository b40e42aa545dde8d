#pragma once
// A small world for interface tests: the demo workspace in a real document behind a real
// action registry (so dispatched actions land in the document and show in the projection), an
// interface state selecting "design-crit" in "Acme Design" as the local person "u_me", and an
// image surface with a text renderer to draw into. UI thread.

#include "actions/chat_action.h"
#include "doc/apply.h"
#include "platform/actions/action_registry.h"
#include "platform/crdt/document.h"
#include "platform/ui/text_renderer.h"
#include "platform/ui/theme.h"
#include "ui/chat_state.h"
#include "ui/draw_context.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace chat::ui::testkit {

// The "chat.action" handler as the application registers it, stamping changes with `time`.
class ApplyingHandler final : public ruvo_actions::ActionHandler {
  public:
    explicit ApplyingHandler(std::int64_t time) : m_time(time) {}
    std::expected<void, ruvo_actions::action::ActionError> apply(std::string_view json,
                                                                 crdt::Document& doc) override;

  private:
    doc::ActionApplier m_applier;
    std::int64_t m_time;
};

class ChatFixture {
  public:
    explicit ChatFixture(double width = 1280, double height = 800);
    ~ChatFixture();
    ChatFixture(const ChatFixture&) = delete;
    ChatFixture& operator=(const ChatFixture&) = delete;

    // A draw context over the fixture's surface (cleared to the window colour by each draw).
    DrawContext context();
    // Draws the whole interface, rebuilding the hit list.
    void draw();
    // Reads the projection again, as a frame update would.
    void refresh();
    const doc::MessageRecord* message(std::string_view id) const;
    // Clears the hit list and draws the navigation pane.
    void draw_navigation();
    // Writes the surface as a PNG (for looking at it while working on a test).
    void write_png(const std::string& path) const;

    std::vector<HitRegion> regions(HitKind kind) const;
    // The ids of the regions of `kind`, in paint order.
    std::vector<std::string> region_ids(HitKind kind) const;
    const HitRegion* region(HitKind kind, std::string_view first) const;

    // Appends `count` top-level messages by another person to `channel`.
    void add_messages(std::string_view channel, int count);
    // Dispatches a chat action through the state's registry.
    bool apply(const actions::ChatAction& action);
    // Marks every channel read for the local person.
    void read_everything();
    // Writes a field of a record (as another peer might) and reads the projection again.
    void write_field(std::string_view collection, std::string_view id, std::string_view key,
                     std::string_view value);
    void write_flag(std::string_view collection, std::string_view id, std::string_view key,
                    bool value);

    // The colour of the pixel at (x, y) of the last draw.
    ruvo_ui::Color pixel(int x, int y) const;
    // How many pixels of the last draw are exactly 0xRRGGBB.
    std::size_t count_pixels(std::uint32_t rgb) const;

    crdt::Document doc;
    ruvo_actions::ActionRegistry registry;
    ChatState state;
    ruvo_ui::Theme theme = ruvo_ui::Theme::dark();
    ruvo_ui::TextRenderer text;

  private:
    std::vector<std::string> list_channel_ids() const;

    cairo_surface_t* m_surface = nullptr;
    cairo_t* m_cr = nullptr;
};

} // namespace chat::ui::testkit
