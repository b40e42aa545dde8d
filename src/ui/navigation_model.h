#pragma once
// What the navigation pane shows, read from the projection: which channels each list holds and
// in which order, the rail's unread badge, the online chip and whether the identity panel is
// there. Draw and input both use these, so they cannot disagree. UI thread.

#include "ui/chat_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chat::ui {

const doc::ChannelRecord* find_channel(const ChatState& state, std::string_view id);
const doc::CategoryRecord* find_category(const ChatState& state, std::string_view id);
const doc::WorkspaceRecord* find_workspace(const ChatState& state, std::string_view id);

// The unread counts of every channel that can still be opened (archived ones cannot).
std::uint64_t total_unread(const ChatState& state);
// The rail badge for `count`: none at 0, "99+" above 99.
std::optional<std::string> unread_badge_text(std::uint64_t count);

// The current workspace's categories by order.
std::vector<const doc::CategoryRecord*> sidebar_categories(const ChatState& state);
// The current workspace's unarchived channels of `category` by order. The empty category also
// takes the channels whose category no longer exists in the workspace, so a channel that lost
// its category to a concurrent delete stays reachable.
std::vector<const doc::ChannelRecord*> sidebar_channels(const ChatState& state,
                                                        std::string_view category);
// Workspaces in the inbox's group order: by name.
std::vector<const doc::WorkspaceRecord*> inbox_groups(const ChatState& state);
// A workspace's unarchived text channels, most unread first, then by order.
std::vector<const doc::ChannelRecord*> inbox_rows(const ChatState& state,
                                                  std::string_view workspace);

// The local user's people entry, only when the document holds a person record for them (the
// projection adds one built from the identity otherwise).
const doc::PersonRecord* local_person_entry(const ChatState& state);
// "{n} people online" and its variants; none when the local user has no people entry.
std::optional<std::string> online_chip_text(const ChatState& state);
bool shows_identity_panel(const ChatState& state);

} // namespace chat::ui
