#include "ui/navigation_model.h"

#include "doc/access.h"

#include <algorithm>
#include <fmt/format.h>

namespace chat::ui {

template <typename Record>
static const Record* find_by_id(const std::vector<Record>& records, std::string_view id)
{
    auto it = std::ranges::find_if(records, [&](const Record& r) { return r.id == id; });
    return it == records.end() ? nullptr : &*it;
}

const doc::ChannelRecord* find_channel(const ChatState& state, std::string_view id)
{
    return find_by_id(state.projection().channels, id);
}

const doc::CategoryRecord* find_category(const ChatState& state, std::string_view id)
{
    return find_by_id(state.projection().categories, id);
}

const doc::WorkspaceRecord* find_workspace(const ChatState& state, std::string_view id)
{
    return find_by_id(state.projection().workspaces, id);
}

std::uint64_t total_unread(const ChatState& state)
{
    std::uint64_t total = 0;
    for (const auto& channel : state.projection().channels) {
        if (!channel.archived)
            total += channel.unread;
    }
    return total;
}

std::optional<std::string> unread_badge_text(std::uint64_t count)
{
    if (count == 0)
        return std::nullopt;
    if (count > 99)
        return "99+";
    return std::to_string(count);
}

std::vector<const doc::CategoryRecord*> sidebar_categories(const ChatState& state)
{
    std::vector<const doc::CategoryRecord*> out;
    for (const auto& category : state.projection().categories) {
        if (category.workspace == state.selection.workspace)
            out.push_back(&category);
    }
    std::ranges::stable_sort(out, {}, &doc::CategoryRecord::order);
    return out;
}

std::vector<const doc::ChannelRecord*> sidebar_channels(const ChatState& state,
                                                        std::string_view category)
{
    const auto& workspace = state.selection.workspace;
    auto placed = [&](const doc::ChannelRecord& channel) {
        if (channel.category == category)
            return true;
        if (!category.empty())
            return false;
        const auto* owner = find_category(state, channel.category);
        return !owner || owner->workspace != workspace;
    };
    std::vector<const doc::ChannelRecord*> out;
    for (const auto& channel : state.projection().channels) {
        if (channel.workspace == workspace && !channel.archived && placed(channel))
            out.push_back(&channel);
    }
    std::ranges::stable_sort(out, {}, &doc::ChannelRecord::order);
    return out;
}

std::vector<const doc::WorkspaceRecord*> inbox_groups(const ChatState& state)
{
    std::vector<const doc::WorkspaceRecord*> out;
    for (const auto& workspace : state.projection().workspaces)
        out.push_back(&workspace);
    std::ranges::stable_sort(out, {}, &doc::WorkspaceRecord::name);
    return out;
}

std::vector<const doc::ChannelRecord*> inbox_rows(const ChatState& state,
                                                  std::string_view workspace)
{
    std::vector<const doc::ChannelRecord*> out;
    for (const auto& channel : state.projection().channels) {
        if (channel.workspace == workspace && !channel.voice && !channel.archived)
            out.push_back(&channel);
    }
    std::ranges::stable_sort(out, [](const doc::ChannelRecord* a, const doc::ChannelRecord* b) {
        if (a->unread != b->unread)
            return a->unread > b->unread;
        return a->order < b->order;
    });
    return out;
}

const doc::PersonRecord* local_person_entry(const ChatState& state)
{
    if (!state.doc)
        return nullptr;
    auto users = doc::get_map(*state.doc, crdt::root, "users");
    if (!users)
        return nullptr;
    for (const auto& person : state.projection().people) {
        if (state.is_me(person.id) && doc::get_map(*state.doc, *users, person.id))
            return &person;
    }
    return nullptr;
}

std::optional<std::string> online_chip_text(const ChatState& state)
{
    if (!local_person_entry(state))
        return std::nullopt;
    const auto& people = state.projection().people;
    auto online = std::ranges::count(people, doc::Presence::Online, &doc::PersonRecord::presence);
    bool collaborators = std::ranges::any_of(people, &doc::PersonRecord::agent);
    const char* word = collaborators ? (online == 1 ? "collaborator" : "collaborators")
                                     : (online == 1 ? "person" : "people");
    return fmt::format("{} {} online", online, word);
}

bool shows_identity_panel(const ChatState& state)
{
    return state.call.in_call || local_person_entry(state);
}

} // namespace chat::ui
