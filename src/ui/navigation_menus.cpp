#include "ui/navigation_menus.h"

#include "ui/dispatch.h"
#include "ui/navigation_clicks.h"
#include "ui/navigation_model.h"
#include "ui/rename.h"

namespace chat::ui {

using ruvo_ui::Icon;

static constexpr double menu_width = 220;

// Entry order of each menu; apply_navigation_menu_choice reads the same order.
enum class ChannelEntry : std::size_t { Delete, Archive, Rename, MoveUp, MoveDown };
enum class CategoryEntry : std::size_t { NewText, NewVoice, Rename, Collapse, Delete };

static void fill_channel_menu(ruvo_ui::ContextMenu& menu)
{
    menu.push("Delete", Icon::Delete, true);
    menu.push("Archive / unarchive", Icon::Archive);
    menu.push("Rename", Icon::Edit);
    menu.push("Move up", Icon::ArrowUp);
    menu.push("Move down", Icon::ArrowDown);
}

static void fill_category_menu(ruvo_ui::ContextMenu& menu)
{
    menu.push("New text channel", Icon::Add);
    menu.push("New voice channel", Icon::Add);
    menu.push("Rename", Icon::Edit);
    menu.push("Collapse / expand", Icon::Collapse);
    menu.push("Delete", Icon::Delete, true);
}

std::optional<OpenMenu> build_navigation_menu(const ChatState& state, const HitRegion* region,
                                              ruvo_ui::Point at)
{
    if (!region)
        return std::nullopt;
    OpenMenu open;
    switch (region->kind) {
    case HitKind::Channel:
    case HitKind::VoiceChannel:
        open.target = {MenuTargetKind::Channel, region->first};
        fill_channel_menu(open.menu);
        break;
    case HitKind::CategoryToggle:
        open.target = {MenuTargetKind::Category, region->first};
        fill_category_menu(open.menu);
        break;
    case HitKind::AddChannel:
        open.target = {MenuTargetKind::Category, region->second};
        fill_category_menu(open.menu);
        break;
    default:
        open.target = {MenuTargetKind::Workspace, state.selection.workspace};
        open.menu.push("New category", Icon::Add);
        break;
    }
    if (state.rect.width() > 1 && state.rect.height() > 1)
        open.menu.open_at_clamped(at, menu_width, state.rect);
    else
        open.menu.open_at(at, menu_width);
    return open;
}

static void apply_channel_choice(ChatState& state, const std::string& id, ChannelEntry entry)
{
    switch (entry) {
    case ChannelEntry::Delete:
        delete_channel(state, id);
        break;
    case ChannelEntry::Archive: {
        const auto* channel = find_channel(state, id);
        bool archive = channel ? !channel->archived : true;
        dispatch(state, actions::ArchiveChannel{id, archive});
        if (archive && state.selection.channel == id) {
            state.selection.channel.clear();
            refresh_projection(state);
        }
        break;
    }
    case ChannelEntry::Rename:
        begin_rename(state, {RenameKind::Channel, id});
        break;
    case ChannelEntry::MoveUp:
    case ChannelEntry::MoveDown:
        dispatch(state, actions::ReorderChannel{id, entry == ChannelEntry::MoveUp});
        break;
    }
}

static void apply_category_choice(ChatState& state, const std::string& id, CategoryEntry entry)
{
    const auto* category = find_category(state, id);
    switch (entry) {
    case CategoryEntry::NewText:
        if (category)
            add_channel(state, category->workspace, id);
        break;
    case CategoryEntry::NewVoice:
        if (category) {
            auto channel = new_id("c_");
            actions::CreateChannel create{category->workspace, id, channel, "New Voice",
                                          actions::ChannelKind::Voice};
            if (dispatch(state, create) && find_channel(state, channel))
                begin_rename(state, {RenameKind::Channel, channel});
        }
        break;
    case CategoryEntry::Rename:
        begin_rename(state, {RenameKind::Category, id});
        break;
    case CategoryEntry::Collapse:
        toggle_category(state, id);
        break;
    case CategoryEntry::Delete:
        dispatch(state, actions::DeleteCategory{id});
        break;
    }
}

void apply_navigation_menu_choice(ChatState& state, const MenuTarget& target, std::size_t index)
{
    if (!state.permissions.check(ruvo_ui::Capability::ChangeWorkspace))
        return;
    switch (target.kind) {
    case MenuTargetKind::Channel:
        if (index <= static_cast<std::size_t>(ChannelEntry::MoveDown))
            apply_channel_choice(state, target.id, static_cast<ChannelEntry>(index));
        break;
    case MenuTargetKind::Category:
        if (index <= static_cast<std::size_t>(CategoryEntry::Delete))
            apply_category_choice(state, target.id, static_cast<CategoryEntry>(index));
        break;
    case MenuTargetKind::Workspace:
        if (index == 0)
            add_category(state, target.id);
        break;
    case MenuTargetKind::Message:
        break;
    }
}

} // namespace chat::ui
