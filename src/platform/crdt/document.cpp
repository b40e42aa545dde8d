/*
 * Carries out the Document API on a DocState: each write builds an Op, takes its id from next_id
 * (which opens the transaction), records an undo step, then applies the op to the object store and
 * bumps the version. Reads turn a public ObjId into an internal id, find the object and read its
 * slots, where the last entry is the winning value. Exchange and save methods commit the open
 * transaction first. They then encode changes from the log, or decode received bytes and pass each
 * change to DocState::receive behind a bounded queue. The undo step is recorded before the op is
 * applied, so it holds the values as they were before the write.
 */
#include "platform/crdt/document.h"

#include "platform/crdt/canonical_dump.h"
#include "platform/crdt/doc_state.h"
#include "platform/crdt/save_format.h"
#include "platform/util/fatal.h"

#include <algorithm>
#include <map>

namespace crdt {

namespace {

// Null when the id cannot be turned into an internal id (for example an unknown actor) or when the
// store holds no such object.
Object* resolve(DocState& s, const ObjId& id)
{
    auto internal = s.log.actors().to_internal(id);
    return internal ? s.store.find(*internal) : nullptr;
}

const Object* resolve(const DocState& s, const ObjId& id)
{
    auto internal = s.log.actors().to_internal(id);
    return internal ? s.store.find(*internal) : nullptr;
}

// Turns a failed lookup or a type mismatch into an error value; the mismatch message names both
// the actual and the expected type.
util::Result<Object*> resolve_as(DocState& s, const ObjId& id, ObjType type)
{
    Object* o = resolve(s, id);
    if (!o)
        return util::fail("unknown object");
    if (o->type != type)
        return util::fail("object is a {}, not a {}", obj_type_name(o->type), obj_type_name(type));
    return o;
}

// The return after the switch covers a value outside the enumerators, which would otherwise fall
// off the end.
OpKind make_kind(ObjType type)
{
    switch (type) {
    case ObjType::Map:
        return OpKind::MakeMap;
    case ObjType::List:
        return OpKind::MakeList;
    case ObjType::Text:
        return OpKind::MakeText;
    }
    return OpKind::MakeMap;
}

// Every value in the slot, not only the winner, becomes a predecessor, so a local write replaces
// all concurrent values it saw.
std::vector<OpId> ids_of(const Slot& slot)
{
    std::vector<OpId> out;
    out.reserve(slot.size());
    for (const Entry& e : slot)
        out.push_back(e.id);
    return out;
}

// Precondition: `o` is a map, since map() is dereferenced. Null means the key has no slot.
const Slot* map_slot(const Object& o, std::string_view key)
{
    auto it = o.map()->keys.find(key);
    return it == o.map()->keys.end() ? nullptr : &it->second;
}

UndoStep undo_step(UndoStep::Kind kind, OpId obj, OpId elem = {}, std::uint32_t count = 0)
{
    UndoStep step;
    step.kind = kind;
    step.obj = obj;
    step.elem = elem;
    step.count = count;
    return step;
}

// Copies the whole slot, which keeps all concurrent values; `existed` tells rollback whether to
// restore these values or to drop the key.
void remember_map_slot(DocState& s, OpId obj, std::string_view key, const Slot* slot)
{
    UndoStep step = undo_step(UndoStep::Kind::MapSlot, obj);
    step.key = std::string(key);
    step.existed = slot != nullptr;
    if (slot)
        step.previous = *slot;
    s.undo.push_back(std::move(step));
}

void remember_list_slot(DocState& s, OpId obj, OpId elem, const Slot& slot)
{
    UndoStep step = undo_step(UndoStep::Kind::ListSlot, obj, elem);
    step.previous = slot;
    s.undo.push_back(std::move(step));
}

// Applies a locally built operation; local operations always refer to what exists.
void apply_local(DocState& s, Op op, OpId id)
{
    // The op goes into the log first because store.apply takes its log index, here size - 1. A
    // failure does not return an error: it stops the process, with the op already in the log.
    s.log.ops().push_back(op);
    if (!s.store.apply(s.log, static_cast<std::uint32_t>(s.log.ops().size() - 1), id))
        util::fatal("crdt: local operation failed to apply");
    ++s.version;
}

util::Result<OpId> write_map(DocState& s, const ObjId& map, std::string_view key, OpKind kind,
                             const Scalar* value)
{
    auto o = resolve_as(s, map, ObjType::Map);
    if (!o)
        return std::unexpected(o.error());
    const Slot* slot = map_slot(**o, key);
    // Deleting an absent key writes nothing and returns a null OpId. No id is taken, so no
    // transaction is opened.
    if (kind == OpKind::Delete && !slot)
        return OpId{};
    Op op;
    // Unchecked dereference: resolve_as has already succeeded, so the conversion exists.
    op.set_obj(*s.log.actors().to_internal(map));
    op.kind = kind;
    op.set_key(s.log.intern_key(key));
    if (slot)
        s.log.set_pred(op, ids_of(*slot));
    if (value)
        s.log.set_scalar(op, *value);
    OpId id = s.next_id(1);
    // Must come before apply_local; afterwards the slot would hold the new value instead of the
    // previous ones.
    remember_map_slot(s, op.obj(), key, slot);
    apply_local(s, op, id);
    // A created object's id is the id of the op that makes it, which put_object and set_object
    // hand back.
    if (is_make(kind))
        s.undo.push_back(undo_step(UndoStep::Kind::RemoveObject, id));
    return id;
}

// An index equal to the length is rejected because set, delete and increment need an existing
// element; insert_list does its own bounds check.
util::Result<SeqLoc> locate_list(Object& o, std::size_t index)
{
    ListObject& list = *o.list();
    if (index >= list.length())
        return util::fail("index {} is out of range for a list of {}", index, list.length());
    return list.locate(index);
}

// Overwrites or deletes one existing element: the op names the element's id and takes every
// current value there as a predecessor.
util::Result<OpId> write_list_at(DocState& s, const ObjId& list_id, std::size_t index, OpKind kind,
                                 const Scalar* value)
{
    auto o = resolve_as(s, list_id, ObjType::List);
    if (!o)
        return std::unexpected(o.error());
    auto loc = locate_list(**o, index);
    if (!loc)
        return std::unexpected(loc.error());
    ListObject& list = *(*o)->list();
    Op op;
    op.set_obj(*s.log.actors().to_internal(list_id));
    op.kind = kind;
    op.seq = true;
    op.set_elem(list.id_at(*loc));
    s.log.set_pred(op, ids_of(list.item(*loc)));
    if (value)
        s.log.set_scalar(op, *value);
    OpId id = s.next_id(1);
    remember_list_slot(s, op.obj(), op.elem(), list.item(*loc));
    apply_local(s, op, id);
    if (is_make(kind))
        s.undo.push_back(undo_step(UndoStep::Kind::RemoveObject, id));
    return id;
}

// Inserting is not routed through store.apply. The store places the element itself and returns the
// reference the op records. On a list of 3, index 3 appends and index 4 fails.
util::Result<OpId> insert_list(DocState& s, const ObjId& list_id, std::size_t index, OpKind kind,
                               const Scalar* value)
{
    auto o = resolve_as(s, list_id, ObjType::List);
    if (!o)
        return std::unexpected(o.error());
    ListObject& list = *(*o)->list();
    if (index > list.length())
        return util::fail("index {} is out of range for a list of {}", index, list.length());
    Op op;
    op.set_obj(*s.log.actors().to_internal(list_id));
    op.kind = kind;
    op.seq = true;
    op.insert = true;
    if (value)
        s.log.set_scalar(op, *value);
    OpId id = s.next_id(1);
    // Taken before the push, so it equals the index the op gets at the push below.
    auto op_index = static_cast<std::uint32_t>(s.log.ops().size());
    op.set_elem(s.store.insert_list_local(list, index, id, op_index));
    s.store.touch(op.obj());
    s.log.ops().push_back(op);
    // A range step, so a run of consecutive inserts can merge into one undo step.
    s.remember_range(UndoStep::Kind::SeqErase, op.obj(), id, 1);
    if (is_make(kind)) {
        // The new object's parent is the list it was inserted into.
        s.store.create(id,
                       kind == OpKind::MakeMap    ? ObjType::Map
                       : kind == OpKind::MakeList ? ObjType::List
                                                  : ObjType::Text,
                       op.obj());
        s.undo.push_back(undo_step(UndoStep::Kind::RemoveObject, id));
    }
    ++s.version;
    return id;
}

// Only the winning value (the last entry) decides whether the slot holds a counter; an absent or
// empty slot is an error.
util::Result<void> check_counter(const DocState& s, const Slot* slot)
{
    if (!slot || slot->empty())
        return util::fail("no value to increment");
    const Op winner = s.log.op(slot->back().op);
    if (!is_counter(winner))
        return util::fail("value is not a counter");
    return {};
}

// Values keep slot order, so the winner comes last; a null slot gives an empty vector.
std::vector<Value> values_of(const DocState& s, const Slot* slot)
{
    std::vector<Value> out;
    if (slot)
        for (const Entry& e : *slot)
            out.push_back(s.store.value_of(s.log, e));
    return out;
}

// Null for an unknown object, a non-list or an index at or past the end, which lets both list
// getters treat each case as "nothing".
const Slot* list_slot(const DocState& s, const ObjId& id, std::size_t index)
{
    const Object* o = resolve(s, id);
    if (!o || o->type != ObjType::List || index >= o->list()->length())
        return nullptr;
    // Locating moves the sequence's cursor, which is no visible state.
    auto& list = const_cast<ListObject&>(*o->list());
    return &list.item(list.locate(index));
}

} // namespace

Document::Document() : Document(random_actor()) {}
Document::Document(const ActorId& actor) : m_state(std::make_unique<DocState>(actor)) {}
// Wraps a prepared state; fork and load use it.
Document::Document(std::unique_ptr<DocState> state) : m_state(std::move(state)) {}
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

util::Result<void> Document::put(const ObjId& map, std::string_view key, const Scalar& value)
{
    // The op id is dropped; only success or an error is reported.
    auto r = write_map(*m_state, map, key, OpKind::Put, &value);
    if (!r)
        return std::unexpected(r.error());
    return {};
}

util::Result<ObjId> Document::put_object(const ObjId& map, std::string_view key, ObjType type)
{
    auto r = write_map(*m_state, map, key, make_kind(type), nullptr);
    if (!r)
        return std::unexpected(r.error());
    return m_state->log.actors().to_public(*r);
}

util::Result<void> Document::delete_key(const ObjId& map, std::string_view key)
{
    // Succeeds without writing anything when the key is absent (see write_map).
    auto r = write_map(*m_state, map, key, OpKind::Delete, nullptr);
    if (!r)
        return std::unexpected(r.error());
    return {};
}

util::Result<void> Document::insert(const ObjId& list, std::size_t index, const Scalar& value)
{
    auto r = insert_list(*m_state, list, index, OpKind::Put, &value);
    if (!r)
        return std::unexpected(r.error());
    return {};
}

util::Result<ObjId> Document::insert_object(const ObjId& list, std::size_t index, ObjType type)
{
    auto r = insert_list(*m_state, list, index, make_kind(type), nullptr);
    if (!r)
        return std::unexpected(r.error());
    return m_state->log.actors().to_public(*r);
}

util::Result<void> Document::set(const ObjId& list, std::size_t index, const Scalar& value)
{
    auto r = write_list_at(*m_state, list, index, OpKind::Put, &value);
    if (!r)
        return std::unexpected(r.error());
    return {};
}

util::Result<ObjId> Document::set_object(const ObjId& list, std::size_t index, ObjType type)
{
    auto r = write_list_at(*m_state, list, index, make_kind(type), nullptr);
    if (!r)
        return std::unexpected(r.error());
    return m_state->log.actors().to_public(*r);
}

util::Result<void> Document::delete_index(const ObjId& list, std::size_t index)
{
    auto r = write_list_at(*m_state, list, index, OpKind::Delete, nullptr);
    if (!r)
        return std::unexpected(r.error());
    return {};
}

util::Result<void> Document::increment(const ObjId& map, std::string_view key, std::int64_t by)
{
    auto o = resolve_as(*m_state, map, ObjType::Map);
    if (!o)
        return std::unexpected(o.error());
    // map_slot is looked up again below and dereferenced unchecked, which is only valid because
    // check_counter has rejected a null slot.
    if (auto c = check_counter(*m_state, map_slot(**o, key)); !c)
        return c;
    Scalar amount{by};
    DocState& s = *m_state;
    const Slot& slot = *map_slot(**o, key);
    Op op;
    op.set_obj(*s.log.actors().to_internal(map));
    op.kind = OpKind::Increment;
    op.set_key(s.log.intern_key(key));
    // The signed amount is stored as its two's complement bits; -1 becomes 0xFFFFFFFFFFFFFFFF.
    op.bits = static_cast<std::uint64_t>(by);
    // Unlike a put, an increment names only the winning counter as its predecessor.
    std::vector<OpId> pred{slot.back().id};
    s.log.set_pred(op, pred);
    OpId id = s.next_id(1);
    remember_map_slot(s, op.obj(), key, &slot);
    apply_local(s, op, id);
    return {};
}

// Same steps as the map increment, but the element is located by index and is named by its element
// id.
util::Result<void> Document::increment(const ObjId& list_id, std::size_t index, std::int64_t by)
{
    DocState& s = *m_state;
    auto o = resolve_as(s, list_id, ObjType::List);
    if (!o)
        return std::unexpected(o.error());
    auto loc = locate_list(**o, index);
    if (!loc)
        return std::unexpected(loc.error());
    ListObject& list = *(*o)->list();
    if (auto c = check_counter(s, &list.item(*loc)); !c)
        return c;
    Op op;
    op.set_obj(*s.log.actors().to_internal(list_id));
    op.kind = OpKind::Increment;
    op.seq = true;
    op.set_elem(list.id_at(*loc));
    op.bits = static_cast<std::uint64_t>(by);
    std::vector<OpId> pred{list.item(*loc).back().id};
    s.log.set_pred(op, pred);
    OpId id = s.next_id(1);
    remember_list_slot(s, op.obj(), op.elem(), list.item(*loc));
    apply_local(s, op, id);
    return {};
}

util::Result<void> Document::splice_text(const ObjId& text_id, std::size_t pos,
                                         std::size_t delete_count, std::string_view insert_text)
{
    DocState& s = *m_state;
    auto o = resolve_as(s, text_id, ObjType::Text);
    if (!o)
        return std::unexpected(o.error());
    TextObject& text = *(*o)->text();
    // Written as a subtraction so that pos + delete_count cannot overflow; pos is checked first,
    // so the subtraction cannot wrap. With length 5 and pos 3, deleting 2 passes and deleting 3
    // fails.
    if (pos > text.length() || delete_count > text.length() - pos)
        return util::fail("splice at {} deleting {} is out of range for a text of {}", pos,
                          delete_count, text.length());
    // Reused across splices so that typing does not allocate a buffer on every call.
    std::u32string& chars = s.scratch_chars;
    chars.clear();
    // For pure ASCII each byte is one scalar value, so a widening copy replaces UTF-8 decoding.
    bool ascii = std::all_of(insert_text.begin(), insert_text.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        chars.assign(insert_text.begin(), insert_text.end());
    } else {
        auto decoded = decode_utf8(insert_text);
        if (!decoded)
            return util::fail("inserted text is not valid UTF-8");
        chars = std::move(*decoded);
    }
    OpId obj = *s.log.actors().to_internal(text_id);
    // A splice that deletes nothing and inserts nothing changes no stamp or version and takes no
    // id, so it opens no transaction.
    if (delete_count > 0 || !chars.empty())
        s.store.touch(obj);
    if (delete_count > 0) {
        // The store can return several runs because consecutive visible characters need not have
        // consecutive ids, for example text written by two actors. Each run becomes one op naming
        // its first id and length. Deleting before inserting keeps `pos` pointing at the same
        // place.
        for (const DeletedRun& run : s.store.delete_text_local(text, pos, delete_count)) {
            Op op;
            op.set_obj(obj);
            op.kind = OpKind::TextDelete;
            op.seq = true;
            op.set_elem(run.first);
            op.len = run.count;
            // The id is not kept: a TextDelete op is identified by its target run, but the counter
            // still has to advance.
            s.next_id(1);
            s.log.ops().push_back(op);
            s.remember_range(UndoStep::Kind::TextRevive, obj, run.first, run.count);
        }
        ++s.version;
    }
    if (!chars.empty()) {
        Op op;
        op.set_obj(obj);
        op.kind = OpKind::TextInsert;
        op.seq = true;
        op.insert = true;
        // The log keeps the UTF-8 bytes while len counts scalar values. Inserting "héllo" stores 6
        // bytes, sets len 5 and reserves 5 counters.
        op.bits = s.log.store(insert_text);
        op.len = static_cast<std::uint32_t>(chars.size());
        OpId id = s.next_id(chars.size());
        op.set_elem(s.store.insert_text_local(text, pos, id, chars));
        s.log.ops().push_back(op);
        s.remember_range(UndoStep::Kind::SeqErase, obj, id, op.len);
        // Each part bumps the version, so a splice that both deletes and inserts raises it by 2.
        ++s.version;
    }
    return {};
}

std::optional<Value> Document::get(const ObjId& obj, std::string_view key) const
{
    const Object* o = resolve(*m_state, obj);
    if (!o || o->type != ObjType::Map)
        return std::nullopt;
    const Slot* slot = map_slot(*o, key);
    if (!slot)
        return std::nullopt;
    // The last entry of the slot is the winning value.
    return m_state->store.value_of(m_state->log, slot->back());
}

std::optional<Value> Document::get(const ObjId& obj, std::size_t index) const
{
    const Slot* slot = list_slot(*m_state, obj, index);
    // An element whose slot is empty gives nothing rather than a value.
    if (!slot || slot->empty())
        return std::nullopt;
    return m_state->store.value_of(m_state->log, slot->back());
}

std::vector<Value> Document::get_all(const ObjId& obj, std::string_view key) const
{
    const Object* o = resolve(*m_state, obj);
    if (!o || o->type != ObjType::Map)
        return {};
    return values_of(*m_state, map_slot(*o, key));
}

std::vector<Value> Document::get_all(const ObjId& obj, std::size_t index) const
{
    return values_of(*m_state, list_slot(*m_state, obj, index));
}

std::vector<std::string> Document::keys(const ObjId& map) const
{
    const Object* o = resolve(*m_state, map);
    std::vector<std::string> out;
    if (!o || o->type != ObjType::Map)
        return out;
    // Keys come in the map's own iteration order.
    out.reserve(o->map()->keys.size());
    for (const auto& [key, slot] : o->map()->keys)
        out.push_back(key);
    return out;
}

std::size_t Document::length(const ObjId& obj) const
{
    const Object* o = resolve(*m_state, obj);
    if (!o)
        return 0;
    switch (o->type) {
    case ObjType::Map:
        return o->map()->keys.size();
    case ObjType::List:
        return o->list()->length();
    case ObjType::Text:
        return o->text()->length();
    }
    return 0;
}

std::optional<std::string> Document::text(const ObjId& obj) const
{
    const Object* o = resolve(*m_state, obj);
    if (!o || o->type != ObjType::Text)
        return std::nullopt;
    std::string out;
    // The length counts scalar values, which is a lower bound on the UTF-8 byte count.
    out.reserve(o->text()->length());
    o->text()->for_each_visible([&](OpId, char32_t c) { append_utf8(out, c); });
    return out;
}

std::uint64_t Document::object_version(const ObjId& obj) const
{
    auto internal = m_state->log.actors().to_internal(obj);
    // The store's stamp for the object; 0 when the id cannot be converted.
    return internal ? m_state->store.stamp(*internal) : 0;
}

std::optional<ObjType> Document::object_type(const ObjId& obj) const
{
    const Object* o = resolve(*m_state, obj);
    if (!o)
        return std::nullopt;
    return o->type;
}

std::optional<ChangeHash> Document::commit()
{
    // Uses time 0 and an empty message.
    return m_state->commit(0, {});
}

std::optional<ChangeHash> Document::commit(std::int64_t time, std::string_view message)
{
    return m_state->commit(time, message);
}

void Document::rollback()
{
    m_state->rollback();
}

std::size_t Document::pending_ops() const
{
    return m_state->pending_ops();
}

std::vector<ChangeHash> Document::get_heads() const
{
    return m_state->log.heads();
}

const ActorId& Document::get_actor() const
{
    return m_state->log.actors()[m_state->actor()];
}

void Document::set_actor(const ActorId& actor)
{
    // Committing first keeps the open transaction's ops under the old actor; the new actor starts
    // with a fresh transaction.
    m_state->commit(0, {});
    m_state->set_actor(actor);
}

std::uint64_t Document::version() const
{
    return m_state->version;
}

// Marks the changes `since` names and everything they depend on: what a peer at those heads has.
// The indices, ascending, of the changes not reachable from `since` (unknown hashes in it are
// ignored). The log is in causal order, so a walk back from the heads in descending index order
// sees every change after all of its dependents: a change is new unless some path from `since`
// reaches it, and the walk stops as soon as nothing new is left to visit. It costs the new
// changes and the old ones interleaved with them, not the whole history.
// Walking into a history the load left unread reads it; one that cannot be read gives nothing.
static std::vector<std::uint32_t> changes_not_reachable(DocState& s,
                                                        std::span<const ChangeHash> since)
{
    std::vector<std::uint32_t> out;
    // An empty `since` selects every change, so the whole history must be read; if it cannot be
    // read, the result is empty rather than partial.
    if (since.empty()) {
        if (!s.log.read_history())
            return {};
        out.resize(s.log.size());
        for (std::uint32_t i = 0; i < out.size(); ++i)
            out[i] = i;
        return out;
    }
    // index -> reachable from `since`; visited in descending index order.
    std::map<std::uint32_t, bool, std::greater<>> frontier;
    std::size_t pending_new = 0;
    // The first visit records whether the index is reachable from `since`. A later visit through
    // an old path turns a new entry old and lowers the count. An old entry never turns back to
    // new.
    auto mark = [&](std::uint32_t i, bool old) {
        auto [it, fresh] = frontier.try_emplace(i, old);
        if (fresh) {
            pending_new += old ? 0 : 1;
        } else if (old && !it->second) {
            it->second = true;
            --pending_new;
        }
    };
    for (const auto& h : since)
        if (auto i = s.log.find(h))
            mark(*i, true);
    // A head that is also in `since` was marked old above and stays old.
    for (auto i : s.log.head_indices())
        mark(i, false);
    // The walk ends once no new entry remains; any old entries left in the frontier are not
    // visited. Example: log 0←1←2, head 2, since {1}. Pop 2 (new) and output it; its dependency 1
    // is already old, so the count reaches 0 and the result is [2].
    while (pending_new > 0) {
        // The map is ordered by descending key, so begin() is the highest remaining index.
        auto [i, old] = *frontier.begin();
        frontier.erase(frontier.begin());
        if (!old) {
            --pending_new;
            out.push_back(i);
        }
        // The history is read only when the walk reaches a change below history_base.
        if (i < s.log.history_base() && !s.log.read_history())
            return {};
        for (auto d : s.log.deps_of(i))
            mark(d, old);
    }
    // The indices were collected in descending order; reversing them gives ascending, causal
    // order.
    std::reverse(out.begin(), out.end());
    return out;
}

Bytes Document::get_changes(std::span<const ChangeHash> since)
{
    DocState& s = *m_state;
    // The commit puts the open transaction's writes into the output.
    s.commit(0, {});
    ByteWriter w;
    for (auto i : changes_not_reachable(s, since))
        w.bytes(s.log.encode(i));
    return w.take();
}

util::Result<void> Document::apply_changes(std::span<const std::uint8_t> bytes)
{
    DocState& s = *m_state;
    s.commit(0, {});
    ByteReader r(bytes);
    while (!r.at_end()) {
        // Each change is a uleb length followed by that many bytes of body. r.ok() is checked
        // after both reads, so a short length or a short body fails the same way.
        auto len = r.uleb();
        auto body = r.raw(len);
        if (!r.ok())
            return util::fail("change bytes are truncated");
        // The hash covers the body only, not the length prefix.
        ChangeHash hash = util::sha256(body);
        auto header = ChangeLog::read_header(body);
        if (!header)
            return std::unexpected(header.error());
        // Only a change the log may hold needs its hash looked up (which hashes the history if a
        // load left it unhashed).
        if (s.log.may_hold(header->actor, header->seq) && s.log.find(hash))
            continue;
        if (s.queue.contains(hash))
            continue;
        // Checked before each change, so the changes before the one that hits the cap stay
        // applied.
        if (s.queue.size() >= max_queued_changes)
            return util::fail("too many changes are waiting for their dependencies");
        // An error from receive stops the loop; the changes already applied stay.
        if (auto d =
                s.receive(QueuedChange{Bytes(body.begin(), body.end()), hash, std::move(*header)});
            !d)
            return d;
    }
    return {};
}

util::Result<void> Document::merge(Document& other)
{
    // Merging a document into itself would only add nothing, so it returns at once.
    if (&other == this)
        return {};
    // Committing `other` brings its open writes along. Only changes beyond this document's heads
    // are requested; apply_changes commits this document's own transaction.
    other.m_state->commit(0, {});
    auto heads = get_heads();
    return apply_changes(other.get_changes(heads));
}

Document Document::fork()
{
    return fork(random_actor());
}

Document Document::fork(const ActorId& actor)
{
    // The commit means the copy starts with no open transaction.
    m_state->commit(0, {});
    auto copy = std::make_unique<DocState>(*m_state);
    copy->set_actor(actor);
    // Zero means the fork's first save_incremental holds its whole log.
    copy->saved_changes = 0;
    return Document(std::move(copy));
}

std::size_t Document::queued_changes() const
{
    return m_state->queue.size();
}

Bytes Document::save()
{
    m_state->commit(0, {});
    // Every change is now counted as saved, so the next save_incremental starts after them.
    m_state->saved_changes = m_state->log.size();
    return encode_document(m_state->log, m_state->store);
}

util::Result<Document> Document::load(std::span<const std::uint8_t> bytes)
{
    auto state = std::make_unique<DocState>(random_actor());
    if (auto r = decode_document(bytes, state->log, state->store); !r)
        return std::unexpected(r.error());
    state->saved_changes = state->log.size();
    // A loaded document starts at version 1, not at the 0 of a new empty document.
    state->version = 1;
    return Document(std::move(state));
}

Bytes Document::save_incremental()
{
    DocState& s = *m_state;
    s.commit(0, {});
    ByteWriter w;
    // Only the changes added since the last save, save_incremental or load; a bare fork starts
    // from 0.
    for (std::size_t i = s.saved_changes; i < s.log.size(); ++i)
        w.bytes(s.log.encode(i));
    s.saved_changes = s.log.size();
    return w.take();
}

util::Result<void> Document::load_incremental(std::span<const std::uint8_t> bytes)
{
    return apply_changes(bytes);
}

std::string Document::canonical_dump() const
{
    return crdt::canonical_dump(*m_state);
}

bool Document::has_change(const ChangeHash& hash) const
{
    // Does not commit, so the open transaction's change is not yet found.
    return m_state->log.find(hash).has_value();
}

std::optional<Bytes> Document::get_change(const ChangeHash& hash)
{
    m_state->commit(0, {});
    auto i = m_state->log.find(hash);
    // Nothing both for an unknown hash and for an older change whose history cannot be read.
    if (!i || (*i < m_state->log.history_base() && !m_state->log.read_history()))
        return std::nullopt;
    return m_state->log.encode(*i);
}

// Each node lists the hashes of its dependencies; the nodes follow the causal order of
// changes_not_reachable.
std::vector<Document::ChangeNode> Document::get_change_graph(std::span<const ChangeHash> since)
{
    DocState& s = *m_state;
    s.commit(0, {});
    std::vector<ChangeNode> out;
    for (auto i : changes_not_reachable(s, since)) {
        ChangeNode node{s.log.hash(i), {}};
        for (auto d : s.log.deps_of(i))
            node.deps.push_back(s.log.hash(d));
        out.push_back(std::move(node));
    }
    return out;
}

std::vector<ChangeHash> Document::get_missing_deps(std::span<const ChangeHash> heads) const
{
    DocState& s = *m_state;
    auto queued = [&](const ChangeHash& h) { return s.queue.contains(h); };
    std::vector<ChangeHash> out;
    // Heads use find_read while queued dependencies use find.
    for (const auto& h : heads)
        if (!s.log.find_read(h) && !queued(h))
            out.push_back(h);
    s.queue.for_each([&](const QueuedChange& q) {
        for (const auto& d : q.header.deps)
            if (!s.log.find(d) && !queued(d))
                out.push_back(d);
    });
    // Sorting and removing adjacent duplicates gives the ascending, repeat-free result, since a
    // dependency can be awaited by several queued changes.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

} // namespace crdt
