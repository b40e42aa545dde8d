/*
 * Codes the current state of an object store as columns, without the history, and reads it back.
 * StateWriter orders the objects so that every holder comes first. For each object it then writes
 * its keys, or its runs followed by each element's values, or its runs followed by its characters.
 * write_to lays out every column, then the string, double and text bytes. StateReader takes the
 * same fields in the same order, checks each against the history's bounds and hands them to a
 * sink: StoreSink rebuilds the store, and ScanSink lists objects and pieces or checks values. The
 * op, counter and run deltas carry on across objects, so both sides must visit objects in the same
 * order.
 */
#include "platform/crdt/state_format.h"

#include "platform/crdt/columns.h"
#include "platform/util/fatal.h"

#include <algorithm>
#include <array>
#include <bit>

namespace crdt {

namespace {

// Each column holds one field for every object, key, value or run, in the order the writer visits
// them.
enum Col : std::size_t {
    Count,        // objects after the root; per object: keys of a map, runs of a list or text
    ObjectCounter,   // per object: counter, as a delta from the previous object's
    ObjectActor,     // per object: saved actor number
    ObjectType,   // per object
    ObjectHolder,    // per object: how many places back in the object list its holder is
    Key,          // per map key: number in the saved key table
    Entries,      // per map key and list element: number of values
    EntryOp,      // per value: operation index, as a delta from the previous value's
    EntryCounter, // per value: id counter, as a delta from the previous value's
    EntryActor,   // per value: saved actor number
    ValTag,       // per value: a ValueTag, or made_tag + the type of the object made
    ValInt,       // integers, booleans, counters, timestamps
    ValLen,       // string lengths in bytes
    Increments,   // per counter value: the sum of its increments
    RunActor,     // per run: saved actor number
    RunCounter,   // per run: first counter, as a delta from the end of the previous run
    RunLen,       // per run: length; texts: length * 2 + deleted
    ColCount
};

// Value tags from here up mark a value that makes an object: made_tag plus the object type, which
// the reader accepts as 0 to 2.
constexpr std::uint64_t made_tag = 8;

class StateWriter {
  public:
    StateWriter(const ChangeLog& log, SavedNumbers& numbers) : m_log(log), m_numbers(numbers) {}

    void write(const ObjectStore& store)
    {
        // By counter, which puts every holder before what it holds: an object is made by an
        // operation that names its holder, so after it. (Numbers need not: a rolled back object
        // leaves its number to a later object with the same id.)
        struct Listed {
            OpId id;
            std::uint32_t number;
            const Object* object;
        };
        std::vector<Listed> listed;
        store.for_each_object([&](OpId id, std::uint32_t number, const Object& o) {
            listed.push_back(Listed{id, number, &o});
        });
        // The first object visited keeps place 0 and gets no descriptor. The reader takes place 0
        // as the root, with id OpId{}.
        std::sort(listed.begin() + 1, listed.end(), [](const Listed& a, const Listed& b) {
            return a.id.counter != b.id.counter ? a.id.counter < b.id.counter
                                                : a.id.actor < b.id.actor;
        });
        // place maps an object's number to its index in `objects`. Example: for an object at place
        // 5 whose holder sits at place 2, the written distance is 3, which the reader resolves as
        // ids[5 - 3].
        std::vector<std::uint32_t> place(store.object_count(), 0); // by number
        std::vector<std::pair<OpId, const Object*>> objects;
        for (const Listed& l : listed) {
            place[l.number] = static_cast<std::uint32_t>(objects.size());
            if (!objects.empty()) {
                // Counters ascend after the sort, so each delta is the gap from the previously
                // listed object.
                m_col[ObjectCounter].push(
                    static_cast<std::int64_t>(l.id.counter - objects.back().first.counter));
                m_col[ObjectActor].push(m_numbers.actor[l.id.actor]);
                m_col[ObjectType].push(static_cast<std::int64_t>(l.object->type));
                m_col[ObjectHolder].push(objects.size() - place[l.object->parent]);
            }
            objects.emplace_back(l.id, l.object);
        }
        // The first Count entry is the object count without the root; every later Count entry
        // belongs to one object, in listed order.
        m_col[Count].push(static_cast<std::int64_t>(objects.size() - 1));
        for (const auto& [id, o] : objects) {
            switch (o->type) {
            case ObjType::Map:
                map(*o->map());
                break;
            case ObjType::List:
                list(*o->list());
                break;
            case ObjType::Text:
                text(*o->text());
                break;
            }
        }
    }

    void write_to(ByteWriter& body)
    {
        for (auto& c : m_col)
            c.write_to(body);
        body.bytes(m_strings.out());
        body.bytes(m_doubles.out());
        body.str(m_text);
    }

  private:
    void value(const Op& op)
    {
        // A made object carries no payload; the reader checks the value's id against the listed
        // objects instead.
        if (auto type = made_type(op.kind)) {
            m_col[ValTag].push(static_cast<std::int64_t>(made_tag + static_cast<std::uint64_t>(*type)));
            return;
        }
        m_col[ValTag].push(static_cast<std::int64_t>(op.tag));
        switch (op.tag) {
        case ValueTag::None:
            break;
        case ValueTag::String:
            m_col[ValLen].push(op.len);
            // String bytes go to their own stream and their length to ValLen; the reader takes
            // them back in the same order.
            m_strings.raw(m_log.stored(op.bits, op.len));
            break;
        case ValueTag::Double:
            m_doubles.f64(std::bit_cast<double>(op.bits));
            break;
        default:
            // Every other tag keeps its 64 bits in ValInt; the reader rejects Bool values above 1.
            m_col[ValInt].push(static_cast<std::int64_t>(op.bits));
            break;
        }
    }

    void slot(const Slot& slot)
    {
        m_col[Entries].push(static_cast<std::int64_t>(slot.size()));
        for (const Entry& e : slot) {
            // m_prev_op and m_prev_counter run over every slot of the document, not just this one,
            // so the reader must read slots in the same order to undo the deltas.
            m_col[EntryOp].push(static_cast<std::int64_t>(e.op) - m_prev_op);
            m_prev_op = e.op;
            m_col[EntryCounter].push(static_cast<std::int64_t>(e.id.counter - m_prev_counter));
            m_prev_counter = e.id.counter;
            m_col[EntryActor].push(m_numbers.actor[e.id.actor]);
            const Op op = m_log.op(e.op);
            value(op);
            // The reader reads an Increments entry exactly when is_counter holds for the op it
            // rebuilt, so only those values write one.
            if (is_counter(op))
                m_col[Increments].push(e.increments);
        }
    }

    void map(const MapObject& m)
    {
        m_col[Count].push(static_cast<std::int64_t>(m.keys.size()));
        // The reader demands keys strictly ascending by name, each with at least one value, so
        // m.keys must iterate in that order and hold no empty slot.
        for (const auto& [name, entries] : m.keys) {
            // Every key in the state was written by an operation, so the log knows it.
            auto key = m_log.find_key(name);
            if (!key)
                util::fatal("crdt: a map key of the state is unknown to the log");
            m_col[Key].push(static_cast<std::int64_t>(m_numbers.key(*key)));
            slot(entries);
        }
    }

    void run(const SeqRun& r, std::uint64_t len_value)
    {
        m_col[RunActor].push(m_numbers.actor[r.id.actor]);
        // m_prev_end is shared by the runs of every list and text. Example: after a run over
        // counters 10 to 14, m_prev_end is 15, and a run starting at 20 writes 5.
        m_col[RunCounter].push(static_cast<std::int64_t>(r.id.counter - m_prev_end));
        m_col[RunLen].push(static_cast<std::int64_t>(len_value));
        m_prev_end = r.id.counter + r.len;
    }

    // Runs of consecutive ids, joined again across chunks; a list's ignore the deleted flag,
    // which follows from its values.
    template <typename Item>
    static std::vector<SeqRun> runs_of(const Sequence<Item>& seq, bool keep_deleted)
    {
        std::vector<SeqRun> runs;
        for (const auto& c : seq.chunks())
            for (const SeqRun& r : c.runs) {
                if (!runs.empty() && runs.back().id.actor == r.id.actor &&
                    runs.back().id.counter + runs.back().len == r.id.counter &&
                    (!keep_deleted || runs.back().deleted == r.deleted))
                    runs.back().len += r.len;
                else
                    runs.push_back(SeqRun{r.id, r.len, keep_deleted && r.deleted});
            }
        return runs;
    }

    void list(const ListObject& l)
    {
        auto runs = runs_of(l, false);
        m_col[Count].push(static_cast<std::int64_t>(runs.size()));
        for (const SeqRun& r : runs)
            run(r, r.len);
        // All of a list's runs come before its elements. Each element, tombstones included, then
        // writes its slot, and the loader marks an element deleted when that slot is empty.
        l.for_each_element([&](OpId, const Slot& s) { slot(s); });
    }

    void text(const TextObject& t)
    {
        auto runs = runs_of(t, true);
        m_col[Count].push(static_cast<std::int64_t>(runs.size()));
        for (const SeqRun& r : runs)
            run(r, std::uint64_t{r.len} * 2 + (r.deleted ? 1 : 0));
        // Deleted characters are written too, all into one UTF-8 string that the reader splits by
        // the run lengths.
        for (const auto& c : t.chunks())
            for (char32_t ch : c.items)
                append_utf8(m_text, ch);
    }

    const ChangeLog& m_log;
    SavedNumbers& m_numbers;
    std::array<ColumnWriter, ColCount> m_col;
    ByteWriter m_strings, m_doubles;
    std::string m_text;
    std::int64_t m_prev_op = 0;
    std::uint64_t m_prev_counter = 0;
    std::uint64_t m_prev_end = 0;
};

// Takes `count` scalar values from the front of `text`; false on bad UTF-8 or too few.
bool take_scalars(std::string_view& text, std::uint64_t count, std::u32string& out)
{
    // Fast path: when the first `count` bytes are all ASCII, they are exactly `count` scalars.
    if (count <= text.size()) {
        bool ascii = true;
        for (std::size_t i = 0; i < count && ascii; ++i)
            ascii = static_cast<unsigned char>(text[i]) < 0x80;
        if (ascii) {
            out.append(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(count));
            text.remove_prefix(count);
            return true;
        }
    }
    std::size_t pos = 0;
    // Otherwise each scalar's length comes from its lead byte. A continuation byte in lead
    // position fails at once, and the last step may run past the end, which is checked after the
    // loop.
    for (std::uint64_t k = 0; k < count; ++k) {
        if (pos >= text.size())
            return false;
        auto lead = static_cast<unsigned char>(text[pos]);
        if (lead >= 0x80 && lead < 0xc0)
            return false;
        pos += utf8_sequence_length(lead);
    }
    if (pos > text.size())
        return false;
    // decode_utf8 then validates the bytes, and the scalar count must match, so any malformed
    // sequence fails here.
    auto decoded = decode_utf8(text.substr(0, pos));
    if (!decoded || decoded->size() != count)
        return false;
    out.append(*decoded);
    text.remove_prefix(pos);
    return true;
}

// Builds the objects of a store from what the reader reads.
class StoreSink {
  public:
    // false makes the reader also check, after reading, that no element id appears twice.
    static constexpr bool checked_before = false;
    StoreSink(ObjectStore& store, LoadedValues& values) : m_store(store), m_values(values) {}

    void objects(std::size_t n) { m_store.reserve(n + 1); }
    bool object(OpId id, ObjType type, OpId holder)
    {
        // The first call puts the root, found by id OpId{}, at index 0, so that m_objects lines up
        // with the reader's listed places.
        if (m_objects.empty())
            m_objects.push_back(m_store.find(OpId{}));
        Object* o = m_store.create(id, type, holder);
        m_objects.push_back(o);
        // A null from create makes the reader fail with object twice.
        return o != nullptr;
    }
    bool has_object(OpId id, ObjType type) const
    {
        const Object* o = m_store.find(id);
        return o && o->type == type;
    }
    // The k-th object listed (0: the root).
    void begin(std::size_t k, OpId id)
    {
        // With no object besides the root, m_objects stays empty and k = 0 falls back to finding
        // the root by id.
        m_current = k < m_objects.size() ? m_objects[k] : m_store.find(id);
    }
    util::Result<void> value(std::uint32_t index, OpId, const Op& op)
    {
        // A false from LoadedValues::add, for an operation index that already supplied a value,
        // fails the load.
        if (!m_values.add(index, op))
            return util::fail("saved document has a malformed state: value twice");
        return {};
    }
    void key(const std::string& name, Slot&& slot)
    {
        auto& keys = m_current->map()->keys;
        // The reader has checked that keys arrive strictly ascending, so each one goes at the end.
        keys.emplace_hint(keys.end(), name, std::move(slot));
    }
    void element(OpId elem, Slot&& slot)
    {
        // An element with no values is kept as a tombstone.
        bool deleted = slot.empty();
        m_current->list()->append_loaded(elem, &slot, &slot + 1, deleted);
    }
    void text_run(const SeqRun& run, const std::u32string& chars, std::string_view)
    {
        m_current->text()->append_loaded(run.id, chars.begin(), chars.end(), run.deleted);
    }

  private:
    ObjectStore& m_store;
    LoadedValues& m_values;
    std::vector<Object*> m_objects; // as listed; the store's deque keeps them in place
    Object* m_current = nullptr;
};

// Lists the objects and elements the reader reads, and hands each value to a check (either may
// be left out).
class ScanSink {
  public:
    ScanSink(SavedState* out, const ValueCheck* check) : m_out(out), m_check(check) {}

    // The load that read these bytes before checked what the values name, and that no element
    // and no operation's value appears twice.
    static constexpr bool checked_before = true;
    void objects(std::size_t n)
    {
        if (m_out)
            m_out->objects.reserve(n);
    }
    bool object(OpId id, ObjType type, OpId holder)
    {
        if (m_out)
            m_out->objects.push_back(SavedState::Made{id, type, holder});
        return true;
    }
    // Always true: here a made value is not checked against the listed objects.
    bool has_object(OpId, ObjType) const { return true; }
    void begin(std::size_t, OpId id) { m_current = id; }
    util::Result<void> value(std::uint32_t index, OpId id, const Op& op)
    {
        if (!m_check)
            return {};
        // The check gets the value's operation index, its id, the id of the object being read and
        // the rebuilt op.
        return (*m_check)(index, id, m_current, op);
    }
    void key(const std::string&, Slot&&) {}
    void element(OpId elem, Slot&&)
    {
        if (m_out)
            m_out->pieces.push_back(SavedState::Piece{elem, 1, false, m_current, nullptr});
    }
    void text_run(const SeqRun& run, const std::u32string&, std::string_view utf8)
    {
        if (m_out)
            m_out->pieces.push_back(SavedState::Piece{run.id, run.len, true, m_current, utf8.data()});
    }

  private:
    SavedState* m_out;
    const ValueCheck* m_check;
    OpId m_current{};
};

// Reads a state in the writer's order and validates each field; Sink decides what is built or
// recorded.
template <typename Sink> class StateReader {
  public:
    StateReader(std::span<const std::uint8_t> bytes, ChangeLog& log,
                std::span<const std::uint32_t> actors, std::span<const std::uint32_t> keys,
                const StateBounds& bounds, Sink& sink)
        : m_in(bytes), m_log(log), m_actors(actors), m_keys(keys), m_bounds(bounds), m_sink(sink)
    {
    }

    util::Result<void> read()
    {
        // The whole state size is kept to bound the object reservation below.
        m_state_size = m_in.remaining();
        // Layout: each column as a counted block, then the strings, then the doubles, then the
        // text; nothing may follow.
        for (auto& c : m_col)
            c = ColumnReader(m_in.raw(m_in.count(0)));
        m_strings = ByteReader(m_in.raw(m_in.count(0)));
        m_doubles = ByteReader(m_in.raw(m_in.count(0)));
        auto text = m_in.str();
        m_text = text;
        if (!m_in.ok() || !m_in.at_end())
            return bad("truncated");
        // Every text element takes at least one UTF-8 byte, so the text's size bounds how many
        // text elements and text runs there can be.
        m_text_budget = text.size();

        auto nobjects = m_col[Count].next_u();
        // Each object is made by one operation, so more objects than operations is malformed.
        if (!m_col[Count].ok() || nobjects > m_bounds.ops)
            return bad("object count");
        std::vector<OpId> ids{OpId{}};
        std::vector<ObjType> types{ObjType::Map};
        // Runs let a few bytes stand for many objects: room is made for no more than the bytes
        // could hold one by one.
        m_sink.objects(std::min<std::uint64_t>(nobjects, m_state_size));
        ids.reserve(nobjects + 1);
        types.reserve(nobjects + 1);
        std::uint64_t counter = 0;
        for (std::uint64_t k = 1; k <= nobjects; ++k) {
            counter += m_col[ObjectCounter].next_u();
            auto type = m_col[ObjectType].next_u();
            auto holder = m_col[ObjectHolder].next_u();
            OpId id{};
            // holder counts places back from k, so it must lie in 1..k: 1 names the object just
            // before, and k names the root.
            if (!id_at(counter, m_col[ObjectActor].next_u(), id) || type > 2 || holder == 0 ||
                holder > k || !m_col[ObjectType].ok() || !m_col[ObjectHolder].ok())
                return bad("object");
            if (!m_sink.object(id, static_cast<ObjType>(type), ids[k - holder]))
                return bad("object twice");
            ids.push_back(id);
            types.push_back(static_cast<ObjType>(type));
        }
        // Objects are read in listed order, which is the order in which the writer wrote their
        // contents.
        for (std::size_t k = 0; k < ids.size(); ++k) {
            m_sink.begin(k, ids[k]);
            util::Result<void> r;
            switch (types[k]) {
            case ObjType::Map:
                r = map();
                break;
            case ObjType::List:
                r = list();
                break;
            case ObjType::Text:
                r = text_of();
                break;
            }
            if (!r)
                return r;
        }
        // Every column and byte stream must be used up exactly; leftovers mean the counts and the
        // contents disagree.
        for (auto& c : m_col)
            if (!c.ok() || !c.done())
                return bad("columns have extra values");
        if (!m_strings.at_end() || !m_doubles.at_end() || !m_text.empty())
            return bad("extra bytes");
        // ScanSink skips the duplicate check, and m_runs was never filled for it.
        if constexpr (Sink::checked_before)
            return {};
        return distinct_elements();
    }

  private:
    static util::Result<void> bad(std::string_view what)
    {
        return util::fail("saved document has a malformed state: {}", what);
    }

    // An id of a saved actor that the history's op counters cover.
    bool id_at(std::uint64_t counter, std::uint64_t saved_actor, OpId& out) const
    {
        // Example: saved actor 2 names log actor m_actors[2], and the counter must run from 1 to
        // that actor's actor_max_op, so counter 0 (the head) is refused.
        if (saved_actor >= m_actors.size())
            return false;
        std::uint32_t actor = m_actors[saved_actor];
        if (counter == 0 || actor >= m_bounds.actor_max_op.size() ||
            counter > m_bounds.actor_max_op[actor])
            return false;
        out = OpId{counter, actor};
        return true;
    }

    util::Result<void> value(Op& op, OpId id)
    {
        auto tag = m_col[ValTag].next_u();
        if (!m_col[ValTag].ok())
            return bad("value");
        // A made value's id must name a listed object of the same type.
        if (tag >= made_tag) {
            if (tag > made_tag + 2)
                return bad("value type");
            auto type = static_cast<ObjType>(tag - made_tag);
            if (!m_sink.has_object(id, type))
                return bad("value names an unknown object");
            op.kind = type == ObjType::Map ? OpKind::MakeMap
                      : type == ObjType::List ? OpKind::MakeList
                                              : OpKind::MakeText;
            return {};
        }
        if (tag >= value_tag_count)
            return bad("value type");
        op.kind = OpKind::Put;
        op.tag = static_cast<ValueTag>(tag);
        switch (op.tag) {
        case ValueTag::None:
            break;
        case ValueTag::String: {
            auto len = m_col[ValLen].next_u();
            auto s = m_strings.raw(len);
            if (!m_strings.ok() || !m_col[ValLen].ok())
                return bad("string");
            // The string is stored in the log; bits holds what the log returns for it, and len
            // holds its size.
            op.bits = m_log.store({reinterpret_cast<const char*>(s.data()), s.size()});
            op.len = static_cast<std::uint32_t>(s.size());
            break;
        }
        case ValueTag::Double:
            op.bits = std::bit_cast<std::uint64_t>(m_doubles.f64());
            if (!m_doubles.ok())
                return bad("number");
            break;
        default:
            op.bits = m_col[ValInt].next_u();
            if (!m_col[ValInt].ok() || (op.tag == ValueTag::Bool && op.bits > 1))
                return bad("number");
            break;
        }
        return {};
    }

    // Reads the values of one slot; `place` sets where the value's operation wrote.
    template <typename Place> util::Result<void> slot(Slot& out, Place&& place)
    {
        auto n = m_col[Entries].next_u();
        // m_entries counts values over the whole document, and each comes from a distinct
        // operation, so the total may not exceed bounds.ops. The subtraction cannot wrap, since
        // m_entries never exceeds it.
        if (!m_col[Entries].ok() || n > m_bounds.ops - m_entries)
            return bad("values");
        m_entries += n;
        for (std::uint64_t k = 0; k < n; ++k) {
            m_prev_op += m_col[EntryOp].next();
            m_prev_counter += m_col[EntryCounter].next_u();
            OpId id{};
            if (!m_col[EntryOp].ok() || m_prev_op < 0 ||
                static_cast<std::uint64_t>(m_prev_op) >= m_bounds.ops ||
                !id_at(m_prev_counter, m_col[EntryActor].next_u(), id))
                return bad("value operation");
            // Values of a slot must be strictly ascending by id, so the winner is last and no id
            // repeats.
            if (!out.empty() && !m_log.actors().greater(id, out.back().id))
                return bad("value order");
            Op op;
            // place fills in the key or element the operation wrote before value sets its kind and
            // payload.
            place(op);
            if (auto r = value(op, id); !r)
                return r;
            auto index = static_cast<std::uint32_t>(m_prev_op);
            Entry e{id, index, 0};
            if (is_counter(op)) {
                e.increments = m_col[Increments].next();
                if (!m_col[Increments].ok())
                    return bad("increments");
            }
            if (auto r = m_sink.value(index, id, op); !r)
                return r;
            out.push_back(e);
        }
        return {};
    }

    util::Result<void> map()
    {
        auto n = m_col[Count].next_u();
        if (!m_col[Count].ok() || n > m_bounds.ops)
            return bad("key count");
        const std::string* prev = nullptr;
        for (std::uint64_t k = 0; k < n; ++k) {
            auto key = m_col[Key].next_u();
            if (!m_col[Key].ok() || key >= m_keys.size())
                return bad("key");
            std::uint32_t key_id = m_keys[key];
            const std::string& name = m_log.key(key_id);
            // Strictly ascending names also rule out a key listed twice.
            if (prev && !(*prev < name))
                return bad("key order");
            Slot s;
            auto r = slot(s, [&](Op& op) { op.set_key(key_id); });
            if (!r)
                return r;
            if (s.empty())
                return bad("key without a value");
            m_sink.key(name, std::move(s));
            prev = &name;
        }
        return {};
    }

    // Reads one run: its first id, length and deleted flag (texts).
    util::Result<void> run(bool text, SeqRun& out)
    {
        auto saved_actor = m_col[RunActor].next_u();
        m_prev_end += m_col[RunCounter].next_u();
        auto len = m_col[RunLen].next_u();
        if (!m_col[RunActor].ok() || !m_col[RunCounter].ok() || !m_col[RunLen].ok())
            return bad("run");
        // Example: a text run with len 7 has 3 elements and is deleted; a list run's len is its
        // element count as it stands.
        std::uint64_t count = text ? len >> 1 : len;
        // A list element is inserted by an operation of its own; a text's take a byte each.
        std::uint64_t& used = text ? m_text_elements : m_list_elements;
        std::uint64_t budget = text ? m_text_budget : m_bounds.ops;
        // count > budget - used cannot wrap, since used never exceeds the budget.
        if (count == 0 || count > budget - used || count > UINT32_MAX)
            return bad("run length");
        used += count;
        OpId first{};
        OpId last{};
        // Both the first and the last id must lie in the actor's op range, so the whole run does.
        if (!id_at(m_prev_end, saved_actor, first) ||
            !id_at(m_prev_end + count - 1, saved_actor, last))
            return bad("run");
        m_prev_end += count;
        out = SeqRun{first, static_cast<std::uint32_t>(count), text && (len & 1) != 0};
        // Runs are kept only when the sink wants the duplicate check.
        if constexpr (!Sink::checked_before)
            m_runs.push_back(out);
        return {};
    }

    util::Result<void> text_of()
    {
        auto n = m_col[Count].next_u();
        if (!m_col[Count].ok() || n > m_text_budget)
            return bad("run count");
        for (std::uint64_t k = 0; k < n; ++k) {
            SeqRun r;
            if (auto ok = run(true, r); !ok)
                return ok;
            m_chars.clear();
            std::string_view before = m_text;
            // The run's characters come next in the text stream; the consumed UTF-8 slice is
            // handed to the sink along with them.
            if (!take_scalars(m_text, r.len, m_chars))
                return bad("text");
            m_sink.text_run(r, m_chars, before.substr(0, before.size() - m_text.size()));
        }
        return {};
    }

    util::Result<void> list()
    {
        auto n = m_col[Count].next_u();
        if (!m_col[Count].ok() || n > m_bounds.ops)
            return bad("run count");
        // All runs of a list come before its elements' values, so they are read and kept first.
        std::vector<SeqRun> runs;
        for (std::uint64_t k = 0; k < n; ++k) {
            SeqRun r;
            if (auto ok = run(false, r); !ok)
                return ok;
            runs.push_back(r);
        }
        for (const SeqRun& r : runs) {
            for (std::uint32_t e = 0; e < r.len; ++e) {
                OpId elem{r.id.counter + e, r.id.actor};
                Slot s;
                // The op is marked as written to a sequence element, which it names.
                auto ok = slot(s, [&](Op& op) {
                    op.seq = true;
                    op.set_elem(elem);
                });
                if (!ok)
                    return ok;
                m_sink.element(elem, std::move(s));
            }
        }
        return {};
    }

    // No element id appears twice in the document.
    util::Result<void> distinct_elements()
    {
        auto by_id = [](const SeqRun& a, const SeqRun& b) {
            return a.id.actor != b.id.actor ? a.id.actor < b.id.actor : a.id.counter < b.id.counter;
        };
        // One replica's runs come in order already, more often than not.
        if (!std::is_sorted(m_runs.begin(), m_runs.end(), by_id))
            std::sort(m_runs.begin(), m_runs.end(), by_id);
        // After sorting, an overlap can only be with the next run of the same actor. Example: runs
        // at (actor 3, counter 10, 5 long) and (actor 3, counter 13) overlap, since 10 + 5 > 13.
        // This covers the list and text runs of every object together.
        for (std::size_t k = 1; k < m_runs.size(); ++k) {
            const SeqRun& a = m_runs[k - 1];
            const SeqRun& b = m_runs[k];
            if (a.id.actor == b.id.actor && a.id.counter + a.len > b.id.counter)
                return bad("element twice");
        }
        return {};
    }

    ByteReader m_in;
    ChangeLog& m_log;
    std::span<const std::uint32_t> m_actors;
    std::span<const std::uint32_t> m_keys;
    const StateBounds& m_bounds;
    Sink& m_sink;
    std::array<ColumnReader, ColCount> m_col;
    ByteReader m_strings{std::span<const std::uint8_t>{}};
    ByteReader m_doubles{std::span<const std::uint8_t>{}};
    std::string_view m_text;
    std::uint64_t m_state_size = 0;
    std::uint64_t m_text_budget = 0;
    std::uint64_t m_text_elements = 0;
    std::uint64_t m_list_elements = 0;
    std::uint64_t m_entries = 0;
    std::int64_t m_prev_op = 0;
    std::uint64_t m_prev_counter = 0;
    std::uint64_t m_prev_end = 0;
    std::vector<SeqRun> m_runs;
    std::u32string m_chars;
};

} // namespace

// numbers gives each actor and key its saved number.
void encode_state(const ChangeLog& log, const ObjectStore& store, SavedNumbers& numbers,
                  ByteWriter& body)
{
    StateWriter w(log, numbers);
    w.write(store);
    w.write_to(body);
}

// Rebuilds the objects of `store` from a state; each value's operation is handed to `values`.
util::Result<void> decode_state(std::span<const std::uint8_t> bytes, ChangeLog& log,
                                std::span<const std::uint32_t> actors,
                                std::span<const std::uint32_t> keys, const StateBounds& bounds,
                                ObjectStore& store, LoadedValues& values)
{
    StoreSink sink(store, values);
    return StateReader<StoreSink>(bytes, log, actors, keys, bounds, sink).read();
}

// Reads a state without building objects: it records into `out` and checks with `check`, each only
// when given.
util::Result<void> scan_state(std::span<const std::uint8_t> bytes, ChangeLog& log,
                              std::span<const std::uint32_t> actors,
                              std::span<const std::uint32_t> keys, const StateBounds& bounds,
                              SavedState* out, const ValueCheck* check)
{
    ScanSink sink(out, check);
    return StateReader<ScanSink>(bytes, log, actors, keys, bounds, sink).read();
}

} // namespace crdt
