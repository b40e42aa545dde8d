/*
 * Holds the live state of a document's objects and applies logged operations to it. Each object id
 * gets a number from the ObjectIndex, and that number indexes a deque of Objects; `find` remembers
 * its last hit, so a run of operations on one object skips the hash probe. `apply` runs `check`
 * first, then stamps the object and its holders through `touch`, creates any object the operation
 * makes, and dispatches on the object's type. Map keys and list elements hold register slots that
 * `apply_to_slot` updates, while text elements are marked deleted run by run. Stamps come from an
 * epoch clock whose numbers are unique across the process.
 */
#include "platform/crdt/object_store.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace crdt {

namespace {

bool in_pred(std::span<const OpId> pred, OpId id)
{
    // Linear scan over the operation's predecessors, repeated for every entry of a slot.
    return std::find(pred.begin(), pred.end(), id) != pred.end();
}


} // namespace

// Keeps a slot ascending by `actors.greater`, scanning back from the end: a newest entry costs one
// comparison, and an entry with an equal id lands after the existing one.
void insert_sorted(Slot& slot, const Entry& entry, const ActorTable& actors)
{
    auto it = slot.end();
    while (it != slot.begin() && actors.greater((it - 1)->id, entry.id))
        --it;
    slot.insert(it, entry);
}

ObjectStore::ObjectStore()
{
    clear();
}

void ObjectStore::clear()
{
    m_objects.clear();
    m_index.clear();
    m_cached = nullptr;
    // The root is recreated under the all-zero id; the index has just been cleared, so it takes
    // number 0, and `create` gives it no parent.
    create(OpId{}, ObjType::Map, OpId{});
}

Object* ObjectStore::create(OpId id, ObjType type, OpId parent)
{
    // An unknown parent id yields no_parent, as `number_of` does for any id it cannot find.
    std::uint32_t parent_number = id == OpId{} ? no_parent : number_of(parent);
    auto [number, inserted] = m_index.insert(id);
    // A live object with this id leaves everything as it was; a removed one is revived under its
    // old number.
    if (!inserted && m_objects[number].alive)
        return nullptr;
    // Numbers follow the deque's order; a removed object's slot is reused for its id.
    Object& o = inserted ? m_objects.emplace_back() : m_objects[number];
    o.alive = true;
    o.type = type;
    o.parent = parent_number;
    // `now()` opens a new epoch if the current stamp has been read, so a revived object never
    // reuses a stamp already handed out.
    o.stamp = m_stamps.now();
    switch (type) {
    case ObjType::Map: o.data.emplace<MapObject>(); break;
    case ObjType::List: o.data.emplace<ListObject>(); break;
    case ObjType::Text: o.data.emplace<TextObject>(); break;
    }
    return &o;
}

void ObjectStore::remove(OpId id)
{
    if (auto number = m_index.find(id)) {
        Object& o = m_objects[*number];
        // The index entry and number stay, so a later `create` of the same id reuses this slot;
        // only the contents are dropped.
        o.alive = false;
        o.data.emplace<MapObject>();
    }
    // The cache can point at the object just removed, and a cache hit does not recheck `alive`.
    m_cached = nullptr;
}

Object* ObjectStore::find(OpId id)
{
    return const_cast<Object*>(std::as_const(*this).find(id));
}

const Object* ObjectStore::find(OpId id) const
{
    // Writes and reads come in runs on one object; objects never move inside the deque.
    if (m_cached && m_cached_id == id)
        return m_cached;
    auto number = m_index.find(id);
    if (!number || !m_objects[*number].alive)
        return nullptr;
    // Only live objects are cached; `remove` and `clear` reset the cache so that it never outlives
    // one.
    m_cached_id = id;
    m_cached = &m_objects[*number];
    m_cached_number = *number;
    return m_cached;
}

std::uint64_t ObjectStore::StampClock::next_epoch()
{
    static std::atomic<std::uint64_t> epochs{0};
    // Adding one makes the first epoch 1, so no stamp is ever 0, the value `stamp` returns for an
    // unknown object.
    return epochs.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::uint32_t ObjectStore::number_of(OpId id) const
{
    if (m_cached && m_cached_id == id)
        return m_cached_number;
    return m_index.find(id).value_or(no_parent);
}

std::uint64_t ObjectStore::stamp(OpId id) const
{
    const Object* o = find(id);
    if (!o)
        return 0;
    // Marks the epoch as read, so the next change takes a new number and the stamp just returned
    // never labels different content.
    m_stamps.seen = true;
    return o->stamp;
}

void ObjectStore::touch(OpId id)
{
    std::uint64_t now = m_stamps.now();
    // An object already stamped in this epoch has had its holders stamped too.
    for (std::uint32_t n = number_of(id); n != no_parent && m_objects[n].stamp != now;
         n = m_objects[n].parent)
        m_objects[n].stamp = now;
}

Value ObjectStore::value_of(const ChangeLog& log, const Entry& entry) const
{
    const Op op = log.op(entry.op);
    // The created object's id is the id of the operation that made it, which is the entry's id.
    if (auto type = made_type(op.kind))
        return Value{ObjectRef{*type, log.actors().to_public(entry.id)}};
    Scalar s = log.scalar(op);
    if (auto* c = std::get_if<Counter>(&s))
        c->value = static_cast<std::int64_t>(static_cast<std::uint64_t>(c->value) + static_cast<std::uint64_t>(entry.increments));
    return Value{std::move(s)};
}

util::Result<void> ObjectStore::check(const Op& op)
{
    Object* o = find(op.obj());
    if (!o)
        return util::fail("operation on an unknown object");
    if (o->type == ObjType::Map) {
        if (op.seq)
            return util::fail("sequence operation on a map");
        return {};
    }
    if (!op.seq)
        return util::fail("map operation on a {}", obj_type_name(o->type));
    bool text_op = op.kind == OpKind::TextInsert || op.kind == OpKind::TextDelete;
    if (text_op != (o->type == ObjType::Text))
        return util::fail("operation does not fit a {}", obj_type_name(o->type));
    // Every id from elem.counter to counter + len - 1 must exist. Jumping to the end of the run
    // that holds `c` means one lookup per run: deleting 10 from counter 4 when a run covers
    // counters 1 to 8 moves `c` to 9.
    if (op.kind == OpKind::TextDelete) {
        TextObject& t = *o->text();
        std::uint64_t c = op.elem().counter;
        std::uint64_t end = c + op.len;
        while (c < end) {
            auto loc = t.find(OpId{c, op.elem().actor});
            if (!loc)
                return util::fail("deletion of an unknown text element");
            // Everything up to the end of the run holding `c` exists as well.
            auto& chunk = t.chunks()[loc->chunk];
            std::uint32_t offset = 0;
            for (const SeqRun& r : chunk.runs) {
                if (offset + r.len > loc->offset) {
                    c = r.id.counter + r.len;
                    break;
                }
                offset += r.len;
            }
        }
        return {};
    }
    // Counter 0 names the head of the sequence, which is valid only as the reference point of an
    // insert.
    if (op.elem().counter == 0)
        return op.insert ? util::Result<void>{} : util::fail("operation addresses the head of a list");
    bool known = o->type == ObjType::Text ? o->text()->contains(op.elem()) : o->list()->contains(op.elem());
    if (!known)
        return util::fail("operation refers to an unknown element");
    return {};
}

void ObjectStore::apply_to_slot(ChangeLog& log, Slot& slot, const Op& op, std::uint32_t op_index, OpId id)
{
    auto pred = log.pred(op);
    // An increment adds its payload to the counter entries it names and leaves every other entry
    // in place.
    if (op.kind == OpKind::Increment) {
        for (Entry& e : slot)
            if (in_pred(pred, e.id) && is_counter(log.op(e.op)))
                e.increments = static_cast<std::int64_t>(static_cast<std::uint64_t>(e.increments) + op.bits);
        return;
    }
    if (!pred.empty())
        slot.erase_if([&](const Entry& e) { return in_pred(pred, e.id); });
    // Writes that are not named in pred survive next to the new entry as concurrent values.
    if (op.kind != OpKind::Delete)
        insert_sorted(slot, Entry{id, op_index, 0}, log.actors());
}

util::Result<void> ObjectStore::apply(ChangeLog& log, std::uint32_t op_index, OpId id)
{
    const Op op = log.ops()[op_index];
    if (auto r = check(op); !r)
        return r;
    // `check` succeeded, so `find` returns a live object here.
    Object& o = *find(op.obj());
    touch(op.obj());
    if (auto type = made_type(op.kind))
        create(id, *type, op.obj());
    // `create` may have grown the deque; references into it stay valid.
    switch (o.type) {
    case ObjType::Map: {
        auto& keys = o.map()->keys;
        const std::string& key = log.key(op.key());
        auto it = keys.find(key);
        if (it == keys.end()) {
            // Deleting or incrementing an absent key changes nothing and leaves no empty slot
            // behind.
            if (op.kind == OpKind::Delete || op.kind == OpKind::Increment)
                return {};
            it = keys.emplace(key, Slot{}).first;
        }
        apply_to_slot(log, it->second, op, op_index, id);
        // A key whose slot has emptied is erased, so the map holds only keys that have values.
        if (it->second.empty())
            keys.erase(it);
        return {};
    }
    case ObjType::List: {
        ListObject& list = *o.list();
        if (op.insert) {
            Slot slot{Entry{id, op_index, 0}};
            list.insert_after(op.elem(), id, std::span(&slot, 1), log.actors());
            return {};
        }
        auto loc = list.find(op.elem());
        Slot& slot = list.item(*loc);
        apply_to_slot(log, slot, op, op_index, id);
        // Whether the slot is now empty is what marks the element.
        list.mark(*loc, 1, slot.empty());
        return {};
    }
    case ObjType::Text: {
        TextObject& text = *o.text();
        if (op.kind == OpKind::TextInsert) {
            std::string_view bytes = log.op_text(op);
            m_chars.clear();
            // A byte length equal to the scalar count means every byte is ASCII, so no UTF-8
            // decoding is needed.
            if (bytes.size() == op.len)
                m_chars.assign(bytes.begin(), bytes.end()); // ASCII: one byte per scalar value
            else
                m_chars = *decode_utf8(bytes);
            text.insert_after(op.elem(), id, m_chars, log.actors());
            return {};
        }
        std::uint64_t c = op.elem().counter;
        std::uint64_t end = c + op.len;
        while (c < end) {
            auto loc = text.find(OpId{c, op.elem().actor});
            // `mark` reports how many elements it covered, at most end - c, so the loop advances
            // one run at a time.
            c += text.mark(*loc, static_cast<std::uint32_t>(end - c), true);
        }
        return {};
    }
    }
    return {};
}

OpId ObjectStore::insert_list_local(ListObject& list, std::size_t pos, OpId id, std::uint32_t op_index)
{
    Slot slot{Entry{id, op_index, 0}};
    return list.insert_local(pos, id, std::span(&slot, 1));
}

OpId ObjectStore::insert_text_local(TextObject& text, std::size_t pos, OpId id, std::u32string_view chars)
{
    return text.insert_local(pos, id, std::span(chars.data(), chars.size()));
}

std::vector<DeletedRun> ObjectStore::delete_text_local(TextObject& text, std::size_t pos, std::size_t count)
{
    std::vector<DeletedRun> out;
    while (count > 0) {
        SeqLoc loc = text.locate(pos);
        OpId first = text.id_at(loc);
        // The count is clamped to fit the 32-bit width that `mark` takes.
        std::uint32_t n = text.mark(loc, static_cast<std::uint32_t>(std::min<std::size_t>(count, UINT32_MAX)), true);
        // Runs are merged when the ids continue one another: (a,5) with a count of 3 followed by
        // (a,8) with a count of 2 becomes (a,5) with a count of 5.
        if (!out.empty() && out.back().first.actor == first.actor && out.back().first.counter + out.back().count == first.counter)
            out.back().count += n;
        else
            out.push_back(DeletedRun{first, n});
        count -= n;
    }
    return out;
}

} // namespace crdt
