#pragma once
// The materialised state inside a saved document: the content of every object, with its values
// and characters, so that a load makes a readable, writable document without reading the history.
//
// Objects come first, ascending by their number in the store (a holder before what it holds),
// each with its id, type and holder. Then each object's content in that order: a map lists its
// keys ascending, each with its values; a list or text lists its elements in document order,
// tombstones included, as runs of consecutive ids of one actor (a text with a deleted flag per
// run), a list with the values of each element (none left: deleted). A value is the index and id
// of the operation that wrote it and what it wrote: a scalar, or the type of the object it made.
// The characters of every text, tombstones included, follow as one UTF-8 string; the history
// does not repeat them.

#include "platform/crdt/bytes.h"
#include "platform/crdt/change_log.h"
#include "platform/crdt/loaded_values.h"
#include "platform/crdt/object_store.h"
#include "platform/util/result.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace crdt {

// How a saved file numbers the log's actors and keys. Keys are numbered on first use, so a file
// holds only the keys it needs.
class SavedNumbers {
  public:
    std::vector<std::uint32_t> actor; // the saved number of each of the log's actors

    std::uint64_t key(std::uint32_t log_key)
    {
        if (log_key >= m_number.size())
            m_number.resize(log_key + 1, -1);
        if (m_number[log_key] < 0) {
            m_number[log_key] = static_cast<std::int64_t>(m_keys.size());
            m_keys.push_back(log_key);
        }
        return static_cast<std::uint64_t>(m_number[log_key]);
    }
    // The log's key of each saved number.
    const std::vector<std::uint32_t>& keys() const { return m_keys; }

  private:
    std::vector<std::int64_t> m_number;
    std::vector<std::uint32_t> m_keys;
};

// Appends the state of `store` (which holds exactly the committed changes of `log`) to `body`.
void encode_state(const ChangeLog& log, const ObjectStore& store, SavedNumbers& numbers,
                  ByteWriter& body);

// What the rest of the saved document says the state must stay within.
struct StateBounds {
    std::uint64_t ops = 0;                         // operations in the history
    std::span<const std::uint64_t> actor_max_op;   // by the log's actor number
};

// Rebuilds the objects of `store` (holding only the root map) from a state section; the values
// go to `values` (their strings to the log's arena). `actors` and `keys` give the log's number
// of each saved actor and key. Checks the structure: ids within the bounds and never used twice,
// keys ascending, values of a register in op-id order, and so on. Whether the history made this
// state is checked when the history is read.
util::Result<void> decode_state(std::span<const std::uint8_t> bytes, ChangeLog& log,
                                std::span<const std::uint32_t> actors,
                                std::span<const std::uint32_t> keys, const StateBounds& bounds,
                                ObjectStore& store, LoadedValues& values);

// What a saved state holds, for checking it against the history it came with: every object,
// and every list element and text run, with where its characters lie in the state's bytes.
struct SavedState {
    struct Made {
        OpId id;
        ObjType type = ObjType::Map;
        OpId holder;
        bool operator==(const Made&) const = default;
    };
    // Consecutive elements of one list or text; a list's one at a time.
    struct Piece {
        OpId id;
        std::uint32_t len = 0;
        bool text = false;
        OpId obj;
        const char* utf8 = nullptr; // texts: their characters, inside the state's bytes
    };
    std::vector<Made> objects; // the root left out
    std::vector<Piece> pieces;
};

// Called with each value of a state: the index and id of the operation that wrote it, the
// object it sits in, and what it wrote (`key()` or `elem()` where).
using ValueCheck = std::function<util::Result<void>(std::uint32_t index, OpId id, OpId obj,
                                                    const Op& value)>;

// Reads a state section that `decode_state` accepted before: its objects and elements into
// `out`, its values to `check` (either may be null). Value strings go to the log's arena.
util::Result<void> scan_state(std::span<const std::uint8_t> bytes, ChangeLog& log,
                              std::span<const std::uint32_t> actors,
                              std::span<const std::uint32_t> keys, const StateBounds& bounds,
                              SavedState* out, const ValueCheck* check);

} // namespace crdt
