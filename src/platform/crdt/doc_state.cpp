/*
 * DocState ties together a change log, an object store, a queue of changes that arrived early and
 * an undo list for the open local transaction. Local edits take op ids from next_id, which opens a
 * transaction on first use. commit seals the transaction's ops into a change whose dependencies
 * are the current heads. rollback replays the undo list backwards and truncates the ops. Remote
 * changes enter through receive, which either queues them or appends and applies them, then drains
 * any queued changes that the application unblocked.
 */
#include "platform/crdt/doc_state.h"

#include "platform/util/fatal.h"

namespace crdt {

OpId DocState::next_id(std::uint64_t width)
{
    // The first id of a transaction records where its ops begin in the log and its first counter,
    // one past the log's max op. commit and rollback use both values.
    if (!m_txn_open) {
        m_txn_open = true;
        m_txn_ops_begin = log.ops().size();
        m_txn_start_op = log.max_op() + 1;
        m_next_counter = m_txn_start_op;
    }
    OpId id{m_next_counter, m_actor};
    // An op reserves as many counters as its width. For example, starting at 10 with width 3, the
    // next id is 13.
    m_next_counter += width;
    return id;
}

std::optional<ChangeHash> DocState::commit(std::int64_t time, std::string_view message)
{
    if (!m_txn_open)
        return std::nullopt;
    m_txn_open = false;
    // Once the transaction ends, its undo steps can no longer be used, even when no change is
    // produced.
    undo.clear();
    // A transaction that added no ops produces neither a change nor a hash.
    if (log.ops().size() == m_txn_ops_begin)
        return std::nullopt;
    ChangeMeta meta;
    meta.actor = m_actor;
    // The limit is checked before adding 1, so the 32-bit seq stops with a fatal error instead of
    // wrapping.
    if (log.last_seq(m_actor) >= max_seq)
        util::fatal("crdt: the local actor has used up its sequence numbers");
    meta.seq = static_cast<std::uint32_t>(log.last_seq(m_actor) + 1);
    meta.start_op = m_txn_start_op;
    meta.time = time;
    meta.ops_begin = static_cast<std::uint32_t>(m_txn_ops_begin);
    // Using the current heads as dependencies places the new change after everything this replica
    // has seen.
    std::vector<std::uint32_t> deps = log.head_indices();
    auto index = log.seal(meta, deps, message);
    return log.hash(index);
}

void DocState::rollback()
{
    if (!m_txn_open)
        return;
    m_txn_open = false;
    if (log.ops().size() == m_txn_ops_begin)
        return;
    // Steps are undone newest first, so each slot ends at the value it had before the
    // transaction's first edit of it.
    for (auto it = undo.rbegin(); it != undo.rend(); ++it)
        undo_step(*it);
    undo.clear();
    // The ops are dropped only after the store is restored, and the version bump tells readers the
    // state changed.
    log.truncate_ops(m_txn_ops_begin);
    ++version;
}

void DocState::remember_range(UndoStep::Kind kind, OpId obj, OpId first, std::uint32_t count)
{
    // Text inserted by this transaction disappears with its insertion; deleting it needs no step.
    if (kind == UndoStep::Kind::TextRevive && first.actor == m_actor && first.counter >= m_txn_start_op)
        return;
    if (!undo.empty()) {
        UndoStep& last = undo.back();
        // Adjacent ranges of the same kind, object and actor are merged. For example, a last step
        // covering counters 5–7 (count 3) followed by first 8 with count 2 becomes 5–9.
        if (last.kind == kind && last.obj == obj && last.elem.actor == first.actor) {
            if (last.elem.counter + last.count == first.counter) {
                last.count += count;
                return;
            }
            // Only revivals may run backwards; erasing stays in insertion order.
            if (kind == UndoStep::Kind::TextRevive && first.counter + count == last.elem.counter) {
                last.elem.counter = first.counter;
                last.count += count;
                return;
            }
        }
    }
    UndoStep step;
    step.kind = kind;
    step.obj = obj;
    step.elem = first;
    step.count = count;
    undo.push_back(std::move(step));
}

void DocState::undo_step(const UndoStep& step)
{
    // Removing an object needs no lookup of its contents.
    if (step.kind == UndoStep::Kind::RemoveObject) {
        store.remove(step.obj);
        return;
    }
    Object* o = store.find(step.obj);
    if (!o)
        util::fatal("crdt: rollback lost an object");
    store.touch(step.obj);
    switch (step.kind) {
    case UndoStep::Kind::MapSlot:
        // A key that did not exist before the transaction is erased; otherwise its earlier value
        // is put back.
        if (step.existed)
            o->map()->keys.insert_or_assign(step.key, step.previous);
        else
            o->map()->keys.erase(step.key);
        break;
    case UndoStep::Kind::ListSlot: {
        auto loc = o->list()->find(step.elem);
        if (!loc)
            util::fatal("crdt: rollback lost a list element");
        o->list()->item(*loc) = step.previous;
        o->list()->mark(*loc, 1, step.previous.empty());
        break;
    }
    case UndoStep::Kind::SeqErase: {
        bool erased = o->type == ObjType::Text ? o->text()->erase(step.elem, step.count)
                                               : o->list()->erase(step.elem, step.count);
        if (!erased)
            util::fatal("crdt: rollback lost a sequence element");
        break;
    }
    case UndoStep::Kind::TextRevive: {
        std::uint64_t c = step.elem.counter;
        std::uint64_t end = c + step.count;
        while (c < end) {
            auto loc = o->text()->find(OpId{c, step.elem.actor});
            if (!loc)
                util::fatal("crdt: rollback lost a text element");
            // mark covers up to end - c elements from loc and returns how many it covered. The
            // loop finds the next counter and repeats until the whole range is marked.
            c += o->text()->mark(*loc, static_cast<std::uint32_t>(end - c), false);
        }
        break;
    }
    case UndoStep::Kind::RemoveObject: break;
    }
}

util::Result<void> DocState::apply_change(std::uint32_t index)
{
    const ChangeMeta& m = log.meta(index);
    std::uint64_t counter = m.start_op;
    // Op ids are not stored per op. They are derived from start_op plus the widths of the earlier
    // ops. For example, start 20 with widths 1 and 3 gives ids 20 and 21, and the next counter is
    // 24.
    for (std::uint32_t k = 0, n = log.ops_count(index); k < n; ++k) {
        std::uint32_t op_index = m.ops_begin + k;
        // The first failing op stops the change. Ops before it stay applied in the store, so the
        // caller must rebuild.
        if (auto r = store.apply(log, op_index, OpId{counter, m.actor}); !r)
            return r;
        counter += log.ops()[op_index].width();
    }
    return {};
}

void DocState::rebuild()
{
    // The store is rebuilt from scratch by replaying every change in log order. A change that
    // applied before but fails now is fatal.
    store.clear();
    for (std::uint32_t i = 0; i < log.size(); ++i)
        if (!apply_change(i))
            util::fatal("crdt: stored change no longer applies");
}

util::Result<DocState::Missing> DocState::missing_of(const QueuedChange& q)
{
    auto actor = log.actors().find(q.header.actor);
    // An actor not yet in the log counts as having last seq 0, so its first change must be seq 1.
    std::uint64_t last = actor ? log.last_seq(*actor) : 0;
    // A seq at or below the actor's last is refused outright rather than queued.
    if (q.header.seq <= last)
        return util::fail("change conflicts with another change of the same actor and sequence number");
    // Only the first missing dependency is reported. When it arrives, the change is checked again
    // and may be filed under the next one.
    for (const auto& d : q.header.deps)
        if (!log.find(d))
            return Missing{false, d};
    // A change is ready only when every dependency is present and its seq is exactly last + 1. For
    // example, with last 3 and seq 5 it is not ready and has no dep, so it waits under (actor, 4).
    return Missing{q.header.seq == last + 1, std::nullopt};
}

util::Result<void> DocState::receive(QueuedChange change)
{
    auto missing = missing_of(change);
    if (!missing)
        return std::unexpected(missing.error());
    if (!missing->ready) {
        queue.wait(std::move(change), missing->dep);
        return {};
    }
    // A worklist instead of recursion: one arrival can unblock a long chain, and the stack keeps
    // depth constant.
    std::vector<QueuedChange> ready;
    ready.push_back(std::move(change));
    while (!ready.empty()) {
        QueuedChange q = std::move(ready.back());
        ready.pop_back();
        auto index = log.decode_append(q.body, q.hash);
        if (!index)
            return std::unexpected(index.error());
        if (auto r = apply_change(*index); !r) {
            // The failed change is removed from the log. Because its ops may have partly changed
            // the store, the state is then recomputed from the remaining history.
            log.truncate_changes(*index);
            ++version;
            // Recomputing the state takes the whole history. A saved history that cannot be read
            // leaves the state as the failed change left it; the error says why.
            if (auto read = log.read_history(); !read)
                return util::fail("{}; the state could not be recomputed: {}", r.error().message,
                                  read.error().message);
            rebuild();
            return r;
        }
        ++version;
        // Each waiter is checked again. If it is ready it joins the worklist, if it still misses
        // something it is filed again, and if it is invalid it is dropped and its error is
        // returned.
        for (const auto& h : queue.take_waiters(q.hash, q.header.actor, q.header.seq)) {
            auto m = missing_of(*queue.find(h));
            if (!m) {
                queue.take(h);
                return std::unexpected(m.error());
            }
            if (m->ready)
                ready.push_back(queue.take(h));
            else
                queue.wait_again(h, m->dep);
        }
    }
    return {};
}

} // namespace crdt
