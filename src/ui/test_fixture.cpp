/*
 * Builds the test world and its queries. The constructor installs the catalogue, seeds and commits
 * the demo document, registers `ApplyingHandler` under the chat action kind, points the state at
 * the fixture's own document and registry, selects the view and reads the projection, then creates
 * the image surface. Actions go through `dispatch` and the registry into the document. `refresh`,
 * or the field writers, read the projection again. The hit queries read `state.hits` as left by
 * the last draw, and the pixel queries read the surface it painted.
 */
#include "ui/test_fixture.h"

#include "doc/access.h"
#include "doc/chat_action_payload.h"
#include "doc/queries.h"
#include "doc/seed.h"
#include "ui/chat_view.h"
#include "ui/dispatch.h"
#include "ui/layout.h"
#include "ui/navigation_pane.h"
#include "ui/strings.h"

#include <cairo.h>
#include <cstring>
#include <type_traits>

namespace chat::ui::testkit {

std::expected<void, ruvo_actions::action::ActionError> ApplyingHandler::apply(std::string_view json,
                                                                              crdt::Document& doc)
{
    // Each change is stamped with the one time given at construction. A failed payload becomes an
    // ActionError tagged with the chat action kind and the applier's message.
    auto applied = doc::apply_chat_action_payload(doc, json, m_applier, m_time);
    if (!applied)
        return std::unexpected(ruvo_actions::action::ActionError{
            std::string(actions::chat_action_kind), applied.error().message});
    return {};
}

ChatFixture::ChatFixture(double width, double height)
{
    // The catalogue goes in first so every `tr` label in later draws resolves.
    install_catalogue();
    doc::seed_demo(doc);
    // The seeded records are committed as one change before any action is applied.
    doc.commit();
    registry.register_handler(std::string(actions::chat_action_kind),
                              std::make_unique<ApplyingHandler>(1'700'000'000));
    // The state keeps plain pointers to members of this fixture, which is one reason copying the
    // fixture is deleted.
    state.doc = &doc;
    state.registry = &registry;
    state.me = {"u_me", {}, "You", "YU", 0};
    state.selection = {"ws_acme", "ws_acme", "c_crit", std::nullopt};
    state.rect = {0, 0, width, height};
    select_modes(state, 1, Clock::now());
    refresh_projection(state);

    // Fractional sizes are truncated to whole pixels.
    m_surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                           static_cast<int>(height));
    m_cr = cairo_create(m_surface);
}

ChatFixture::~ChatFixture()
{
    cairo_destroy(m_cr);
    cairo_surface_destroy(m_surface);
}

DrawContext ChatFixture::context()
{
    return {m_cr, theme, text};
}

void ChatFixture::draw()
{
    draw_chat(state, context(), Clock::now());
}

void ChatFixture::refresh()
{
    refresh_projection(state);
}

const doc::MessageRecord* ChatFixture::message(std::string_view id) const
{
    // The returned pointer points into the current projection.
    for (const auto& m : state.projection().messages) {
        if (m.id == id)
            return &m;
    }
    return nullptr;
}

void ChatFixture::draw_navigation()
{
    // The whole surface is filled with the window colour first, so pixels from an earlier draw
    // cannot remain around the pane.
    cairo_set_source_rgb(m_cr, theme.window_surface.r, theme.window_surface.g,
                         theme.window_surface.b);
    cairo_paint(m_cr);
    // The hits are cleared so the region queries see only what this pane registers.
    state.hits.clear();
    draw_navigation_pane(state, context());
}

void ChatFixture::write_png(const std::string& path) const
{
    // Cairo needs a flush before its image data is read directly or written out.
    cairo_surface_flush(m_surface);
    cairo_surface_write_to_png(m_surface, path.c_str());
}

std::vector<HitRegion> ChatFixture::regions(HitKind kind) const
{
    std::vector<HitRegion> out;
    for (const auto& region : state.hits.regions()) {
        if (region.kind == kind)
            out.push_back(region);
    }
    return out;
}

std::vector<std::string> ChatFixture::region_ids(HitKind kind) const
{
    std::vector<std::string> out;
    for (const auto& region : regions(kind))
        out.push_back(region.first);
    return out;
}

// This returns the first match in paint order, or null when none was registered.
const HitRegion* ChatFixture::region(HitKind kind, std::string_view first) const
{
    for (const auto& region : state.hits.regions()) {
        if (region.kind == kind && region.first == first)
            return &region;
    }
    return nullptr;
}

void ChatFixture::add_messages(std::string_view channel, int count)
{
    for (int i = 0; i < count; ++i) {
        actions::SendMessage message;
        message.channel = std::string(channel);
        // Each message gets a new id, and the timestamps rise by one, so the `count` messages keep
        // the order they were added in.
        message.id = new_id("m_");
        message.author = "u_hana";
        message.ts = 1'700'000'000 + i;
        message.text = "note " + std::to_string(i);
        apply(message);
    }
}

bool ChatFixture::apply(const actions::ChatAction& action)
{
    return dispatch(state, action);
}

void ChatFixture::read_everything()
{
    // Each channel is marked read up to its count of top-level messages, for the local person.
    for (const auto& channel : list_channel_ids())
        apply(actions::MarkRead{channel, state.me.id,
                                static_cast<std::int64_t>(doc::top_level_count(doc, channel))});
}

std::vector<std::string> ChatFixture::list_channel_ids() const
{
    std::vector<std::string> ids;
    for (const auto& channel : state.projection().channels)
        ids.push_back(channel.id);
    return ids;
}

template <typename Value>
static void write_record_field(ChatFixture& f, std::string_view collection, std::string_view id,
                               std::string_view key, Value value)
{
    // `ensure_map` makes the collection map and the record map when they are missing, so a field
    // can be written on a record the document did not have.
    auto records = doc::ensure_map(f.doc, crdt::root, collection);
    auto record = doc::ensure_map(f.doc, records, id);
    // Only an exact `bool` goes to `put_bool`; every other value is written as a string.
    if constexpr (std::is_same_v<Value, bool>)
        (void)doc::put_bool(f.doc, record, key, value);
    else
        (void)doc::put_str(f.doc, record, key, value);
    // Committing and reading the projection again makes the write visible to the next draw or
    // query.
    f.doc.commit();
    refresh_projection(f.state);
}

void ChatFixture::write_field(std::string_view collection, std::string_view id,
                              std::string_view key, std::string_view value)
{
    write_record_field(*this, collection, id, key, value);
}

void ChatFixture::write_flag(std::string_view collection, std::string_view id, std::string_view key,
                             bool value)
{
    write_record_field(*this, collection, id, key, value);
}

ruvo_ui::Color ChatFixture::pixel(int x, int y) const
{
    cairo_surface_flush(m_surface);
    const auto* data = cairo_image_surface_get_data(m_surface);
    int stride = cairo_image_surface_get_stride(m_surface);
    std::uint32_t argb;
    // Cairo's ARGB32 stores each pixel as one native-endian 32-bit word, so a `memcpy` into a
    // `uint32_t` reads it without alignment concerns. The low 24 bits are the colour, and alpha is
    // dropped.
    std::memcpy(&argb, data + y * stride + x * 4, 4);
    return ruvo_ui::Color::rgb(argb & 0xffffff);
}

std::size_t ChatFixture::count_pixels(std::uint32_t rgb) const
{
    cairo_surface_flush(m_surface);
    const auto* data = cairo_image_surface_get_data(m_surface);
    int stride = cairo_image_surface_get_stride(m_surface);
    std::size_t count = 0;
    for (int y = 0; y < cairo_image_surface_get_height(m_surface); ++y) {
        for (int x = 0; x < cairo_image_surface_get_width(m_surface); ++x) {
            std::uint32_t argb;
            std::memcpy(&argb, data + y * stride + x * 4, 4);
            // The comparison is exact. ARGB32 colour channels are premultiplied by alpha, so only
            // fully opaque pixels match at their true colour.
            count += (argb & 0xffffff) == rgb;
        }
    }
    return count;
}

} // namespace chat::ui::testkit
