#pragma once
// What the projection keeps of one channel's message list between frames: the number of
// top-level messages, the people the messages involve and, for the channel on screen, every
// message record. A refresh reads again only the messages whose object version changed, so a
// new message costs one message, not the channel. UI thread.

#include "doc/records.h"
#include "platform/crdt/document.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace chat::doc {

// Person ids as small numbers, so that thousands of cached messages do not each own strings.
class PersonIdTable {
  public:
    std::uint32_t intern(std::string_view id);
    std::optional<std::uint32_t> find(std::string_view id) const;
    std::size_t size() const { return m_names.size(); }
    const std::string& name(std::uint32_t number) const { return m_names[number]; }

  private:
    std::vector<std::string> m_names;
    std::unordered_map<std::string, std::uint32_t> m_numbers;
};

// Calls `visit(id)` for the author, every person reacting with a non-empty emoji and every
// mentioned person of a message; empty ids are no person and are left out. Repeats are possible.
template <typename Visit> void visit_message_people(const MessageRecord& message, Visit&& visit)
{
    if (!message.author.empty())
        visit(message.author);
    for (const auto& group : message.reactions)
        for (const auto& user : group.users)
            if (!user.empty())
                visit(user);
    for (const auto& mention : message.mentions)
        visit(mention.user);
}

// The same people as above, read from the document without loading the rest of the message.
void read_message_people(const crdt::Document& doc, const crdt::ObjId& message,
                         const std::function<void(std::string_view)>& visit);

class ChannelCache {
  public:
    // Brings the cache up to date with `list`, the channel's message list (none when the channel
    // has no list). With `records`, the vector is left holding every message record in list
    // order; pass the vector the previous refresh of this cache filled, untouched, or any vector
    // when the previous refresh kept no records.
    void refresh(const crdt::Document& doc, const std::optional<crdt::ObjId>& list,
                 std::string_view channel, PersonIdTable& people,
                 std::vector<MessageRecord>* records);

    std::uint64_t top_level_count() const { return m_top_level; }
    // Ascending, without repeats.
    const std::vector<std::uint32_t>& people() const { return m_people; }

  private:
    struct Entry {
        crdt::ObjId id;
        std::uint64_t version = 0;
        std::uint32_t people_begin = 0;
        std::uint32_t people_count = 0;
        bool top_level = false;
    };

    std::optional<crdt::ObjId> m_list;
    std::uint64_t m_list_version = 0;
    bool m_kept_records = false;
    std::vector<Entry> m_entries;
    std::vector<std::uint32_t> m_entry_people; // the entries' people, back to back
    std::uint64_t m_top_level = 0;
    std::vector<std::uint32_t> m_people;
};

} // namespace chat::doc
