/*
 * Rebuilds the objects of a saved state section and checks them against the decoded history.
 * `read` splits the input into eight columns, creates one object per making operation, and then
 * reads each object's content from the shared columns. It reads the root map first, then the made
 * objects in the order of `makes`, so that visiting order is the format itself. The running values
 * `m_prev_op` and `m_prev_end` carry their deltas across slots, runs and objects. At the end every
 * column must be used up and every element placed exactly once.
 */
#include "platform/crdt/legacy_state_format.h"

#include "platform/crdt/columns.h"
#include "platform/util/fatal.h"

#include <algorithm>
#include <array>

namespace crdt {

namespace {

// Each column is a separate stream whose values for all objects follow one another in reading
// order. For a text, RunLen 7 means three elements, deleted.
enum Col : std::size_t {
    Count,      // per object: keys of a map, runs of a list or text
    Key,        // per map key: number in the saved key table
    Entries,    // per map key and list element: number of values
    EntryOp,    // per value: operation index, as a delta from the previous value's
    Increments, // per counter value: the sum of its increments
    RunActor,   // per run: actor number
    RunCounter, // per run: first counter, as a delta from the end of the previous run
    RunLen,     // per run: length; texts: length * 2 + deleted
    ColCount
};


class StateReader {
  public:
    StateReader(std::span<const std::uint8_t> bytes, const ChangeLog& log, const LoadedOps& ops,
                std::span<const std::uint32_t> actors, std::span<const std::uint32_t> keys)
        : m_in(bytes), m_log(log), m_op_ids(ops.ids), m_actors(actors), m_keys(keys), m_loaded(ops),
          m_elements(ops.elements)
    {
        // One bit per element, rounded up: 65 elements take two words.
        m_placed_bits.assign((m_elements + 63) / 64, 0);
    }

    util::Result<void> read(ObjectStore& store)
    {
        for (auto& c : m_col)
            c = ColumnReader(m_in.raw(m_in.count(0)));
        // A short read, or bytes left over after the last column, rejects the whole section.
        if (!m_in.ok() || !m_in.at_end())
            return bad("truncated");
        // Index 0 is the root map under the null id, which the store already holds.
        std::vector<std::pair<OpId, Object*>> objects{{OpId{}, store.find(OpId{})}};
        for (auto make : m_loaded.makes) {
            OpId id = m_op_ids[make];
            const Op& op = m_log.ops()[make];
            ObjType type = *made_type(op.kind);
            // The holder was made by an earlier operation, so it exists already; the link lets a
            // later change to this object reach the versions of everything that holds it.
            if (!store.find(op.obj()))
                return bad("object inside an unknown object");
            Object* o = store.create(id, type, op.obj());
            // A null result or an object of another type under that id is refused.
            if (!o || o->type != type)
                return bad("objects");
            objects.emplace_back(id, o);
        }
        // The columns are consumed in this exact order, so reading the objects in any other order
        // would give values to the wrong objects.
        for (const auto& [id, o] : objects) {
            ObjType type = o->type;
            util::Result<void> r;
            switch (type) {
            case ObjType::Map:
                r = map(id, *o->map());
                break;
            case ObjType::List:
                r = list(id, *o->list());
                break;
            case ObjType::Text:
                r = text(id, *o->text());
                break;
            }
            if (!r)
                return r;
        }
        // Leftover values mean the counts disagreed with the contents.
        for (auto& c : m_col)
            if (!c.ok() || !c.done())
                return bad("columns have extra values");
        // Every element the history inserted must appear in some run.
        if (m_placed != m_elements)
            return bad("elements are missing");
        return {};
    }

  private:
    static util::Result<void> bad(std::string_view what)
    {
        return util::fail("saved document has a malformed state: {}", what);
    }

    // The inserting operation holding element (counter, actor), and the element's offset in it.
    // Runs continue in the next inserting operation of the same actor far more often than not,
    // so that one is tried before searching.
    const InsertRef* insert_of(OpId id, std::uint64_t& offset)
    {
        // An actor with no entry in the table has inserted nothing.
        if (id.actor >= m_loaded.inserts.size())
            return nullptr;
        const auto& refs = m_loaded.inserts[id.actor];
        std::size_t at = refs.size();
        // The hint tries up to four refs after the last hit, from `m_hint`+1 through `m_hint`+4.
        if (id.actor == m_hint_actor)
            for (std::size_t k = m_hint + 1; k < std::min(refs.size(), m_hint + 5); ++k)
                if (refs[k].counter == id.counter) {
                    at = k;
                    break;
                }
        // `upper_bound` finds the first ref starting above the counter, and the one before it is
        // the candidate; this requires the refs to be sorted by counter. With refs at 10 (width 3)
        // and 20 (width 5), counter 22 gives ref 20 at offset 2. Counter 14 gives ref 10 at offset
        // 4, which is not below 3, so it returns null.
        if (at == refs.size()) {
            auto it =
                std::upper_bound(refs.begin(), refs.end(), id.counter,
                                 [](std::uint64_t c, const InsertRef& r) { return c < r.counter; });
            if (it == refs.begin())
                return nullptr;
            at = static_cast<std::size_t>(it - refs.begin()) - 1;
        }
        offset = id.counter - refs[at].counter;
        if (offset >= refs[at].width)
            return nullptr;
        m_hint_actor = id.actor;
        m_hint = at;
        return &refs[at];
    }

    // Marks elements as placed; false when one of them was placed before.
    bool place(std::uint64_t element, std::uint64_t count)
    {
        // Bits set before a repeat stay set, but a false result ends the read. `m_placed` grows
        // only on success.
        for (std::uint64_t e = element; e < element + count; ++e) {
            std::uint64_t& word = m_placed_bits[e / 64];
            std::uint64_t bit = std::uint64_t{1} << (e % 64);
            if (word & bit)
                return false;
            word |= bit;
        }
        m_placed += count;
        return true;
    }

    bool budget(std::uint64_t n)
    {
        // The values of all slots together may not outnumber the log's operations. Subtracting on
        // the right keeps a huge `n` from overflowing, and `m_values` never exceeds the size.
        if (n > m_log.ops().size() - m_values)
            return false;
        m_values += n;
        return true;
    }

    // Reads the values of one slot; `fits` checks that an operation wrote this key or element.
    template <typename Fits> util::Result<void> slot(Slot& out, Fits&& fits)
    {
        auto n = m_col[Entries].next_u();
        if (!m_col[Entries].ok() || !budget(n))
            return bad("values");
        for (std::uint64_t k = 0; k < n; ++k) {
            // EntryOp is a signed step from the previous value, even one in another slot or
            // object: a previous value of 10 with a step of −3 gives 7.
            m_prev_op += m_col[EntryOp].next();
            if (!m_col[EntryOp].ok() || m_prev_op < 0 ||
                static_cast<std::uint64_t>(m_prev_op) >= m_log.ops().size())
                return bad("value operation");
            auto index = static_cast<std::uint32_t>(m_prev_op);
            const Op& op = m_log.ops()[index];
            OpId id = m_op_ids[index];
            // Only puts and making operations hold values.
            if ((op.kind != OpKind::Put && !is_make(op.kind)) || !fits(op, id))
                return bad("value written elsewhere");
            // Values must rise strictly by the log's id order, which also rejects duplicates.
            if (!out.empty() && !m_log.actors().greater(id, out.back().id))
                return bad("value order");
            Entry e{id, index, 0};
            // Only counter values take an Increments entry, so that column has exactly one entry
            // per counter value.
            if (op.kind == OpKind::Put && op.tag == ValueTag::Counter) {
                e.increments = m_col[Increments].next();
                if (!m_col[Increments].ok())
                    return bad("increments");
            }
            out.push_back(e);
        }
        return {};
    }

    util::Result<void> map(OpId obj, MapObject& m)
    {
        auto n = m_col[Count].next_u();
        if (!m_col[Count].ok())
            return bad("key count");
        const std::string* prev = nullptr;
        for (std::uint64_t k = 0; k < n; ++k) {
            auto key = m_col[Key].next_u();
            if (!m_col[Key].ok() || key >= m_keys.size())
                return bad("key");
            std::uint32_t key_id = m_keys[key];
            const std::string& name = m_log.key(key_id);
            // Names must rise strictly, which rejects duplicates and lets `emplace_hint` append at
            // the end.
            if (prev && !(*prev < name))
                return bad("key order");
            Slot s;
            // A map value must be a non-sequence operation on this object and this key.
            auto r = slot(s, [&](const Op& op, OpId) {
                return !op.seq && op.obj() == obj && op.key() == key_id;
            });
            if (!r)
                return r;
            // Unlike a list element, a map key with no values has no meaning here.
            if (s.empty())
                return bad("key without a value");
            auto it = m.keys.emplace_hint(m.keys.end(), name, std::move(s));
            prev = &it->first;
        }
        return {};
    }

    // Reads one run and calls f(first id, inserting operation, offset, count) for each piece
    // that one operation inserted, after checking it belongs to `obj`.
    template <typename F> util::Result<void> run(OpId obj, bool text, F&& f)
    {
        // RunCounter is an unsigned step from the end of the previous run: an end of 10 and a step
        // of 5 start the run at 15. A length of 3 then leaves the end at 18.
        auto saved_actor = m_col[RunActor].next_u();
        m_prev_end += m_col[RunCounter].next_u();
        auto len = m_col[RunLen].next_u();
        if (!m_col[RunActor].ok() || !m_col[RunCounter].ok() || !m_col[RunLen].ok() ||
            saved_actor >= m_actors.size())
            return bad("run");
        std::uint32_t actor = m_actors[saved_actor];
        bool deleted = text && (len & 1) != 0;
        std::uint64_t count = text ? len >> 1 : len;
        // Refusing a count above the element total bounds the loop below.
        if (count == 0 || count > m_elements)
            return bad("run length");
        std::uint64_t counter = m_prev_end;
        m_prev_end += count;
        std::uint64_t left = count;
        // A run may span several inserting operations of one actor. With an operation at 20 of
        // width 5, a run of 6 from 22 splits into 22..24 and then 25 onward in the next operation.
        while (left > 0) {
            std::uint64_t offset = 0;
            const InsertRef* ref = insert_of(OpId{counter, actor}, offset);
            if (!ref)
                return bad("unknown element");
            const Op& op = m_log.ops()[ref->op];
            // The element must have been inserted into this object by an operation of the matching
            // kind.
            if (op.obj() != obj || (op.kind == OpKind::TextInsert) != text)
                return bad("element of another object");
            std::uint64_t piece = std::min<std::uint64_t>(left, ref->width - offset);
            if (!place(ref->element + offset, piece))
                return bad("element twice");
            f(OpId{counter, actor}, op, offset, piece, deleted);
            counter += piece;
            left -= piece;
        }
        return {};
    }

    util::Result<void> text(OpId obj, TextObject& t)
    {
        auto n = m_col[Count].next_u();
        if (!m_col[Count].ok())
            return bad("run count");
        for (std::uint64_t k = 0; k < n; ++k) {
            // `m_chars` is reused across runs to keep its buffer.
            m_chars.clear();
            OpId first{};
            bool run_deleted = false;
            auto r =
                run(obj, true,
                    [&](OpId id, const Op& op, std::uint64_t offset, std::uint64_t count,
                        bool deleted) {
                        if (m_chars.empty())
                            first = id;
                        // The deleted flag belongs to the whole run, so every piece of a run
                        // carries the same value.
                        run_deleted = deleted;
                        std::string_view bytes = m_log.op_text(op);
                        // When the byte length equals the character count, each character is one
                        // byte and can be indexed directly. Otherwise the text is decoded to code
                        // points and sliced by offset.
                        if (bytes.size() == op.len) {
                            for (std::uint64_t c = offset; c < offset + count; ++c)
                                m_chars.push_back(static_cast<unsigned char>(bytes[c]));
                        } else {
                            // The log checked the text when it was decoded.
                            auto decoded = decode_utf8(bytes);
                            m_chars.append(decoded->begin() + static_cast<std::ptrdiff_t>(offset),
                                           decoded->begin() +
                                               static_cast<std::ptrdiff_t>(offset + count));
                        }
                    });
            if (!r)
                return r;
            t.append_loaded(first, m_chars.begin(), m_chars.end(), run_deleted);
        }
        return {};
    }

    util::Result<void> list(OpId obj, ListObject& l)
    {
        auto n = m_col[Count].next_u();
        if (!m_col[Count].ok())
            return bad("run count");
        // All elements of the list come first, and their values are read afterwards, in the same
        // order.
        std::vector<OpId> elements;
        for (std::uint64_t k = 0; k < n; ++k) {
            auto r =
                run(obj, false, [&](OpId id, const Op&, std::uint64_t, std::uint64_t count, bool) {
                    for (std::uint64_t e = 0; e < count; ++e)
                        elements.push_back(OpId{id.counter + e, id.actor});
                });
            if (!r)
                return r;
        }
        for (OpId elem : elements) {
            Slot s;
            auto r = slot(s, [&](const Op& op, OpId id) {
                // For an inserting operation, its own id is the element; any other operation names
                // the element in `elem`.
                return op.seq && op.obj() == obj && (op.insert ? id == elem : op.elem() == elem);
            });
            if (!r)
                return r;
            // An element with no remaining values is a tombstone.
            bool deleted = s.empty();
            l.append_loaded(elem, &s, &s + 1, deleted);
        }
        return {};
    }

    ByteReader m_in;
    const ChangeLog& m_log;
    std::span<const OpId> m_op_ids;
    std::span<const std::uint32_t> m_actors;
    std::span<const std::uint32_t> m_keys;
    std::array<ColumnReader, ColCount> m_col;
    const LoadedOps& m_loaded;
    // UINT32_MAX means there is no hint yet.
    std::uint32_t m_hint_actor = UINT32_MAX;
    std::size_t m_hint = 0;
    std::vector<std::uint64_t> m_placed_bits;
    std::uint64_t m_elements;
    std::uint64_t m_placed = 0;
    std::uint64_t m_values = 0;
    // This is signed so that a step below zero can be detected.
    std::int64_t m_prev_op = 0;
    std::uint64_t m_prev_end = 0;
    std::u32string m_chars;
};

} // namespace

util::Result<void> decode_legacy_state(std::span<const std::uint8_t> bytes, const ChangeLog& log,
                                       const LoadedOps& ops, std::span<const std::uint32_t> actors,
                                       std::span<const std::uint32_t> keys, ObjectStore& store)
{
    return StateReader(bytes, log, ops, actors, keys).read(store);
}

} // namespace crdt
