#pragma once
// The history of a saved document that a load left unread. The state alone makes a document
// readable and writable; its history is needed only to hand changes to other replicas, to look up
// a change older than the heads, or to recompute the state. Until then the log knows of it only
// what this records, and a save copies its bytes as they are.

#include "platform/crdt/bytes.h"
#include "platform/util/result.h"
#include "platform/util/sha256.h"

#include <cstdint>
#include <vector>

namespace crdt {

class ChangeLog;

struct SavedHistory {
    // One run of changes, coded on its own (see save_format.h).
    struct Segment {
        std::size_t offset = 0; // in `body`
        std::size_t size = 0;
        std::uint32_t changes = 0;
        std::uint32_t ops = 0;
    };
    struct Head {
        std::uint32_t index = 0;
        util::Sha256 hash{};
        std::uint64_t max_op = 0;
    };

    std::vector<std::uint8_t> body; // the saved document's body, decompressed
    std::vector<Segment> segments;
    std::size_t state_offset = 0;
    std::size_t state_size = 0;
    std::vector<std::uint32_t> actors; // the log's number of each saved actor
    std::vector<std::uint32_t> keys;   // the log's number of each saved key
    std::uint32_t changes = 0;
    std::uint32_t ops = 0;
    std::vector<Head> heads; // ascending by index
    std::vector<std::uint64_t> last_seq;     // by the log's actor number
    std::vector<std::uint64_t> actor_max_op; // by the log's actor number
    std::uint64_t max_op = 0;
};

// Decodes `saved` into a log that shares the actor and key numbers of `like` and holds exactly
// the saved changes, and checks it against the saved summary and state (save_format.cpp).
util::Result<ChangeLog> read_saved_history(const ChangeLog& like, const SavedHistory& saved);

} // namespace crdt
