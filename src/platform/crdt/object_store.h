#pragma once
// The current state of every object: maps of multi-value registers, lists and texts.
//
// Values are not copied out of the change log: a register entry names the operation that
// wrote it, so the state stays small and a string is stored once.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/crdt/change_log.h"
#include "platform/crdt/object_index.h"
#include "platform/crdt/sequence.h"
#include "platform/crdt/slot.h"
#include "platform/crdt/value.h"
#include "platform/util/result.h"

namespace crdt {


struct MapObject {
    std::map<std::string, Slot, std::less<>> keys;
};
using ListObject = Sequence<Slot>;
using TextObject = Sequence<char32_t>;

inline constexpr std::uint32_t no_parent = UINT32_MAX;

struct Object {
    ObjType type = ObjType::Map;
    bool alive = true; // false once the transaction that created it was rolled back
    // The number of the object that holds this one (none for the root), and the stamp of the
    // latest change to this object or to one nested in it.
    std::uint32_t parent = no_parent;
    std::uint64_t stamp = 0;
    std::variant<MapObject, ListObject, TextObject> data;

    MapObject* map() { return std::get_if<MapObject>(&data); }
    ListObject* list() { return std::get_if<ListObject>(&data); }
    TextObject* text() { return std::get_if<TextObject>(&data); }
    const MapObject* map() const { return std::get_if<MapObject>(&data); }
    const ListObject* list() const { return std::get_if<ListObject>(&data); }
    const TextObject* text() const { return std::get_if<TextObject>(&data); }
};

// A piece of a text deletion: `count` elements with consecutive ids from `first`.
struct DeletedRun {
    OpId first;
    std::uint32_t count = 0;
};

class ObjectStore {
public:
    ObjectStore();
    // Copies and moves drop the lookup cache, which points into the source's storage.
    ObjectStore(const ObjectStore& other)
        : m_objects(other.m_objects), m_index(other.m_index), m_stamps(other.m_stamps)
    {
        m_stamps.share(other.m_stamps);
    }
    ObjectStore(ObjectStore&& other) noexcept
        : m_objects(std::move(other.m_objects)), m_index(std::move(other.m_index)),
          m_stamps(other.m_stamps)
    {
        other.m_cached = nullptr;
    }
    ObjectStore& operator=(const ObjectStore& other)
    {
        m_objects = other.m_objects;
        m_index = other.m_index;
        m_stamps.share(other.m_stamps);
        m_cached = nullptr;
        return *this;
    }
    ObjectStore& operator=(ObjectStore&& other) noexcept
    {
        m_objects = std::move(other.m_objects);
        m_index = std::move(other.m_index);
        m_stamps = other.m_stamps;
        m_cached = nullptr;
        other.m_cached = nullptr;
        return *this;
    }

    Object* find(OpId id);
    const Object* find(OpId id) const;

    // Applies operation `op_index` of the log, whose id is `id`. Checks what the operation
    // refers to first: on error nothing has changed.
    util::Result<void> apply(ChangeLog& log, std::uint32_t op_index, OpId id);

    // Local edits by position; the returned reference goes into the operation's `elem`.
    OpId insert_list_local(ListObject& list, std::size_t pos, OpId id, std::uint32_t op_index);
    OpId insert_text_local(TextObject& text, std::size_t pos, OpId id, std::u32string_view chars);
    std::vector<DeletedRun> delete_text_local(TextObject& text, std::size_t pos, std::size_t count);
    // Registers the object an operation created (again, if a rollback had removed it) inside
    // the object `parent`, with a fresh stamp; nothing when a live object has that id already.
    Object* create(OpId id, ObjType type, OpId parent);
    // Forgets an object whose creation was rolled back.
    void remove(OpId id);

    Value value_of(const ChangeLog& log, const Entry& entry) const;

    // Room for `n` objects in the index.
    void reserve(std::size_t n) { m_index.reserve(n); }
    // Objects ever numbered, live or not.
    std::size_t object_count() const { return m_objects.size(); }
    // Calls f(id, number, object) for every live object by number, which puts the root first and
    // every object after the one holding it.
    template <typename F> void for_each_object(F&& f) const
    {
        for (std::uint32_t n = 0; n < m_objects.size(); ++n)
            if (m_objects[n].alive)
                f(m_index.id_of(n), n, m_objects[n]);
    }

    // A number that changes whenever the object or an object nested in it changes; 0 for an
    // unknown object. Equal stamps of one object id mean equal content, in any document of
    // the process.
    std::uint64_t stamp(OpId id) const;
    // Records a change to the object, and so to every object that holds it.
    void touch(OpId id);

    // Back to a document holding only an empty root map.
    void clear();

private:
    util::Result<void> check(const Op& op);
    void apply_to_slot(ChangeLog& log, Slot& slot, const Op& op, std::uint32_t op_index, OpId id);

    // Stamps are handed out in epochs: all changes between two reads of a stamp share one
    // value, and the first change after a read opens a new epoch with a number that is unique in
    // the process. Changes therefore cost one comparison per object, and a copied store cannot
    // reuse a stamp the original hands out.
    struct StampClock {
        std::uint64_t current = next_epoch();
        mutable bool seen = false;

        static std::uint64_t next_epoch();
        std::uint64_t now()
        {
            if (seen) {
                current = next_epoch();
                seen = false;
            }
            return current;
        }
        // Both copies must leave the shared epoch before they change.
        void share(const StampClock& other)
        {
            current = other.current;
            seen = true;
            other.seen = true;
        }
    };

    std::uint32_t number_of(OpId id) const;

    std::deque<Object> m_objects;
    std::u32string m_chars; // scratch for decoding inserted text
    ObjectIndex m_index;
    StampClock m_stamps;
    mutable OpId m_cached_id;
    mutable const Object* m_cached = nullptr;
    mutable std::uint32_t m_cached_number = 0;
};

// Lamport-ordered insertion of an entry into a slot.
void insert_sorted(Slot& slot, const Entry& entry, const ActorTable& actors);

} // namespace crdt
