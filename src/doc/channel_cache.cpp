/*
 * Keeps per-channel summaries current by reusing what was learned from each message whose object
 * version did not change. PersonIdTable gives person ids dense numbers in first-seen order.
 * read_message_people lists a message's people straight from the document. ChannelCache::refresh
 * walks the message list, copies the cached people, top-level flag and record of each unchanged
 * message, reads the others, and then swaps in the new entries, the flat people vector and the
 * sorted person set. A records vector passed in is paired with the previous refresh, entry for
 * entry.
 */
#include "doc/channel_cache.h"

#include "doc/access.h"
#include "doc/queries.h"

#include <algorithm>

namespace chat::doc {

// A new id gets the current table size as its number, and its name is appended in the same step,
// so name(n) returns the id numbered n. Interning "u_a", "u_b", "u_a" yields 0, 1, 0.
std::uint32_t PersonIdTable::intern(std::string_view id)
{
    auto [it, inserted] =
        m_numbers.try_emplace(std::string(id), static_cast<std::uint32_t>(m_names.size()));
    if (inserted)
        m_names.emplace_back(id);
    return it->second;
}

// Looks up without adding, so it works on a const table and gives nothing for ids never interned.
std::optional<std::uint32_t> PersonIdTable::find(std::string_view id) const
{
    auto it = m_numbers.find(std::string(id));
    if (it == m_numbers.end())
        return std::nullopt;
    return it->second;
}

void read_message_people(const crdt::Document& doc, const crdt::ObjId& message,
                         const std::function<void(std::string_view)>& visit)
{
    if (auto author = get_str(doc, message, "author"); author && !author->empty())
        visit(*author);
    // Skips list items that are not maps and entries with an empty user; a mention needs only a
    // user.
    auto users_of = [&](std::string_view key) {
        auto entries = get_list(doc, message, key);
        if (!entries)
            return;
        for (std::size_t i = 0, n = doc.length(*entries); i < n; ++i) {
            auto entry = get_map_at(doc, *entries, i);
            if (!entry)
                continue;
            auto user = get_str(doc, *entry, "user").value_or("");
            // Entries without an emoji are no reactions.
            if (!user.empty() &&
                (key != "reactions" || !get_str(doc, *entry, "emoji").value_or("").empty()))
                visit(user);
        }
    };
    users_of("reactions");
    users_of("mentions");
}

void ChannelCache::refresh(const crdt::Document& doc, const std::optional<crdt::ObjId>& list,
                           std::string_view channel, PersonIdTable& people,
                           std::vector<MessageRecord>* records)
{
    const bool keep_records = records != nullptr;
    const std::uint64_t list_version = list ? doc.object_version(*list) : 0;
    // Nothing to redo when the list object and its version match and either no records are wanted
    // or the previous call kept them. Recording keep_records here means that after a call without
    // records, a later call with records reloads them instead of trusting a vector it was not
    // given.
    if (list == m_list && list_version == m_list_version && (!keep_records || m_kept_records)) {
        m_kept_records = keep_records;
        return;
    }
    // Records can be moved out of *records only when the previous refresh filled that vector entry
    // for entry.
    const bool reuse_records = keep_records && m_kept_records;

    std::vector<Entry> entries;
    std::vector<std::uint32_t> entry_people;
    std::vector<MessageRecord> new_records;
    const std::size_t n = list ? doc.length(*list) : 0;
    entries.reserve(n);
    entry_people.reserve(m_entry_people.size() + 8);
    if (keep_records)
        new_records.reserve(n);

    // Lists mostly grow at the end, so an entry is first looked for at its old position.
    std::unordered_map<crdt::ObjId, std::size_t> old_positions;
    // The guess is the number of entries kept so far, which is the old index while the list has
    // only grown. With old [A, B] and new [A, B, C], A and B hit at 0 and 1; C misses at 2, builds
    // the id index once, finds nothing and is read fresh.
    auto find_old = [&](const crdt::ObjId& id, std::size_t guess) -> const Entry* {
        if (guess < m_entries.size() && m_entries[guess].id == id)
            return &m_entries[guess];
        if (old_positions.empty()) {
            old_positions.reserve(m_entries.size());
            for (std::size_t i = 0; i < m_entries.size(); ++i)
                old_positions.emplace(m_entries[i].id, i);
        }
        auto it = old_positions.find(id);
        return it == old_positions.end() ? nullptr : &m_entries[it->second];
    };

    std::uint64_t top_level = 0;
    for (std::size_t i = 0; i < n; ++i) {
        auto message = get_map_at(doc, *list, i);
        if (!message)
            continue;
        // people_begin marks where this entry's people start in the flat vector being built.
        Entry entry{*message, doc.object_version(*message),
                    static_cast<std::uint32_t>(entry_people.size()), 0, false};
        const Entry* old = find_old(*message, entries.size());
        // An unchanged message keeps its people slice and top-level flag. Its record is moved from
        // the old entry's index, which is also its index in the vector the previous refresh
        // filled; without kept records, only the record is loaded again.
        if (old && old->version == entry.version) {
            entry.top_level = old->top_level;
            entry_people.insert(entry_people.end(), m_entry_people.begin() + old->people_begin,
                                m_entry_people.begin() + old->people_begin + old->people_count);
            if (reuse_records)
                new_records.push_back(
                    std::move((*records)[static_cast<std::size_t>(old - m_entries.data())]));
            else if (keep_records)
                new_records.push_back(load_message(doc, *message, channel));
        } else if (keep_records) {
            new_records.push_back(load_message(doc, *message, channel));
            const MessageRecord& record = new_records.back();
            // A record without a parent is a top-level message.
            entry.top_level = !record.parent.has_value();
            visit_message_people(
                record, [&](std::string_view id) { entry_people.push_back(people.intern(id)); });
        } else {
            // Without records, a missing or empty "parent" string marks a top-level message.
            entry.top_level = get_str(doc, *message, "parent").value_or("").empty();
            read_message_people(doc, *message, [&](std::string_view id) {
                entry_people.push_back(people.intern(id));
            });
        }
        entry.people_count = static_cast<std::uint32_t>(entry_people.size() - entry.people_begin);
        top_level += entry.top_level ? 1 : 0;
        entries.push_back(entry);
    }

    // m_people becomes the distinct person numbers in ascending order, while m_entry_people keeps
    // each entry's slice, repeats included.
    m_people = entry_people;
    std::sort(m_people.begin(), m_people.end());
    m_people.erase(std::unique(m_people.begin(), m_people.end()), m_people.end());
    m_entries = std::move(entries);
    m_entry_people = std::move(entry_people);
    m_top_level = top_level;
    m_list = list;
    m_list_version = list_version;
    m_kept_records = keep_records;
    // *records is replaced only when records are kept, so it stays paired with m_entries for the
    // next refresh.
    if (keep_records)
        *records = std::move(new_records);
}

} // namespace chat::doc
