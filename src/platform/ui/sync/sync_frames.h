#pragma once
// The frames two members exchange on a document-sync connection, and their strict decoding.
//
// Each side opens one unidirectional stream for its frames; a blob is sent on a stream of its
// own, so a large picture never holds up the document. Every frame is
//
//   u32 big-endian length | u8 type | payload           (length counts type and payload)
//
//   Hello    1: u8 version | str ticket | u8 has_token | [32 bytes token]
//   Welcome  2: str ticket
//   Refused  3: str reason
//   Sync     4: the bytes of one document sync message
//   BlobWant 5: 32 bytes blob id
//   BlobGone 6: 32 bytes blob id                         (the sender does not have it)
//   BlobData 7: 32 bytes blob id | u64 size              (first frame of a blob stream; the
//                                                         size bytes of the blob follow raw)
//   SyncPacked 8: u32 unpacked length | Brotli stream    (a large sync message, compressed: a
//                                                         member's first sync shrinks tenfold)
//   SyncPiece 9: u8 last (0 or 1) | bytes                (a piece of the body of a Sync or
//                                                         SyncPacked frame too large to go whole)
//   str: u32 big-endian length | bytes
//
// A sync frame whose body is larger than `sync_piece_bytes` travels as SyncPiece frames: their
// bytes, in order, make the body (type byte included), and the last is marked. Other frames may
// come between them, so a blob request never waits for a large message to end. A sender never
// writes a frame larger than a piece; a receiver still reads whole frames up to
// `max_frame_bytes`, as a sender that did not cut its messages wrote them.
//
// Frames come from other machines: decoding checks the type, every length and the limits, and
// refuses trailing bytes. A peer that sends a frame that does not decode is told why and
// disconnected.

#include "platform/crdt/sync_message.h"
#include "platform/util/result.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace ruvo_ui::sync {

using Bytes = std::vector<std::uint8_t>;
using Token = std::array<std::uint8_t, 32>;
using BlobHash = std::array<std::uint8_t, 32>;

inline constexpr std::uint8_t protocol_version = 1;
inline constexpr std::size_t frame_header_bytes = 4;
// The largest frame a peer may announce; anything larger is refused before any of it is read.
inline constexpr std::uint32_t max_frame_bytes = 32u << 20;
// Sync frames with a larger body are cut into pieces of this many bytes.
inline constexpr std::size_t sync_piece_bytes = 1u << 20;
// The largest sync message, whole or in pieces: the CRDT library's limit, which holds a change of
// up to crdt::max_change_bytes with its summaries. A sender never makes a larger one.
inline constexpr std::size_t max_sync_message_bytes = crdt::max_sync_message_bytes;
inline constexpr std::size_t max_ticket_bytes = 16 * 1024;
inline constexpr std::size_t max_reason_bytes = 1024;
// A blob stream carries at most this many bytes (the content store's largest blob).
inline constexpr std::uint64_t max_blob_bytes = 32u << 20;

struct Hello {
    std::uint8_t version = protocol_version;
    std::string ticket;
    std::optional<Token> token;
    bool operator==(const Hello&) const = default;
};
struct Welcome {
    std::string ticket;
    bool operator==(const Welcome&) const = default;
};
struct Refused {
    std::string reason;
    bool operator==(const Refused&) const = default;
};
struct SyncBytes {
    Bytes message;
    bool operator==(const SyncBytes&) const = default;
};
struct BlobWant {
    BlobHash id{};
    bool operator==(const BlobWant&) const = default;
};
struct BlobGone {
    BlobHash id{};
    bool operator==(const BlobGone&) const = default;
};
struct BlobData {
    BlobHash id{};
    std::uint64_t size = 0;
    bool operator==(const BlobData&) const = default;
};

struct SyncPacked {
    std::uint32_t unpacked_size = 0;
    Bytes packed;
    bool operator==(const SyncPacked&) const = default;
};

struct SyncPiece {
    bool last = false;
    Bytes bytes;
    bool operator==(const SyncPiece&) const = default;
};

using Frame = std::variant<Hello, Welcome, Refused, SyncBytes, BlobWant, BlobGone, BlobData,
                           SyncPacked, SyncPiece>;

// Sync messages from this size on travel compressed, when that makes them smaller.
inline constexpr std::size_t pack_threshold = 1024;
// The frame a sync message travels in: packed when large and compressible.
Frame sync_frame(Bytes message);
// The message a packed frame carries; an error when the stream is damaged or unpacks to another
// length. Memory grows with what the stream actually unpacks to.
util::Result<Bytes> unpack(const SyncPacked& frame);

// The frames a sync message travels in, headers included: one when its frame's body fits in a
// piece, else the pieces of that body.
std::vector<Bytes> encode_sync_frames(Bytes message);

// Puts the pieces of one sync frame back together. Memory grows with the pieces that arrived,
// up to the body of the largest sync message.
class SyncPieces {
  public:
    // The Sync or SyncPacked frame the pieces make, once the last one is added; nothing while
    // more are due. An error when they grow beyond the largest sync message or their body is not
    // a sync frame; the pieces collected so far are dropped then.
    util::Result<std::optional<Frame>> add(SyncPiece piece);
    // Whether pieces of a frame have arrived and its last one has not.
    bool pending() const { return !m_body.empty(); }

  private:
    Bytes m_body;
};

// The whole frame, header included.
Bytes encode_frame(const Frame& frame);
// The length a frame header announces.
std::uint32_t decode_frame_length(std::span<const std::uint8_t, frame_header_bytes> header);
// Decodes the bytes after the header (exactly `length` of them).
util::Result<Frame> decode_frame_body(std::span<const std::uint8_t> body);

} // namespace ruvo_ui::sync
