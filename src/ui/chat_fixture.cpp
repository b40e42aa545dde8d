/*
 * Builds a self-contained interface for tests. It seeds and commits the demo document and
 * registers a handler that applies chat action payloads to it. It then points the state at the
 * document and registry and reads the projection once. draw paints into an image surface the
 * fixture owns; region and message are linear lookups over the last draw and the current
 * projection.
 */
#include "ui/chat_fixture.h"

#include "doc/apply.h"
#include "doc/chat_action_payload.h"
#include "doc/seed.h"
#include "ui/chat_view.h"
#include "ui/dispatch.h"
#include "ui/strings.h"

namespace chat::ui::testing {

namespace {

class ApplyingHandler final : public ruvo_actions::ActionHandler {
public:
    std::expected<void, ruvo_actions::action::ActionError> apply(std::string_view json, crdt::Document& doc) override
    {
        auto applied = doc::apply_chat_action_payload(doc, json, m_applier, 1'800'000'000);
        // A failed payload becomes an ActionError named "chat.action" that carries the payload
        // error's message.
        if (!applied)
            return std::unexpected(ruvo_actions::action::ActionError{"chat.action", applied.error().message});
        return {};
    }

private:
    doc::ActionApplier m_applier;
};

} // namespace

ChatFixture::ChatFixture(double width, double height)
    : m_surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height)))
{
    install_catalogue();
    doc::seed_demo(doc);
    doc.commit();
    registry.register_handler("chat.action", std::make_unique<ApplyingHandler>());
    state.doc = &doc;
    state.registry = &registry;
    state.selection = {"ws_acme", "ws_acme", "c_crit", std::nullopt};
    state.me = {"u_me", {}, "You", "YU", 0};
    state.rect = {0, 0, width, height};
    // After this, message lookups work; region lookups need a draw first, because only a draw
    // registers regions.
    refresh();
}

ChatFixture::~ChatFixture()
{
    cairo_surface_destroy(m_surface);
}

void ChatFixture::refresh()
{
    refresh_projection(state);
}

void ChatFixture::draw()
{
    // A new cairo context is made each frame and destroyed after it, while the surface lives until
    // the destructor.
    cairo_t* cr = cairo_create(m_surface);
    draw_chat(state, DrawContext{cr, theme, text}, Clock::now());
    cairo_destroy(cr);
}

const HitRegion* ChatFixture::region(HitKind kind, std::string_view first) const
{
    for (const auto& r : state.hits.regions()) {
        // An empty `first` matches any payload.
        if (r.kind == kind && (first.empty() || r.first == first))
            return &r;
    }
    return nullptr;
}

const doc::MessageRecord* ChatFixture::message(std::string_view id) const
{
    for (const auto& m : state.projection().messages) {
        if (m.id == id)
            return &m;
    }
    return nullptr;
}

} // namespace chat::ui::testing
