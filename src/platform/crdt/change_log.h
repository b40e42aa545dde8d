#pragma once
// Every change a document holds, with its operations, hash and place in the causal graph.
//
// Storage is flat so that long histories stay small: change records and operations, packed once
// settled (history_packing.h), predecessor ids, and one byte arena for strings. A change's
// canonical bytes are produced on demand; its hash is the SHA-256 of those bytes. Changes are
// stored in a causal order (every change after its dependencies), which is the order of `save` and
// of `changes_since`.

#include "platform/crdt/actor_table.h"
#include "platform/crdt/block_vector.h"
#include "platform/crdt/bytes.h"
#include "platform/crdt/change_meta.h"
#include "platform/crdt/hash_index.h"
#include "platform/crdt/history_packing.h"
#include "platform/crdt/loaded_values.h"
#include "platform/crdt/op.h"
#include "platform/crdt/saved_history.h"
#include "platform/crdt/value.h"
#include "platform/util/result.h"
#include "platform/util/sha256.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace crdt {

using ChangeHash = util::Sha256;

inline constexpr std::uint64_t max_seq = UINT32_MAX;

// What a change's bytes say about where it belongs, read without decoding its operations.
struct ChangeHeader {
    ActorId actor{};
    std::uint64_t seq = 0;
    std::vector<ChangeHash> deps;
};

struct ChangeHashHasher {
    std::size_t operator()(const ChangeHash& h) const
    {
        std::size_t v;
        std::memcpy(&v, h.data(), sizeof v);
        return v;
    }
};

// The first byte of a change's canonical bytes.
inline constexpr std::uint8_t change_format = 1;

class ChangeLog {
  public:
    ChangeLog() = default;
    ChangeLog(ChangeLog&&) noexcept = default;
    ChangeLog& operator=(ChangeLog&&) noexcept = default;
    ChangeLog(const ChangeLog&) = default;
    ChangeLog& operator=(const ChangeLog&) = default;
    ~ChangeLog();

    ActorTable& actors() { return m_actors; }
    const ActorTable& actors() const { return m_actors; }

    // Strings and keys.
    std::uint64_t store(std::string_view bytes);
    std::string_view stored(std::uint64_t offset, std::size_t len) const
    {
        return std::string_view(m_arena).substr(offset, len);
    }
    std::uint32_t intern_key(std::string_view key);
    const std::string& key(std::uint32_t id) const { return m_keys[id]; }
    std::optional<std::uint32_t> find_key(std::string_view key) const
    {
        auto it = m_key_index.find(std::string(key));
        return it == m_key_index.end() ? std::nullopt : std::optional<std::uint32_t>(it->second);
    }

    // Operation values.
    Scalar scalar(const Op& op) const;
    void set_scalar(Op& op, const Scalar& value);
    // TextInsert: the inserted UTF-8 text.
    std::string_view op_text(const Op& op) const;
    std::span<const OpId> pred(const Op& op) const
    {
        return {m_preds.data() + op.pred_begin, op.pred_count};
    }
    void set_pred(Op& op, std::span<const OpId> pred);

    // Operation `i`, also one whose value a loaded state holds while the history is unread.
    Op op(std::uint32_t i) const
    {
        if (i >= m_ops.base()) [[likely]]
            return m_ops[i];
        return loaded_op(i);
    }

    // Operations: committed ones first, then those of the open transaction or staged change.
    // While the history is unread, only those after the saved ones.
    OpStore& ops() { return m_ops; }
    const OpStore& ops() const { return m_ops; }
    std::ranges::subrange<OpStore::const_iterator> ops_of(std::size_t change) const
    {
        auto begin = m_ops.begin() + m_changes[change].ops_begin;
        return {begin, begin + ops_count(change)};
    }
    std::uint32_t ops_count(std::size_t change) const
    {
        std::size_t end =
            change + 1 < m_changes.size() ? m_changes[change + 1].ops_begin : m_committed_ops;
        return static_cast<std::uint32_t>(end - m_changes[change].ops_begin);
    }
    // Packs the settled history; `seal` does it as it goes, a load once it has checked what it
    // read.
    void pack();

    // The id of every operation, in order (committed ones).
    std::vector<OpId> op_ids() const;

    // A history left unread by a load (saved_history.h). `start_from_saved` turns an empty log
    // into one holding the saved changes in name: their number, heads, sequence numbers and op
    // counters; `values` are the operations the loaded state reads. `read_history` decodes them
    // (once; an error stays), after which the log is whole. Everything that reaches a change or
    // operation before the base must read the history first.
    void start_from_saved(SavedHistory saved, LoadedValues values);
    const SavedHistory* saved_history() const { return m_saved ? &*m_saved : nullptr; }
    std::size_t history_base() const { return m_changes.base(); }
    util::Result<void> read_history();
    // A log with the actors and keys of this one and nothing else.
    ChangeLog empty_like() const;
    // Appends the changes of `unread` after its base, and its open transaction, to this log,
    // which holds exactly the changes before that base.
    void append_tail_of(const ChangeLog& unread);

    // Changes.
    std::size_t size() const { return m_changes.size(); }
    // The greatest op counter of change `i`; for an unread history, of a head.
    std::uint64_t max_op_of(std::uint32_t i) const;
    ChangeMeta meta(std::size_t i) const { return m_changes[i]; }
    std::span<const std::uint32_t> deps_of(std::size_t i) const
    {
        std::size_t begin = m_changes[i].deps_begin;
        std::size_t end = i + 1 < m_changes.size() ? m_changes[i + 1].deps_begin : m_deps.size();
        return {m_deps.data() + begin, end - begin};
    }
    std::string_view message(std::size_t i) const;
    const ChangeHash& hash(std::size_t i);
    std::optional<std::uint32_t> find(const ChangeHash& hash);
    // Like `find`, but without reading a history a load left unread: a change only it may hold
    // is not found.
    std::optional<std::uint32_t> find_read(const ChangeHash& hash);
    std::uint64_t max_op() const { return m_max_op; }
    std::uint64_t last_seq(std::uint32_t actor) const
    {
        return actor < m_last_seq.size() ? m_last_seq[actor] : 0;
    }
    std::uint64_t actor_max_op(std::uint32_t actor) const
    {
        return actor < m_actor_max_op.size() ? m_actor_max_op[actor] : 0;
    }
    // Hashes of the changes no other change depends on, ascending.
    std::vector<ChangeHash> heads();
    // The heads' hashes as a saved document gives them, so that a document just loaded can
    // commit, answer for its heads and take changes made on top of them without hashing its whole
    // history first. Once the history is hashed, its own hashes stand.
    void set_head_hashes(std::span<const std::pair<std::uint32_t, ChangeHash>> heads);
    // Whether the log may hold a change of this actor and sequence number (one it holds, or one
    // that would conflict with it); when not, the change is new without looking up its hash.
    bool may_hold(const ActorId& actor, std::uint64_t seq) const;
    const std::vector<std::uint32_t>& head_indices() const { return m_heads; }

    // Seals the operations from `meta.ops_begin` to the end of the operation vector into a
    // change depending on `deps`; fills in actor-dependent fields of `meta` the caller left
    // out (max_op). Returns its index.
    std::uint32_t seal(ChangeMeta meta, std::span<const std::uint32_t> deps,
                       std::string_view message);
    // Appends a change whose hash is not computed yet (load). Causal order is the caller's duty.
    std::uint32_t seal_unhashed(ChangeMeta meta, std::span<const std::uint32_t> deps,
                                std::string_view message);
    // Appends a decoded change whose `max_op` the caller has set (load).
    std::uint32_t seal_loaded(const ChangeMeta& meta, std::span<const std::uint32_t> deps,
                              std::string_view message);
    // Sizes the dependency vector for `changes` more changes (the others grow by blocks).
    void reserve(std::size_t changes) { m_deps.reserve(m_deps.size() + changes); }
    // Removes the operations and predecessors from `ops_size` on (an abandoned transaction).
    void truncate_ops(std::size_t ops_size);
    // Removes the changes from `count` on, with their operations (a change that failed to apply).
    void truncate_changes(std::size_t count);

    // The canonical bytes of a change.
    Bytes encode(std::size_t i);
    static util::Result<ChangeHeader> read_header(std::span<const std::uint8_t> body);
    // Decodes a change whose dependencies are all present and appends it; checks that the bytes
    // are canonical and that sequence numbers and op counters are consistent.
    util::Result<std::uint32_t> decode_append(std::span<const std::uint8_t> body,
                                              const ChangeHash& hash);

  private:
    Op loaded_op(std::uint32_t i) const;
    // Heads, sequence numbers and op counters as the unread history leaves them.
    void note_saved_summary();
    void encode_into(ByteWriter& w, std::size_t i);
    void compute_hashes();
    // Notes a hash ahead of m_hashes.
    void remember_hash(std::uint32_t index, const ChangeHash& h);
    void note_change(std::uint32_t index);
    void note_change(std::uint32_t index, const ChangeMeta& meta,
                     std::span<const std::uint32_t> deps);

    struct MessageRef {
        std::uint32_t change = 0;
        std::uint32_t len = 0;
        std::uint64_t offset = 0;
    };

    ActorTable m_actors;
    ChangeRecords m_changes;
    std::size_t m_committed_ops = 0;    // operations of sealed changes
    std::vector<MessageRef> m_messages; // ascending by change
    BlockVector<ChangeHash> m_hashes;   // may lag behind m_changes after a load
    HashIndex<BlockVector<ChangeHash>> m_by_hash;
    ByteWriter m_scratch;
    std::vector<std::uint32_t> m_others;
    std::vector<std::uint32_t> m_by_index;
    std::vector<std::uint32_t> m_position;
    std::vector<ChangeHash> m_dep_hashes;
    std::vector<std::uint32_t> m_deps;
    OpStore m_ops;
    std::vector<OpId> m_preds;
    std::string m_arena;
    std::vector<std::string> m_keys;
    std::unordered_map<std::string, std::uint32_t> m_key_index;
    // Hashes known before their turn in m_hashes (given heads, changes sealed since the load).
    std::unordered_map<std::uint32_t, ChangeHash> m_known;
    std::unordered_map<ChangeHash, std::uint32_t, ChangeHashHasher> m_known_index;
    std::vector<std::uint32_t> m_heads;
    std::vector<std::uint64_t> m_last_seq;     // by actor
    std::vector<std::uint64_t> m_actor_max_op; // by actor
    std::uint64_t m_max_op = 0;
    std::optional<SavedHistory> m_saved;        // while the history is unread
    LoadedValues m_loaded_values;                // while the history is unread
    std::optional<util::Error> m_history_error;  // why the saved history could not be read
};

} // namespace crdt
