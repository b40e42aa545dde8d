#include "platform/crdt/saved_history.h"

#include "platform/crdt/change_log.h"
#include "platform/crdt/history_check.h"
#include "platform/crdt/history_columns.h"
#include "platform/crdt/state_format.h"

#include <algorithm>
#include <tuple>

namespace crdt {

namespace {

util::Result<void> bad(std::string_view what)
{
    return util::fail("saved document has an inconsistent history: {}", what);
}

bool id_less(OpId a, OpId b)
{
    return std::tie(a.actor, a.counter) < std::tie(b.actor, b.counter);
}

// Every element of the saved state's lists and texts by id, with the characters of the texts:
// where the history's insertions find their text, and how they are matched with the state.
class ElementIndex final : public TextSource {
  public:
    explicit ElementIndex(SavedState& state) : m_state(state)
    {
        auto by_id = [](const SavedState::Piece& a, const SavedState::Piece& b) {
            return id_less(a.id, b.id);
        };
        // Pieces come object by object, each object's mostly in id order already (one replica's
        // typing, a list appended to): merge the ascending runs rather than sort from scratch.
        auto& pieces = m_state.pieces;
        std::vector<std::size_t> runs{0};
        for (std::size_t k = 1; k < pieces.size(); ++k)
            if (by_id(pieces[k], pieces[k - 1]))
                runs.push_back(k);
        runs.push_back(pieces.size());
        if (runs.size() > 64) {
            std::sort(pieces.begin(), pieces.end(), by_id);
        } else {
            while (runs.size() > 2) {
                std::vector<std::size_t> merged{0};
                for (std::size_t r = 2; r < runs.size(); r += 2) {
                    std::inplace_merge(pieces.begin() + static_cast<std::ptrdiff_t>(runs[r - 2]),
                                       pieces.begin() + static_cast<std::ptrdiff_t>(runs[r - 1]),
                                       pieces.begin() + static_cast<std::ptrdiff_t>(runs[r]), by_id);
                    merged.push_back(runs[r]);
                }
                if (runs.size() % 2 == 0)
                    merged.push_back(runs.back());
                runs = std::move(merged);
            }
        }
        for (const auto& p : pieces)
            m_total += p.len;
    }

    bool take(OpId obj, OpId first, std::uint32_t width, std::string& out) override
    {
        return cover(obj, first, width, true, &out);
    }
    // Whether the state holds the `width` list elements from `first` in list `obj`.
    bool covers_list(OpId obj, OpId first, std::uint32_t width)
    {
        return cover(obj, first, width, false, nullptr);
    }
    // Every element was named by one insertion (the state's runs are distinct).
    bool all_covered() const { return m_covered == m_total; }

  private:
    using Piece = SavedState::Piece;

    const Piece* piece_of(OpId id)
    {
        const auto& pieces = m_state.pieces;
        auto holds = [&](std::size_t k) {
            const Piece& p = pieces[k];
            return p.id.actor == id.actor && p.id.counter <= id.counter &&
                   id.counter - p.id.counter < p.len;
        };
        // Insertions come in log order: typing continues the piece just used, and a list element
        // or a new text follows a few pieces on.
        for (std::size_t k = m_hint; k < std::min(pieces.size(), m_hint + 4); ++k)
            if (holds(k))
                return &pieces[m_hint = k];
        auto it = std::upper_bound(pieces.begin(), pieces.end(), id,
                                   [](OpId v, const Piece& p) { return id_less(v, p.id); });
        if (it == pieces.begin())
            return nullptr;
        auto k = static_cast<std::size_t>(it - pieces.begin()) - 1;
        if (!holds(k))
            return nullptr;
        return &pieces[m_hint = k];
    }

    bool cover(OpId obj, OpId first, std::uint32_t width, bool text, std::string* out)
    {
        std::uint64_t c = first.counter;
        const std::uint64_t end = c + width;
        while (c < end) {
            const Piece* p = piece_of(OpId{c, first.actor});
            if (!p || p->obj != obj || p->text != text)
                return false;
            std::uint64_t from = c - p->id.counter;
            std::uint64_t n = std::min<std::uint64_t>(p->len - from, end - c);
            if (out) {
                // The state's text was checked as UTF-8 when it was loaded.
                const char* s = p->utf8;
                for (std::uint64_t k = 0; k < from; ++k)
                    s += utf8_sequence_length(static_cast<unsigned char>(*s));
                const char* e = s;
                for (std::uint64_t k = 0; k < n; ++k)
                    e += utf8_sequence_length(static_cast<unsigned char>(*e));
                out->append(s, e);
            }
            c += n;
        }
        m_covered += width;
        return true;
    }

    SavedState& m_state;
    std::size_t m_hint = 0;
    std::uint64_t m_total = 0;
    std::uint64_t m_covered = 0;
};

bool same_value(const Op& saved, const ChangeLog& saved_log, const Op& op, const ChangeLog& log)
{
    if (saved.kind != op.kind)
        return false;
    if (op.kind != OpKind::Put)
        return true;
    if (saved.tag != op.tag)
        return false;
    if (op.tag == ValueTag::String)
        return saved_log.stored(saved.bits, saved.len) == log.stored(op.bits, op.len);
    return op.tag == ValueTag::None || saved.bits == op.bits;
}

// Each value of the saved state was written by the operation it names, with that id and value,
// at that key or element.
ValueCheck written_by_history(const ChangeLog& state_log, const ChangeLog& log,
                              const LoadedOps& loaded)
{
    return [&](std::uint32_t index, OpId id, OpId obj, const Op& saved) -> util::Result<void> {
        if (index >= log.ops().size())
            return bad("a value of the state");
        const Op op = log.ops()[index];
        bool fits = op.seq == saved.seq && op.obj() == obj &&
                    (!op.seq          ? op.key() == saved.key()
                     : op.insert      ? id == saved.elem()
                                      : op.elem() == saved.elem());
        if (loaded.ids[index] != id || (op.kind != OpKind::Put && !is_make(op.kind)) || !fits ||
            !same_value(saved, state_log, op, log))
            return bad("a value of the state");
        return {};
    };
}

// The objects of the saved state are those the history creates, with the same holders, and each
// element was inserted by one operation, into that object.
util::Result<void> check_elements(SavedState& state, ElementIndex& elements, const ChangeLog& log,
                                  const LoadedOps& loaded)
{
    std::vector<SavedState::Made> made;
    made.reserve(loaded.makes.size());
    for (auto m : loaded.makes) {
        const Op op = log.ops()[m];
        made.push_back(SavedState::Made{loaded.ids[m], *made_type(op.kind), op.obj()});
    }
    auto by_id = [](const SavedState::Made& a, const SavedState::Made& b) {
        return id_less(a.id, b.id);
    };
    std::sort(state.objects.begin(), state.objects.end(), by_id);
    std::sort(made.begin(), made.end(), by_id);
    if (state.objects != made)
        return bad("the objects of the state");
    for (const auto& refs : loaded.inserts)
        for (const InsertRef& ref : refs) {
            const Op op = log.ops()[ref.op];
            if (op.kind != OpKind::TextInsert &&
                !elements.covers_list(op.obj(), loaded.ids[ref.op], ref.width))
                return bad("a list element of the state");
        }
    if (!elements.all_covered())
        return bad("an element no operation inserted");
    return {};
}

} // namespace

util::Result<ChangeLog> read_saved_history(const ChangeLog& like, const SavedHistory& saved)
{
    // The saved state once more: its texts give the inserted characters, and all of it is
    // checked against the history (its values in a second pass, once the history is decoded).
    ChangeLog state_log = like.empty_like();
    SavedState state;
    StateBounds bounds{saved.ops, saved.actor_max_op};
    auto state_bytes = std::span(saved.body).subspan(saved.state_offset, saved.state_size);
    if (auto r = scan_state(state_bytes, state_log, saved.actors, saved.keys, bounds, &state,
                            nullptr);
        !r)
        return std::unexpected(r.error());
    ElementIndex elements(state);

    ChangeLog log = like.empty_like();
    LoadedOps loaded;
    const std::uint64_t max_items = max_items_for(saved.body.size());
    for (const auto& s : saved.segments) {
        ByteReader in(std::span(saved.body).subspan(s.offset, s.size));
        auto before = log.ops().size();
        if (auto r = decode_segment(in, s.changes, log, saved.actors, saved.keys, loaded,
                                    &elements, max_items);
            !r)
            return std::unexpected(r.error());
        if (!in.at_end() || log.ops().size() - before != s.ops)
            return std::unexpected(bad("segment size").error());
    }
    if (log.size() != saved.changes || log.ops().size() != saved.ops)
        return std::unexpected(bad("size").error());
    for (std::uint32_t a = 0; a < saved.last_seq.size(); ++a)
        if (log.last_seq(a) != saved.last_seq[a] || log.actor_max_op(a) != saved.actor_max_op[a])
            return std::unexpected(bad("sequence numbers or op counters").error());
    std::vector<std::uint32_t> heads = log.head_indices();
    std::sort(heads.begin(), heads.end());
    if (heads.size() != saved.heads.size())
        return std::unexpected(bad("heads").error());
    for (std::size_t k = 0; k < heads.size(); ++k)
        if (heads[k] != saved.heads[k].index || log.max_op_of(heads[k]) != saved.heads[k].max_op)
            return std::unexpected(bad("heads").error());
    if (auto r = check_history(log, loaded); !r)
        return std::unexpected(r.error());
    if (auto r = check_elements(state, elements, log, loaded); !r)
        return std::unexpected(r.error());
    ValueCheck check = written_by_history(state_log, log, loaded);
    if (auto r = scan_state(state_bytes, state_log, saved.actors, saved.keys, bounds, nullptr,
                            &check);
        !r)
        return std::unexpected(r.error());
    return log;
}

} // namespace crdt
