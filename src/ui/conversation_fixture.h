#pragma once
// Test fixture for the conversation view and the details pane: the demo workspace in a real
// document, chat actions applied through a registry like the application's, and a real text
// renderer drawing into an image surface. One frame draws the header, the message list, the
// details pane and the edit-history popover in the application's paint order.

#include "doc/chat_action_payload.h"
#include "doc/seed.h"
#include "platform/actions/action_registry.h"
#include "platform/crdt/document.h"
#include "platform/ui/text_renderer.h"
#include "platform/ui/theme.h"
#include "ui/conversation_header.h"
#include "ui/details_pane.h"
#include "ui/dispatch.h"
#include "ui/edit_history_popover.h"
#include "ui/layout.h"
#include "ui/message_list.h"
#include "ui/test_fixture.h"

#include <cairo.h>
#include <chrono>

namespace chat::ui::testing {


struct ConversationFixture {
    crdt::Document doc;
    ruvo_actions::ActionRegistry registry;
    ChatState state;
    ruvo_ui::Theme theme = ruvo_ui::Theme::dark();
    ruvo_ui::TextRenderer text;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    Clock::time_point now = Clock::now();

    explicit ConversationFixture(double width = 1280, double height = 800)
    {
        doc::seed_demo(doc);
        doc.commit();
        registry.register_handler(std::string(actions::chat_action_kind),
                                  std::make_unique<testkit::ApplyingHandler>(1782477600));
        state.doc = &doc;
        state.registry = &registry;
        state.me = {"u_me", {}, "Me", "ME", 0};
        state.selection = {"ws_acme", "ws_acme", "c_crit", std::nullopt};
        resize(width, height);
        refresh_projection(state);
    }
    ~ConversationFixture()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    ConversationFixture(const ConversationFixture&) = delete;
    ConversationFixture& operator=(const ConversationFixture&) = delete;

    void resize(double width, double height)
    {
        if (cr)
            cairo_destroy(cr);
        if (surface)
            cairo_surface_destroy(surface);
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                             static_cast<int>(height));
        cr = cairo_create(surface);
        state.rect = {0, 0, width, height};
    }

    DrawContext context() { return DrawContext{cr, theme, text}; }

    // One frame at text scale `z`; the panes jump to where they are heading (time moves on a
    // second per frame).
    void frame(float z = 1)
    {
        now += std::chrono::seconds(1);
        text.set_scale(z);
        select_modes(state, z, now);
        refresh_projection(state);
        state.hits.clear();
        auto ctx = context();
        draw_conversation_header(state, ctx);
        draw_message_list(state, ctx);
        draw_details_pane(state, ctx);
        draw_edit_history_popover(state, ctx);
        cairo_surface_flush(surface);
    }

    std::vector<HitRegion> regions(HitKind kind) const
    {
        std::vector<HitRegion> out;
        for (const auto& region : state.hits.regions())
            if (region.kind == kind)
                out.push_back(region);
        return out;
    }

    // Appends a top-level message to the current channel.
    void send(std::string id, std::string author, std::int64_t ts, std::string body,
              std::optional<std::string> parent = std::nullopt)
    {
        actions::SendMessage send{state.selection.channel,
                                  std::move(id),
                                  std::move(author),
                                  ts,
                                  std::move(body),
                                  std::move(parent),
                                  {},
                                  {},
                                  {}};
        dispatch(state, send);
    }
};

} // namespace chat::ui::testing
