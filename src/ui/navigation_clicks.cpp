#include "ui/navigation_clicks.h"

#include "doc/queries.h"
#include "ui/dispatch.h"
#include "ui/focus.h"
#include "ui/navigation_model.h"
#include "ui/rename.h"

namespace chat::ui {

static bool may_change(const ChatState& state)
{
    return state.permissions.check(ruvo_ui::Capability::ChangeWorkspace);
}

static void follow_latest(ChatState& state)
{
    state.scroll_offset = 0;
    state.stick_to_latest = true;
}

static void close_thread(ChatState& state)
{
    state.selection.thread_open.reset();
    state.thread_composer_focused = false;
}

void click_inbox(ChatState& state)
{
    state.inbox_mode = true;
    close_thread(state);
    sync_focus(state);
}

void click_current_context(ChatState& state, std::string_view workspace)
{
    state.inbox_mode = false;
    if (workspace.empty() || workspace == state.selection.workspace)
        return;
    state.selection.workspace = std::string(workspace);
    state.selection.rail_workspace = std::string(workspace);
    state.selection.channel.clear();
    close_thread(state);
    follow_latest(state);
    refresh_projection(state);
    sync_focus(state);
}

void open_channel(ChatState& state, std::string_view channel)
{
    const auto* record = find_channel(state, channel);
    if (!record)
        return;
    state.selection.workspace = record->workspace;
    state.selection.channel = record->id;
    close_thread(state);
    follow_latest(state);
    if (state.narrow)
        state.nav_pane.override_shown = false;
    refresh_projection(state);

    // The list now follows the latest message, so everything in the channel counts as read.
    if (state.doc) {
        std::string id(channel);
        auto count = doc::top_level_count(*state.doc, id);
        if (doc::read_count(*state.doc, state.me.id, id) < count) {
            dispatch(state, actions::MarkRead{id, state.me.id, static_cast<std::int64_t>(count)});
            for (auto& listed : state.projection_mut().channels) {
                if (listed.id == id)
                    listed.unread = 0;
            }
        }
    }
    sync_focus(state);
}

void toggle_category(ChatState& state, std::string_view category)
{
    if (!may_change(state))
        return;
    const auto* record = find_category(state, category);
    bool collapsed = record ? !record->collapsed : true;
    dispatch(state, actions::SetCategoryCollapsed{std::string(category), collapsed});
}

void add_channel(ChatState& state, std::string_view workspace, std::string_view category)
{
    if (!may_change(state))
        return;
    auto id = new_id("c_");
    actions::CreateChannel create{std::string(workspace), std::string(category), id, "new-channel",
                                  actions::ChannelKind::Text};
    if (dispatch(state, create) && find_channel(state, id))
        begin_rename(state, {RenameKind::Channel, id});
}

void add_category(ChatState& state, std::string_view workspace)
{
    if (!may_change(state))
        return;
    auto id = new_id("cat_");
    if (dispatch(state, actions::CreateCategory{std::string(workspace), id, "New Category"}) &&
        find_category(state, id))
        begin_rename(state, {RenameKind::Category, id});
}

void delete_channel(ChatState& state, std::string_view channel)
{
    if (!may_change(state))
        return;
    // The repair that follows the dispatch may already have moved the selection on.
    bool was_open = state.selection.channel == channel;
    dispatch(state, actions::DeleteChannel{std::string(channel)});
    if (was_open) {
        state.selection.channel.clear();
        refresh_projection(state);
    }
}

} // namespace chat::ui
