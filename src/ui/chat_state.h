#pragma once
// The interface state of the root widget: the selection, the composers, the cached projection,
// the view geometry, what the last draw registered and what the pointer is doing. Owned by
// ChatApp; the interface's draw and input functions read and change it. Never owns the
// document: `doc` is the one handed to the last frame update. UI thread.

#include "attachments/attachment_import.h"
#include "attachments/previews.h"
#include "doc/projection.h"
#include "media/local_call.h"
#include "platform/actions/action_context.h"
#include "platform/actions/action_registry.h"
#include "platform/actions/bound_dispatch.h"
#include "platform/ui/context_menu.h"
#include "platform/ui/permission.h"
#include "platform/ui/text_input.h"
#include "platform/ui/tooltip.h"
#include "ui/hit_region.h"
#include "ui/pane_visibility.h"
#include "ui/rich_message_text.h"
#include "ui/row_measure_cache.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace crdt {
class Document;
}

namespace chat::ui {

enum class RenameKind : std::uint8_t {
    Channel,
    Category,
};

struct RenameTarget {
    RenameKind kind = RenameKind::Channel;
    std::string id;

    bool operator==(const RenameTarget&) const = default;
};

// A text-channel row being dragged to the left, from press to release.
struct Swipe {
    bool active = false;
    ruvo_ui::Point start;
    ruvo_ui::Point current;
    std::size_t row = 0;
    std::string channel;
};

enum class MenuTargetKind : std::uint8_t {
    Channel,
    Category,
    Workspace,
    Message,
};

struct MenuTarget {
    MenuTargetKind kind = MenuTargetKind::Workspace;
    std::string id;

    bool operator==(const MenuTarget&) const = default;
};

struct OpenMenu {
    MenuTarget target;
    ruvo_ui::ContextMenu menu;
};

struct ChatState {
    ChatState();

    // Selection. `selection` holds the current and rail workspaces, the current channel and the
    // open thread.
    doc::Selection selection;
    bool inbox_mode = false;
    std::optional<std::string> jump_target;
    std::optional<std::string> selected_person;
    std::optional<std::string> reaction_picker_target;
    std::optional<std::string> edit_history_target;
    ruvo_ui::Point edit_history_anchor;
    std::optional<std::string> editing;

    // Composers.
    ruvo_ui::TextInput main_composer;
    ruvo_ui::TextInput thread_composer;
    ruvo_ui::TextInput edit_input;
    ruvo_ui::TextInput rename_input;
    std::optional<RenameTarget> rename;
    std::optional<std::string> pending_main_text;

    // View geometry.
    ruvo_ui::Rect rect;
    float z = 1.0f;
    PaneVisibility nav_pane;
    PaneVisibility details_pane;
    bool narrow = false;
    bool compact = false;
    bool panes_animating = false;
    double scroll_offset = 0;
    double previous_content_height = 0;
    bool stick_to_latest = true;
    bool jump_pending = false;
    // Text heights of message rows and mention colours, kept across frames.
    RowMeasureCache row_measures;
    MentionColors mention_colors;
    bool emoji_open = false;
    ruvo_ui::Point emoji_anchor;
    bool thread_composer_focused = false;
    bool layout_dirty = false;

    // The attachment picker (its open flag and entries), the pending import and the
    // attachment status line.
    attachments::AttachmentImport attachments;
    // The image cache the attachment cards and the picker paint from; null draws every picture
    // as not yet there (tests without pictures).
    std::unique_ptr<attachments::Previews> previews;

    // Status line of the call view.
    std::optional<std::string> media_notice;

    // Who is writing, and what they may do.
    doc::LocalPerson me;
    ruvo_ui::PermissionContext permissions = ruvo_ui::PermissionContext::permissive();
    // The person id for whom the drafts older versions shared have been looked at this run.
    std::optional<std::string> drafts_adopted_for;

    media::LocalCall call;

    // Interaction: the regions of the last draw, the open context menu, the swipe, hover.
    HitList hits;
    std::optional<OpenMenu> menu;
    Swipe swipe;
    ruvo_ui::Point pointer;
    // The keyboard focus ring: an index into the control nodes of the last draw, or off.
    std::optional<std::size_t> focus_ring;
    ruvo_ui::TooltipHost tooltips;

    // The document of the last frame update, and the projection read from it.
    crdt::Document* doc = nullptr;
    doc::ProjectionCache projection_cache;
    // Where chat actions are dispatched; null dispatches nothing (a document-less test).
    const ruvo_actions::ActionRegistry* registry = nullptr;
    // The framework's typed-action tracker for this host; null when it tracks none.
    ruvo_actions::bound_dispatch::TypedActionTracker* typed_actions = nullptr;
    // The framework's current action context (a command search, an agent session), when an
    // action is being run from one; dispatched actions carry it.
    const ruvo_actions::context::ActionContext* host_context = nullptr;

    const doc::Projection& projection() const { return projection_cache.projection(); }
    doc::Projection& projection_mut() { return projection_cache.projection_mut(); }

    // The person ids that are "me": the current one and those replaced during this run.
    bool is_me(std::string_view person) const;
};

} // namespace chat::ui
