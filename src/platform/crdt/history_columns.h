#pragma once
// A run of changes as a saved document stores it: one run-length coded column per field of the
// changes and their operations (columns.h), then the bytes of messages, strings and doubles.
// Ids are stored relative to their neighbours: the object counter as a delta from the previous
// operation's, the element counter from the previous element reference (typing gives +1 runs,
// backspacing -1 runs), predecessors from the operation's own counter, dependencies as distances
// back in the change list. Sequence numbers and op counters follow from the order.
//
// A segment stands alone: its deltas start afresh, so segments of a file can be copied between
// files that number actors and keys alike.

#include "platform/crdt/change_log.h"
#include "platform/crdt/loaded_ops.h"
#include "platform/crdt/state_format.h"
#include "platform/util/result.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

namespace crdt {

// Where inserted text comes from when the segment does not hold it: the saved state.
class TextSource {
  public:
    virtual ~TextSource() = default;
    // Appends the UTF-8 of the `width` elements from `first` of text `obj`; false when the state
    // does not hold all of them there.
    virtual bool take(OpId obj, OpId first, std::uint32_t width, std::string& out) = 0;
};

// Codes changes [first, last) of `log`; inserted text is left out when `with_text` is false.
Bytes encode_segment(ChangeLog& log, std::size_t first, std::size_t last, SavedNumbers& numbers,
                     bool with_text);

// How many changes or operations a body of `body_size` bytes may stand for: runs let a few bytes
// stand for many items, and the bound keeps hostile counts from exhausting memory while leaving
// room for any document a replica can produce.
inline std::uint64_t max_items_for(std::size_t body_size)
{
    return std::max<std::uint64_t>(std::uint64_t{1} << 20, std::uint64_t{body_size} * 64);
}

// Appends `changes` changes read from `in` to `log`, noting their operations in `loaded`;
// `text` gives inserted text when the segment leaves it out (null: the segment holds it).
// `actors` and `keys` give the log's number of each saved actor and key; `max_items` bounds the
// operations.
util::Result<void> decode_segment(ByteReader& in, std::uint64_t changes, ChangeLog& log,
                                  std::span<const std::uint32_t> actors,
                                  std::span<const std::uint32_t> keys, LoadedOps& loaded,
                                  TextSource* text, std::uint64_t max_items);

} // namespace crdt
