#pragma once
// The application's root widget. Owns every piece of per-window state; never owns the document,
// which the framework hands to sync each frame. Lives on the UI thread.

#include <memory>

#include "app/local_identity.h"
#include "media/media_transport.h"
#include "platform/actions/action_registry.h"
#include "platform/ui/widget.h"
#include "ui/chat_state.h"
#include "ui/operations.h"

namespace chat::app {

class ChatApp final : public ruvo_ui::Widget {
public:
    // The base state: what the screenshot scenes start from.
    ChatApp();
    ~ChatApp() override;

    // The running application's state, built by the launch descriptor's factory: the identity
    // and the media transport come from the environment.
    static std::unique_ptr<ChatApp> create_runtime(
        const identity::xdg::Environment& env = identity::xdg::process_environment());

    void attach_app(ruvo_ui::App& app) override;
    void sync(crdt::Document& doc) override;
    ruvo_ui::LayoutNode build_layout() override;
    void apply_layout(const ruvo_ui::Rect& rect) override;
    void draw(ruvo_ui::Scene& scene, const ruvo_ui::Theme& theme, ruvo_ui::TextRenderer& text, float zoom) override;
    bool handle_event(const ruvo_ui::Event& event) override;
    ruvo_ui::CursorShape cursor_shape() const override;
    std::optional<std::string> tooltip() const override;
    void set_focus(bool focused) override;
    bool needs_animation_frame() const override;
    bool take_layout_dirty() override;
    bool wants_text_input() const override;

    // The operation entry: navigation and attachment imports requested from outside the widget.
    ui::OperationResult perform_operation(ruvo_actions::resource::OperationType type,
                                          const ruvo_actions::action::EncodedAction& encoded);

    bool live() const { return m_live; }
    const ruvo_ui::Rect& rect() const { return m_state.rect; }
    const Identity& identity() const { return m_identity; }
    ui::ChatState& state() { return m_state; }
    const ui::ChatState& state() const { return m_state; }

    // The next frame update seeds the small starter workspace instead of the demo (a scene).
    void request_starter_seed() { m_starter_seed = true; }
    // Takes the presence service's view of the local person and of the others (it may change
    // the local person's id or name); the next frame update writes the person record.
    // Draw calls it with the host's context when there is one.
    void adopt_presence(const ruvo_ui::PresenceCtx& presence);

    // Leave the call at the next frame update, without a tone (a surface closed elsewhere).
    void request_leave() { m_pending_leave = true; }

private:
    void seed(crdt::Document& doc);
    void show_drafts();
    void repair_selection();
    void track_reading();
    void pump_media();

    ui::ChatState m_state;
    Identity m_identity;
    std::unique_ptr<media::MediaTransport> m_transport;
    // Used when no host hands its registry over (screenshot scenes, tests).
    ruvo_actions::ActionRegistry m_own_registry;
    // The host's application object, when a host (not a shot) runs the widget.
    ruvo_ui::App* m_app = nullptr;
    PresenceState m_presence;
    bool m_live = false;
    bool m_starter_seed = false;
    bool m_migration_done = false;
    bool m_share_changed = false;
    bool m_pending_leave = false;
    // What read tracking last looked at, so an idle frame does not read the document again.
    std::uint64_t m_read_checked_version = 0;
    std::string m_read_checked_channel;
};

} // namespace chat::app
