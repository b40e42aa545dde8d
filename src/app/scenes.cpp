/*
 * Puts a freshly built ChatApp into the state of a named screenshot scene. apply_scene runs before
 * the first frame: it first decides the open thread and the details pane, then makes at most one
 * scene-specific change, such as a hidden navigation pane, scrolled history, the starter seed, an
 * edit in progress, the attachment picker or composer text. apply_scene_after_layout runs once the
 * frame is laid out and opens the menus that are anchored on rows. A name that matches no branch,
 * the empty one included, leaves no thread open and the details pane hidden.
 */
#include "app/scenes.h"

#include "attachments/content_uri.h"
#include "ui/focus.h"
#include "ui/message_menu.h"
#include "ui/navigation_clicks.h"
#include "ui/navigation_menus.h"
#include "ui/rename.h"
#include "ui/swipe.h"

namespace chat::app {

namespace {

// How a scene leaves a pane: Unchanged keeps the constructor's setting, while Hidden and Shown
// force it.
enum class Pane : std::uint8_t {
    Unchanged,
    Hidden,
    Shown,
};

// Thread that both the thread-narrow and collaboration scenes open.
constexpr std::string_view concept_thread = "m_concept";

// The picker's entries for the attach scenes, in the order the test expects: the call grid first,
// then the shared shot.
std::vector<attachments::PickerEntry> workspace_files()
{
    return {
        {std::string(attachments::demo_call_grid), "call-overlay-v3.png", 84'992, false},
        {std::string(attachments::demo_shared_shot), "design-handoff.png", 132'480, false},
    };
}

// The picker open on the two demo files; "attach-loading" shows it listing again, with the
// listing held back so that it stays on its way.
void open_picker_scene(ui::ChatState& state, std::string_view scene)
{
    // attach-loading swaps in an importer on the same directory whose runner accepts every job and
    // never runs it, so the listing started below stays outstanding.
    if (scene == "attach-loading")
        state.attachments = attachments::AttachmentImport(
            {.directory = state.attachments.directory(),
             .runner = [](attachments::BackgroundJob) { return true; }});
    state.attachments.open_with_entries(workspace_files());
    // open_picker then clears the two entries just set and shows the loading status, so this scene
    // ends with 0 entries; attach-error keeps both entries and only adds a status, and because
    // import_failed ends in ": " it reads "Attachment import failed: file is unavailable".
    if (scene == "attach-loading")
        state.attachments.open_picker();
    else if (scene == "attach-error")
        state.attachments.set_status(std::string(attachments::status::import_failed) +
                                     "file is unavailable");
}

void set_pane(ui::PaneVisibility& pane, Pane how)
{
    if (how == Pane::Unchanged)
        return;
    // Shown sets the override flag and jumps value to 1.0; Hidden clears the flag and sets 0.0.
    pane.override_shown = how == Pane::Shown;
    pane.value = how == Pane::Shown ? 1.0 : 0.0;
}

} // namespace

void apply_scene(ChatApp& app, std::string_view scene)
{
    auto& state = app.state();
    // Every row but "context" decides the open thread; "collaboration", "starter" and "context"
    // leave the details pane as the constructor set it.
    std::optional<std::string> thread;
    // For context, thread_open is left exactly as the constructor set it.
    bool thread_unchanged = scene == "context";
    Pane details = Pane::Hidden;
    if (scene == "people") {
        details = Pane::Shown;
    } else if (scene == "thread-narrow") {
        thread = std::string(concept_thread);
        details = Pane::Shown;
    } else if (scene == "collaboration") {
        thread = std::string(concept_thread);
        // Only the override flag is forced on; value stays wherever the constructor put it.
        state.details_pane.override_shown = true;
        details = Pane::Unchanged;
    } else if (scene == "starter" || scene == "context") {
        details = Pane::Unchanged;
    }
    // Every other scene, unknown ones included, writes thread, which stays empty unless a branch
    // above set it.
    if (!thread_unchanged)
        state.selection.thread_open = thread;
    set_pane(state.details_pane, details);

    if (scene == "narrow") {
        set_pane(state.nav_pane, Pane::Hidden);
    } else if (scene == "history") {
        state.scroll_offset = 220.0;
        state.stick_to_latest = false;
    } else if (scene == "starter") {
        app.request_starter_seed();
    } else if (scene == "edit") {
        // Edit in progress on message m_me2, the same message the msgmenu scene opens its menu on.
        state.editing = "m_me2";
        constexpr std::string_view text =
            "That's the one. Starting a huddle to walk through the grid — jump in. "
            "Moving it to 3pm so the west-coast folks can make it.";
        state.edit_input.set_text(text);
        // The caret is placed at text.size(), which is the end of the text.
        state.edit_input.set_caret(text.size());
        state.thread_composer_focused = false;
        // The composer flag is cleared first, so sync_focus works from the scene's final state.
        ui::sync_focus(state);
    } else if (scene == "attach" || scene == "attach-loading" || scene == "attach-error") {
        open_picker_scene(state, scene);
    } else if (scene == "composer") {
        state.thread_composer_focused = false;
        state.pending_main_text = "Shipping the composer on the shared TextInput — real caret, "
                                  "selection, and Ctrl+C/V now.\n"
                                  "Enter sends, Shift+Enter for a new line.\n"
                                  "Please check teh adress";
        ui::sync_focus(state);
    }
}

void apply_scene_after_layout(ChatApp& app, std::string_view scene)
{
    auto& state = app.state();
    if (scene == "context") {
        // A Channel hit region for c_frontend, passed by address as the row the menu belongs to,
        // with the menu point at (240, 230).
        ui::HitRegion row{{}, ui::HitKind::Channel, "c_frontend", {}, std::nullopt};
        state.menu = ui::build_navigation_menu(state, &row, {240.0, 230.0});
    } else if (scene == "msgmenu") {
        state.menu = ui::build_message_menu(state, "m_me2", {360.0, 300.0});
    }
}

} // namespace chat::app
