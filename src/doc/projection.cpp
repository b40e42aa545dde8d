/*
 * Builds the Projection the interface draws from a crdt::Document in two ways that must agree.
 * refresh_projection reads everything on each call. ProjectionCache::refresh returns at once when
 * the document address and version, the selection and the local person all match the last read;
 * otherwise it lets one ChannelCache per channel re-read its message list. Both paths start with
 * read_lists, which loads workspaces, channels and categories and repairs the selection before
 * anything depends on it. They then compute unread counts, messages, voice participants, people
 * and drafts; the people step reads the channel list and voice map already stored in the output,
 * so it runs after them.
 */
#include "doc/projection.h"

#include "doc/access.h"
#include "doc/channel_cache.h"
#include "doc/drafts.h"
#include "doc/queries.h"
#include "doc/schema.h"

#include <algorithm>
#include <set>

namespace chat::doc {

namespace {

bool has_workspace(const std::vector<WorkspaceRecord>& workspaces, const std::string& id)
{
    return std::any_of(workspaces.begin(), workspaces.end(),
                       [&](const auto& w) { return w.id == id; });
}

// Keeps a rail workspace that still exists. Otherwise the rail falls back to the current workspace
// if that exists, else to the first workspace in order; with no workspaces at all it is left as it
// was. Example: rail ws_gone with workspace ws_a listed gives ws_a; with workspace ws_c unlisted
// it gives the front of the order-sorted list.
void repair_rail(const std::vector<WorkspaceRecord>& workspaces, Selection& selection)
{
    if (has_workspace(workspaces, selection.rail_workspace))
        return;
    if (has_workspace(workspaces, selection.workspace))
        selection.rail_workspace = selection.workspace;
    else if (!workspaces.empty())
        selection.rail_workspace = workspaces.front().id;
}

// A current channel is kept when it is listed and belongs to the current workspace, even if
// archived. Otherwise the first unarchived channel of that workspace in list order replaces it.
// When the workspace has none, the old channel stays, so after repair the channel need not belong
// to the workspace.
void repair_channel(const std::vector<ChannelRecord>& channels, Selection& selection)
{
    auto current = std::find_if(channels.begin(), channels.end(),
                                [&](const auto& c) { return c.id == selection.channel; });
    if (current != channels.end() && current->workspace == selection.workspace)
        return;
    auto first = std::find_if(channels.begin(), channels.end(), [&](const auto& c) {
        return c.workspace == selection.workspace && !c.archived;
    });
    if (first != channels.end())
        selection.channel = first->id;
}

// Must run before anything reads selection.channel or selection.workspace, since both repairs may
// rewrite them. The lists are already sorted by order, so the fallbacks pick the lowest order.
void read_lists(const crdt::Document& doc, Selection& selection, Projection& out)
{
    out.workspaces = list_workspaces(doc);
    out.channels = list_channels(doc);
    out.categories = list_categories(doc);
    repair_rail(out.workspaces, selection);
    repair_channel(out.channels, selection);
}

// Top-level messages minus those marked read, floored at 0 and capped to fit 32 bits. Example: 5
// top-level and 2 read gives 3; 5 top-level and 7 read gives 0.
std::uint32_t unread_of(std::uint64_t top_level, std::uint64_t read)
{
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(top_level > read ? top_level - read : 0, UINT32_MAX));
}

// Earlier ids count as the local person too, so a users record kept under an old id still stands
// for them.
bool is_me(const LocalPerson& me, const std::string& id)
{
    return id == me.id ||
           std::find(me.earlier_ids.begin(), me.earlier_ids.end(), id) != me.earlier_ids.end();
}

// The persons of "users" that `involved` accepts, or the local person themselves, plus the local
// person built from the identity when the document does not describe them; by name, then id.
template <typename Involved>
std::vector<PersonRecord> people_list(const crdt::Document& doc, const Projection& p,
                                      const Selection& selection, const LocalPerson& me,
                                      Involved&& involved)
{
    // People in a call are shown even if they wrote nothing: the participants of each voice
    // channel of the current workspace that has an entry in the voice map.
    std::set<std::string> in_calls;
    for (const auto& channel : p.channels) {
        if (channel.workspace != selection.workspace || !channel.voice)
            continue;
        if (auto voice = p.voice.find(channel.id); voice != p.voice.end())
            for (const auto& participant : voice->second)
                in_calls.insert(participant.user);
    }
    std::vector<PersonRecord> people;
    bool has_me = false;
    // A users record is kept if it is the local person under any of their ids, is in a call, or
    // the caller's predicate accepts it; all others are dropped.
    for (auto& person : list_people(doc)) {
        bool mine = is_me(me, person.id);
        if (!mine && !in_calls.contains(person.id) && !involved(person.id))
            continue;
        has_me |= mine;
        people.push_back(std::move(person));
    }
    // When no id of the local person has a users record, one is built from LocalPerson, not an
    // agent and Online, so the list always holds them.
    if (!has_me)
        people.push_back({me.id, me.name, me.initials, me.color_idx, false, Presence::Online});
    std::stable_sort(people.begin(), people.end(),
                     [](const PersonRecord& a, const PersonRecord& b) {
                         // Ties on name fall back to id, which makes the order total, so the
                         // cached and fresh projections compare equal whatever order the records
                         // arrive in.
                         if (a.name != b.name)
                             return a.name < b.name;
                         return a.id < b.id;
                     });
    return people;
}

// Only the local person's own drafts: nobody sees, sends or clears another person's text.
void read_drafts(const crdt::Document& doc, const Selection& selection, const LocalPerson& me,
                 Projection& out)
{
    // Drafts are looked up under the local person's current id only, never an earlier one.
    out.main_draft = draft(doc, me.id, selection.channel);
    auto current = std::find_if(out.channels.begin(), out.channels.end(),
                                [&](const auto& c) { return c.id == selection.channel; });
    // When the current channel is not listed, the placeholder is the bare prefix.
    out.main_placeholder =
        "Message #" + (current != out.channels.end() ? current->name : std::string());
    // A thread draft is keyed by channel and thread root through key::thread_draft; with no open
    // thread it is empty.
    out.thread_draft =
        selection.thread_open
            ? draft(doc, me.id, key::thread_draft(selection.channel, *selection.thread_open))
            : "";
    out.thread_placeholder = "Reply…";
}

} // namespace

void refresh_projection(const crdt::Document& doc, Selection& selection, const LocalPerson& me,
                        Projection& out)
{
    // The selection is repaired here, before the unread pass, so the zero count below goes to the
    // repaired channel.
    read_lists(doc, selection, out);
    for (auto& channel : out.channels)
        channel.unread =
            channel.id == selection.channel
                ? 0
                : unread_of(top_level_count(doc, channel.id), read_count(doc, me.id, channel.id));
    // Messages are loaded for the selected channel even when it is not listed or repair left it in
    // another workspace.
    out.messages = load_messages(doc, selection.channel);
    out.voice = all_voice_participants(doc);

    // Gathers the ids that read_message_people reports for every message of every channel in the
    // current workspace, archived channels included.
    std::set<std::string, std::less<>> ids;
    auto messages = get_map(doc, crdt::root, "messages");
    for (const auto& channel : out.channels) {
        if (channel.workspace != selection.workspace)
            continue;
        // A channel with no messages map or no list contributes nothing; list entries that are not
        // maps are skipped.
        auto list = messages ? get_list(doc, *messages, channel.id) : std::nullopt;
        for (std::size_t i = 0, n = list ? doc.length(*list) : 0; i < n; ++i)
            if (auto message = get_map_at(doc, *list, i))
                read_message_people(doc, *message, [&](std::string_view id) { ids.emplace(id); });
    }
    out.people = people_list(doc, out, selection, me,
                             [&](const std::string& id) { return ids.contains(id); });
    read_drafts(doc, selection, me, out);
}

// Concatenates load_messages for each channel in the given order, moving each batch into the
// result; the cost grows with every message of every channel.
std::vector<MessageRecord> all_messages(const crdt::Document& doc,
                                        const std::vector<ChannelRecord>& channels)
{
    std::vector<MessageRecord> out;
    for (const auto& channel : channels) {
        auto messages = load_messages(doc, channel.id);
        std::move(messages.begin(), messages.end(), std::back_inserter(out));
    }
    return out;
}

bool ProjectionCache::refresh(const crdt::Document& doc, Selection& selection,
                              const LocalPerson& me)
{
    // The selection is compared with the one stored after the last repair. A caller that passes an
    // unrepaired selection therefore causes a read, even if it would repair to the same result.
    if (m_valid && m_doc == &doc && m_version == doc.version() && m_selection == selection &&
        m_me == me)
        return false;
    Projection& out = m_projection;
    // Rewrites workspaces, categories and channels in the kept projection, so stale unread counts
    // are replaced in the loop below.
    read_lists(doc, selection, out);

    // Every listed channel's cache is brought up to date; only the current one keeps records.
    auto messages = get_map(doc, crdt::root, "messages");
    // operator[] creates a cache the first time a channel is seen. Only the selected channel's
    // cache gets &out.messages to write records into; the others are refreshed for their counts
    // and people. Every cache is handed the one m_person_ids table, so the person numbers they
    // report index a single table.
    auto refresh_channel = [&](const std::string& id) -> ChannelCache& {
        auto& cache = m_channels[id];
        auto list = messages ? get_list(doc, *messages, id) : std::nullopt;
        cache.refresh(doc, list, id, m_person_ids,
                      id == selection.channel ? &out.messages : nullptr);
        return cache;
    };
    bool current_listed = false;
    for (auto& channel : out.channels) {
        auto& cache = refresh_channel(channel.id);
        if (channel.id == selection.channel) {
            current_listed = true;
            channel.unread = 0;
        } else {
            // The top-level count comes from the channel's cache rather than from walking the list
            // again.
            channel.unread = unread_of(cache.top_level_count(), read_count(doc, me.id, channel.id));
        }
    }
    // The selected channel may be absent from the list; its cache is still refreshed so
    // out.messages matches refresh_projection, which loads messages for it regardless.
    if (!current_listed)
        refresh_channel(selection.channel);
    // Drops caches of channels no longer listed, except the selected channel's, so m_channels
    // holds at most the listed channels plus one.
    std::erase_if(m_channels, [&](const auto& entry) {
        return entry.first != selection.channel &&
               std::none_of(out.channels.begin(), out.channels.end(),
                            [&](const auto& c) { return c.id == entry.first; });
    });
    out.voice = all_voice_participants(doc);

    // One flag per entry of the shared person table, set for people that the current workspace's
    // channel caches report. This stands in for the id set refresh_projection builds by walking
    // every message.
    std::vector<bool> involved(m_person_ids.size(), false);
    for (const auto& channel : out.channels)
        if (channel.workspace == selection.workspace)
            for (auto number : m_channels[channel.id].people())
                involved[number] = true;
    out.people = people_list(doc, out, selection, me, [&](const std::string& id) {
        // A person without a number in the table is not marked involved.
        auto number = m_person_ids.find(id);
        return number && involved[*number];
    });
    read_drafts(doc, selection, me, out);

    // The state is recorded only after a full read, together with the document version as it was
    // at that point.
    m_valid = true;
    m_doc = &doc;
    m_version = doc.version();
    m_selection = selection; // after repair, so a repaired selection is recognised next frame
    m_me = me;
    return true;
}

// Clearing the channel caches makes each channel read its whole list again on the next refresh;
// m_person_ids and the projection itself are kept and overwritten then.
void ProjectionCache::invalidate()
{
    m_valid = false;
    m_channels.clear();
}

} // namespace chat::doc
