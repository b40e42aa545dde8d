/*
 * Builds the name a hit region is announced and tooltipped with, from its kind and the current
 * projection. Most kinds map to a fixed phrase. The inbox, channels, reactions, categories and the
 * workspace control instead look up their records by the region's ids. They fold in names, unread
 * counts or whether the local user reacted, and fall back to generic text when a record is
 * missing.
 */
#include "ui/control_labels.h"

#include <algorithm>
#include <fmt/format.h>

namespace chat::ui {

namespace {

// Linear search by id; null when absent, so callers can fall back to generic text.
template <typename T> const T* find_by_id(const std::vector<T>& list, std::string_view id)
{
    auto it = std::ranges::find_if(list, [&](const T& item) { return item.id == id; });
    return it == list.end() ? nullptr : &*it;
}

// Sums unread counts across every channel in the projection, for the inbox label.
std::uint64_t total_unread(const ChatState& state)
{
    std::uint64_t total = 0;
    for (const auto& c : state.projection().channels)
        total += c.unread;
    return total;
}

std::string channel_label(const ChatState& state, const HitRegion& region)
{
    const auto& p = state.projection();
    const auto* channel = find_by_id(p.channels, region.first);
    bool voice = region.kind == HitKind::VoiceChannel;
    // Voice channels get a speaker mark and others "#"; an unknown id is shown raw. A text channel
    // "general" with 3 unread, outside inbox mode, reads "# general, 3 unread".
    std::string label =
        fmt::format("{} {}", voice ? "🔊" : "#", channel ? channel->name : region.first);
    // Inbox mode mixes channels from several workspaces, so the owning workspace's name is added,
    // or a fixed fallback when it cannot be found.
    if (state.inbox_mode) {
        const auto* workspace = channel ? find_by_id(p.workspaces, channel->workspace) : nullptr;
        label += fmt::format(", from {}", workspace ? workspace->name : "Ruvo workspace");
    }
    if (channel && channel->unread > 0)
        label += fmt::format(", {} unread", channel->unread);
    return label;
}

std::string reaction_label(const ChatState& state, const HitRegion& region)
{
    bool mine = false;
    if (const auto* message = find_by_id(state.projection().messages, region.first)) {
        // The verb depends on whether any user in the group is the local user under any id is_me
        // accepts. If several groups share the emoji, the last one decides.
        for (const auto& group : message->reactions) {
            if (group.emoji == region.second)
                mine =
                    std::ranges::any_of(group.users, [&](const auto& u) { return state.is_me(u); });
        }
    }
    // For example "Remove 👍 reaction" when the local user holds it.
    return fmt::format("{} {} reaction", mine ? "Remove" : "Add", region.second);
}

} // namespace

std::string control_label(const ChatState& state, const HitRegion& region)
{
    const auto& p = state.projection();
    switch (region.kind) {
    case HitKind::Inbox: {
        auto unread = total_unread(state);
        return unread > 0 ? fmt::format("Inbox, {} unread", unread) : std::string("Inbox");
    }
    case HitKind::CurrentContext: {
        const auto* workspace = find_by_id(p.workspaces, state.selection.workspace);
        return workspace ? fmt::format("{} channels, current workspace", workspace->name)
                         : std::string("Current workspace");
    }
    case HitKind::Channel:
    case HitKind::VoiceChannel:
        return channel_label(state, region);
    case HitKind::CategoryToggle: {
        const auto* category = find_by_id(p.categories, region.first);
        // A missing category reads "Collapse category"; only a found, collapsed one says "Expand".
        return fmt::format("{} {}", category && category->collapsed ? "Expand" : "Collapse",
                           category ? category->name : "category");
    }
    case HitKind::AddChannel:
        return "Add channel";
    case HitKind::AddCategory:
        return "Add category";
    case HitKind::FocusRename:
        return "Rename field";
    case HitKind::Reaction:
        return reaction_label(state, region);
    case HitKind::AddReaction:
        return "Add reaction";
    case HitKind::OpenThread:
        return "Open message thread";
    case HitKind::EditHistory:
        return "Show edit history";
    case HitKind::MessageMenu:
        return "Message actions";
    case HitKind::EditSave:
        return "Save message edit";
    case HitKind::EditCancel:
        return "Cancel message edit";
    case HitKind::FocusEdit:
        return "Edit message";
    case HitKind::EmojiChoice:
        // EmojiChoice carries its emoji in first, while Reaction and AttachPick name theirs in
        // second.
        return fmt::format("Choose {}", region.first);
    case HitKind::FocusMain:
        return "Message composer";
    case HitKind::FocusThread:
        return "Thread reply composer";
    case HitKind::Send:
        return "Send message";
    case HitKind::JumpToLatest:
        return "Jump to latest message";
    case HitKind::ComposerEmoji:
        return "Insert emoji";
    case HitKind::Attach:
        return "Attach a workspace file";
    case HitKind::AttachPick:
        return fmt::format("Attach {}", region.second);
    case HitKind::StartCall:
        return "Start or open call";
    case HitKind::CloseThread:
        return "Close thread";
    case HitKind::CallDragHandle:
        return "Move call";
    case HitKind::CallParticipantsToggle:
        return "Show call participants";
    case HitKind::CallMute:
        return "Mute microphone";
    case HitKind::CallDeafen:
        return "Deafen call audio";
    case HitKind::CallAudioOnly:
        return "Turn camera off";
    case HitKind::CallShareScreen:
        return "Share screen";
    case HitKind::CallExpand:
        return "Expand or restore call";
    case HitKind::CallLeave:
        return "Leave call";
    case HitKind::ToggleLeftFlap:
        return "Show conversation navigation";
    case HitKind::ToggleRightFlap:
        return "Show people or thread";
    case HitKind::Dismiss:
        return "Close";
    }
    // Reached only for a kind value outside the listed cases, giving an empty label.
    return {};
}

} // namespace chat::ui
