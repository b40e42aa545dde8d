#include "platform/crdt/history_check.h"

#include <algorithm>
#include <optional>

namespace crdt {

namespace {


class HistoryChecker {
  public:
    HistoryChecker(const ChangeLog& log, const LoadedOps& ops) : m_log(log), m_ops(ops)
    {
        // An actor's operations come in ascending counters in log order, so each list is sorted.
        for (std::uint32_t index : ops.makes) {
            OpId id = ops.ids[index];
            if (m_makes.size() <= id.actor)
                m_makes.resize(id.actor + 1);
            m_makes[id.actor].push_back(Made{id.counter, index});
        }
        // Where an actor's counters are dense (always, for one replica's typing), a table from
        // counter to inserting operation replaces the search; sparse ones keep the search.
        m_by_counter.resize(ops.inserts.size());
        for (std::size_t a = 0; a < ops.inserts.size(); ++a) {
            const auto& refs = ops.inserts[a];
            if (refs.empty())
                continue;
            std::uint64_t first = refs.front().counter;
            std::uint64_t span = refs.back().counter + refs.back().width - first;
            if (span > 2 * ops.elements + 1024)
                continue;
            auto& table = m_by_counter[a];
            table.assign(span, no_ref);
            for (std::size_t k = 0; k < refs.size(); ++k)
                std::fill_n(table.begin() + static_cast<std::ptrdiff_t>(refs[k].counter - first),
                            refs[k].width, static_cast<std::uint32_t>(k));
        }
    }

    util::Result<void> run()
    {
        const auto& all = m_log.ops();
        for (std::uint32_t i = 0; i < all.size(); ++i)
            if (auto r = check(all[i], i); !r)
                return r;
        return {};
    }

  private:
    struct Made {
        std::uint64_t counter;
        std::uint32_t op;
    };

    static util::Result<void> bad(std::string_view what)
    {
        return util::fail("saved document has an inconsistent history: {}", what);
    }

    // The type of object `obj` when operation `before` applies: made by an earlier operation.
    std::optional<ObjType> object(OpId obj, std::uint32_t before)
    {
        if (obj.counter == 0)
            return ObjType::Map;
        if (m_have_cached && obj == m_cached_obj)
            return m_cached_type;
        if (obj.actor >= m_makes.size())
            return std::nullopt;
        const auto& made = m_makes[obj.actor];
        auto it = std::lower_bound(made.begin(), made.end(), obj.counter,
                                   [](const Made& m, std::uint64_t c) { return m.counter < c; });
        if (it == made.end() || it->counter != obj.counter || it->op >= before)
            return std::nullopt;
        // Once made, an object stays for every later operation.
        m_have_cached = true;
        m_cached_obj = obj;
        m_cached_type = *made_type(m_log.ops()[it->op].kind);
        return m_cached_type;
    }

    // How many consecutive elements from `elem` an operation before `before` inserted into `obj`;
    // 0 when `elem` is not such an element. Typing and backspacing name elements of the
    // insertions next to the last one found, so those are tried before searching.
    std::uint64_t elements(OpId elem, OpId obj, std::uint32_t before)
    {
        if (elem.actor >= m_ops.inserts.size())
            return 0;
        const auto& refs = m_ops.inserts[elem.actor];
        auto covers = [&](std::size_t k) {
            return k < refs.size() && refs[k].counter <= elem.counter &&
                   elem.counter - refs[k].counter < refs[k].width;
        };
        std::size_t at = refs.size();
        if (elem.actor == m_hint_actor)
            for (std::size_t k = m_hint > 2 ? m_hint - 2 : 0; k < m_hint + 3; ++k)
                if (covers(k)) {
                    at = k;
                    break;
                }
        if (at == refs.size() && !m_by_counter[elem.actor].empty()) {
            const auto& table = m_by_counter[elem.actor];
            std::uint64_t offset = elem.counter - refs.front().counter;
            if (elem.counter < refs.front().counter || offset >= table.size() ||
                table[offset] == no_ref)
                return 0;
            at = table[offset];
        } else if (at == refs.size()) {
            auto it =
                std::upper_bound(refs.begin(), refs.end(), elem.counter,
                                 [](std::uint64_t c, const InsertRef& r) { return c < r.counter; });
            if (it == refs.begin())
                return 0;
            at = static_cast<std::size_t>(it - refs.begin()) - 1;
            if (!covers(at))
                return 0;
        }
        const InsertRef& ref = refs[at];
        if (ref.op >= before || m_log.ops()[ref.op].obj() != obj)
            return 0;
        m_hint_actor = elem.actor;
        m_hint = at;
        return ref.width - (elem.counter - ref.counter);
    }

    util::Result<void> check(const Op& op, std::uint32_t index)
    {
        auto type = object(op.obj(), index);
        if (!type)
            return bad("operation on an unknown object");
        if (*type == ObjType::Map)
            return op.seq ? bad("sequence operation on a map") : util::Result<void>{};
        if (!op.seq)
            return bad("map operation on a list or text");
        bool text_op = op.kind == OpKind::TextInsert || op.kind == OpKind::TextDelete;
        if (text_op != (*type == ObjType::Text))
            return bad("operation does not fit its object");
        // The inserting operations found below passed these checks, so their elements belong to
        // an object of this type.
        if (op.kind == OpKind::TextDelete) {
            std::uint64_t c = op.elem().counter;
            std::uint64_t end = c + op.len;
            while (c < end) {
                auto n = elements(OpId{c, op.elem().actor}, op.obj(), index);
                if (n == 0)
                    return bad("deletion of an unknown text element");
                c += n;
            }
            return {};
        }
        if (op.elem().counter == 0)
            return op.insert ? util::Result<void>{} : bad("operation addresses the head of a list");
        if (elements(op.elem(), op.obj(), index) == 0)
            return bad("operation refers to an unknown element");
        return {};
    }

    const ChangeLog& m_log;
    const LoadedOps& m_ops;
    static constexpr std::uint32_t no_ref = UINT32_MAX;
    std::vector<std::vector<Made>> m_makes;               // by actor, ascending by counter
    std::vector<std::vector<std::uint32_t>> m_by_counter; // by actor: counter - first -> insert
    bool m_have_cached = false;
    OpId m_cached_obj{};
    ObjType m_cached_type = ObjType::Map;
    std::uint32_t m_hint_actor = UINT32_MAX;
    std::size_t m_hint = 0;
};

} // namespace

util::Result<void> check_history(const ChangeLog& log, const LoadedOps& ops)
{
    return HistoryChecker(log, ops).run();
}

} // namespace crdt
