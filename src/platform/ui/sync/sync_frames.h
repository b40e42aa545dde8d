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
//   str: u32 big-endian length | bytes
//
// Frames come from other machines: decoding checks the type, every length and the limits, and
// refuses trailing bytes. A peer that sends a frame that does not decode is disconnected.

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
// The largest frame a peer may announce: a sync message carries at most 8 MiB of changes plus its
// summaries; anything larger is refused before any of it is read.
inline constexpr std::uint32_t max_frame_bytes = 32u << 20;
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

using Frame =
    std::variant<Hello, Welcome, Refused, SyncBytes, BlobWant, BlobGone, BlobData, SyncPacked>;

// Sync messages from this size on travel compressed, when that makes them smaller.
inline constexpr std::size_t pack_threshold = 1024;
// The frame a sync message travels in: packed when large and compressible.
Frame sync_frame(Bytes message);
// The message a packed frame carries; an error when the stream is damaged or unpacks to another
// length. Memory grows with what the stream actually unpacks to.
util::Result<Bytes> unpack(const SyncPacked& frame);

// The whole frame, header included.
Bytes encode_frame(const Frame& frame);
// The length a frame header announces.
std::uint32_t decode_frame_length(std::span<const std::uint8_t, frame_header_bytes> header);
// Decodes the bytes after the header (exactly `length` of them).
util::Result<Frame> decode_frame_body(std::span<const std::uint8_t> body);

} // namespace ruvo_ui::sync
