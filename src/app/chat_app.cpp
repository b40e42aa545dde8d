/*
 * The chat window's root widget. It turns the framework's per-frame calls into work on one
 * ChatState. Construction gives the fixed base state; create_runtime replaces the identity, the
 * media transport and attachment handling with ones taken from the environment. attach_app points
 * the state at the host's registries. sync then runs fixed steps each frame: queued call changes,
 * seeding, migration, draft adoption, attachment results, projection refresh, selection repair,
 * composer text, read tracking and media state. Draw, event, cursor and tooltip calls read or
 * change the same state.
 */
#include "app/chat_app.h"

#include "app/chat_action_handler.h"
#include "doc/chat_data_dir.h"
#include "doc/legacy_migration.h"
#include "doc/queries.h"
#include "doc/seed.h"
#include "media/loopback_transport.h"
#include "media/transport_selection.h"
#include "platform/ui/app.h"
#include "platform/ui/window_host.h"
#include "ui/attachment_sharing.h"
#include "ui/chat_view.h"
#include "ui/dispatch.h"
#include "ui/drafts.h"
#include "ui/focus.h"
#include "ui/strings.h"

#include <algorithm>

namespace chat::app {

// The colour index is widened to int64 for the person record. earlier carries the presence
// service's earlier ids of the local person.
static doc::LocalPerson local_person(const Identity& identity, std::vector<std::string> earlier)
{
    return {identity.person_id, std::move(earlier), identity.display_name, identity.initials,
            static_cast<std::int64_t>(identity.color_index)};
}

ChatApp::ChatApp()
    : m_identity(base_identity()), m_transport(std::make_unique<media::LoopbackTransport>())
{
    // The catalogue is installed before the handler is registered and before focus is synced.
    ui::install_catalogue();
    m_own_registry.register_handler(std::string(actions::chat_action_kind),
                                    std::make_unique<ChatActionHandler>());
    m_state.registry = &m_own_registry;
    // Fixed demo ids for the base state; create_runtime clears them.
    m_state.selection = {"ws_acme", "ws_acme", "c_crit", "m_concept"};
    m_state.me = local_person(m_identity, {});
    // A finished listing or import wakes the frame loop, which sleeps while nothing happens.
    m_state.attachments = attachments::AttachmentImport({.wake = ruvo_ui::request_frame});
    m_state.previews = attachments::Previews::create();
    ui::sync_focus(m_state);
}

ChatApp::~ChatApp() = default;

std::unique_ptr<ChatApp> ChatApp::create_runtime(const identity::xdg::Environment& env)
{
    auto app = std::make_unique<ChatApp>();
    app->m_live = true;
    auto broker = identity::session_broker();
    app->m_identity = load_identity({broker.get(), doc::chat_data_dir(env), env});
    // me is rebuilt because the constructor built it from the base identity.
    app->m_state.me = local_person(app->m_identity, {});
    app->m_transport = media::start_media_transport([&env](const char* name) { return env(name); });
    app->m_state.attachments = attachments::AttachmentImport(
        {.directory = attachments::attach_dir(env), .wake = ruvo_ui::request_frame});
    // Cleared so the constructor's demo ids do not carry over; repair_selection then chooses from
    // what the document holds.
    app->m_state.selection = {};
    return app;
}

void ChatApp::attach_app(ruvo_ui::App& app)
{
    m_app = &app;
    m_state.registry = &app.action_registry();
    m_state.typed_actions = &app.typed_actions();
    // A host context is kept only when it names an app id; otherwise host_context keeps its
    // earlier value.
    if (!app.action_context().app_id.empty())
        m_state.host_context = &app.action_context();
}

ui::OperationResult ChatApp::perform_operation(ruvo_actions::resource::OperationType type,
                                               const ruvo_actions::action::EncodedAction& encoded)
{
    return ui::perform_operation(m_state, type, encoded);
}

void ChatApp::sync(crdt::Document& doc)
{
    // The document pointer is set first because the dispatches below act on m_state.
    m_state.doc = &doc;
    if (m_pending_leave) {
        m_pending_leave = false;
        if (m_state.call.in_call) {
            // The leave is dispatched with the call's channel before the call state is reset,
            // since the reset clears that channel.
            ui::dispatch(m_state, actions::LeaveCall{m_state.call.channel, m_state.me.id});
            m_state.call = {};
        }
    }
    seed(doc);
    if (!m_migration_done) {
        doc::migrate_legacy_attachments(doc);
        m_migration_done = true;
    }
    ui::adopt_shared_drafts(m_state);
    if (m_share_changed) {
        m_share_changed = false;
        ui::dispatch(m_state, actions::SetScreenShare{m_state.call.channel, m_state.me.id,
                                                      m_state.call.sharing});
        m_state.layout_dirty = true;
    }
    ui::collect_attachment_results(m_state);
    // The projection is refreshed before the repair, because the repair reads workspaces and
    // messages from it.
    ui::refresh_projection(m_state);
    repair_selection();
    // After the repair, whose second read may have chosen another channel.
    show_drafts();
    track_reading();
    pump_media();
}

void ChatApp::seed(crdt::Document& doc)
{
    if (m_live) {
        // Live runs seed the starter workspace only into an unseeded document, but refresh the
        // local person on every frame.
        if (!doc::is_seeded(doc)) {
            doc::PersonRecord me{m_identity.person_id, m_identity.display_name, m_identity.initials,
                                 static_cast<std::int64_t>(m_identity.color_index)};
            doc::seed_starter(doc, me);
        }
        refresh_local_person(doc, m_identity);
    } else if (m_starter_seed) {
        auto base = base_identity();
        doc::seed_starter(doc, {base.person_id, base.display_name, base.initials, 0});
    } else {
        doc::seed_demo(doc);
    }
}

// The composers show what the document holds, so a draft typed elsewhere (or before a restart)
// is what the user sees; text the input already shows is left alone, caret included.
static void show_draft(ruvo_ui::TextInput& input, const std::string& draft,
                       const std::string& placeholder, const std::string& author)
{
    // Text and caret are set only when the draft differs, so an unchanged frame keeps the user's
    // caret.
    if (input.text() != draft) {
        input.set_text(draft);
        input.set_caret(draft.size());
    }
    if (input.placeholder() != placeholder)
        input.set_placeholder(placeholder);
    if (input.local_author() != author)
        input.set_local_author(author);
}

void ChatApp::show_drafts()
{
    const auto& projection = m_state.projection();
    show_draft(m_state.main_composer, projection.main_draft, projection.main_placeholder,
               m_state.me.id);
    show_draft(m_state.thread_composer, projection.thread_draft, projection.thread_placeholder,
               m_state.me.id);
    // Queued composer text is applied after the draft and replaces it for this frame; it is then
    // cleared so it applies once.
    if (m_state.pending_main_text) {
        m_state.main_composer.set_text(*m_state.pending_main_text);
        m_state.main_composer.set_caret(m_state.pending_main_text->size());
        m_state.pending_main_text.reset();
    }
    ui::sync_focus(m_state);
}

void ChatApp::repair_selection()
{
    auto& selection = m_state.selection;
    const auto& workspaces = m_state.projection().workspaces;
    bool known =
        std::ranges::any_of(workspaces, [&](const auto& w) { return w.id == selection.workspace; });
    // An unknown workspace is replaced by the one with the lowest order. The channel is cleared
    // and the projection refreshed, so the steps after this read the new workspace.
    if (!known && !workspaces.empty()) {
        const auto& first = *std::ranges::min_element(
            workspaces, [](const auto& a, const auto& b) { return a.order < b.order; });
        selection.workspace = first.id;
        selection.rail_workspace = first.id;
        selection.channel.clear();
        ui::refresh_projection(m_state);
    }
    if (selection.thread_open) {
        const auto& messages = m_state.projection().messages;
        bool root_exists = std::ranges::any_of(
            messages, [&](const auto& m) { return m.id == *selection.thread_open; });
        // A thread whose root message is gone is closed, and its composer loses focus.
        if (!root_exists) {
            selection.thread_open.reset();
            m_state.thread_composer_focused = false;
            ui::sync_focus(m_state);
        }
    }
}

void ChatApp::track_reading()
{
    const auto& channel = m_state.selection.channel;
    if (channel.empty() || !m_state.stick_to_latest || !m_state.doc)
        return;
    // The read count only needs a look when the document or the channel changed.
    std::uint64_t version = m_state.doc->version();
    if (version == m_read_checked_version && channel == m_read_checked_channel)
        return;
    // Only top-level messages, those without a parent, count toward the read count.
    auto top_level = static_cast<std::uint64_t>(std::ranges::count_if(
        m_state.projection().messages, [](const auto& m) { return !m.parent; }));
    if (doc::read_count(*m_state.doc, m_state.me.id, channel) < top_level) {
        ui::dispatch(m_state, actions::MarkRead{channel, m_state.me.id,
                                                static_cast<std::int64_t>(top_level)});
        // The projection's unread count for the channel is zeroed here, so this frame's projection
        // matches the read just dispatched.
        for (auto& c : m_state.projection_mut().channels) {
            if (c.id == channel)
                c.unread = 0;
        }
    }
    // The version is read again after any dispatch, so a change the dispatch makes to the document
    // does not count as new next frame.
    m_read_checked_version = m_state.doc->version();
    m_read_checked_channel = channel;
}

void ChatApp::pump_media()
{
    // Inside a call the media notice is left as it is.
    if (m_state.call.in_call)
        return;
    // Nothing captures or plays outside a call.
    m_state.media_notice.reset();
}

ruvo_ui::LayoutNode ChatApp::build_layout()
{
    return {};
}

void ChatApp::apply_layout(const ruvo_ui::Rect& rect)
{
    m_state.rect = rect;
}

void ChatApp::adopt_presence(const ruvo_ui::PresenceCtx& presence)
{
    if (!app::adopt_presence(m_identity, m_presence, presence))
        return;
    m_state.me = local_person(m_identity, m_presence.earlier_ids);
    // Both composers get the possibly changed local id as their local author.
    for (auto* input : {&m_state.main_composer, &m_state.thread_composer})
        input->set_local_author(m_state.me.id);
}

void ChatApp::draw(ruvo_ui::Scene& scene, const ruvo_ui::Theme& theme, ruvo_ui::TextRenderer& text,
                   float)
{
    // Presence is adopted on every draw when the host has it.
    if (m_app && m_app->presence())
        adopt_presence(*m_app->presence());
    text.begin_draw(scene);
    ui::draw_chat(m_state, ui::DrawContext{scene.cr(), theme, text}, ui::Clock::now());
}

bool ChatApp::handle_event(const ruvo_ui::Event& event)
{
    return ui::handle_chat_event(m_state, event);
}

ruvo_ui::CursorShape ChatApp::cursor_shape() const
{
    return ui::cursor_for(m_state);
}

std::optional<std::string> ChatApp::tooltip() const
{
    if (m_state.tooltips.is_showing())
        return m_state.tooltips.text();
    return std::nullopt;
}

void ChatApp::set_focus(bool focused)
{
    // Losing focus drops any swipe in progress; gaining focus changes nothing.
    if (!focused)
        m_state.swipe = {};
}

bool ChatApp::needs_animation_frame() const
{
    return ui::needs_animation_frame(m_state);
}

bool ChatApp::take_layout_dirty()
{
    // Returns the dirty flag and clears it, so each change is reported once.
    return std::exchange(m_state.layout_dirty, false);
}

bool ChatApp::wants_text_input() const
{
    return m_state.main_composer.focused() || m_state.thread_composer.focused() ||
           m_state.edit_input.focused() || m_state.rename_input.focused();
}

} // namespace chat::app
