/*
 * Encodes and strictly decodes the frames of a sync connection. Writer appends big-endian fields
 * after four zeroed header bytes and fills in the length when finished. Reader consumes a span and
 * fails on short input, and decode_body dispatches on the type byte. For fixed-shape payloads,
 * `finished` turns leftover bytes into an error. A large sync message is compressed by sync_frame
 * and cut by encode_sync_frames into SyncPiece frames, and SyncPieces::add joins them back into
 * one body that goes through the same decode_body.
 */
#include "platform/ui/sync/sync_frames.h"

#include "platform/crdt/compress.h"

#include <algorithm>

namespace ruvo_ui::sync {

namespace {

// These are the type bytes on the wire, so each value must stay as it is for two members to
// understand each other's frames.
enum Type : std::uint8_t {
    type_hello = 1,
    type_welcome = 2,
    type_refused = 3,
    type_sync = 4,
    type_blob_want = 5,
    type_blob_gone = 6,
    type_blob_data = 7,
    type_sync_packed = 8,
    type_sync_piece = 9,
};

// A sync frame put together from pieces: its type byte, a packed length and the message.
constexpr std::size_t max_sync_body_bytes = max_sync_message_bytes + 5;

class Writer {
  public:
    void u8(std::uint8_t v) { m_out.push_back(v); }
    // Most significant byte first: 0x01020304 is written as 01 02 03 04.
    void u32(std::uint32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            m_out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    void u64(std::uint64_t v)
    {
        for (int shift = 56; shift >= 0; shift -= 8)
            m_out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    void raw(std::span<const std::uint8_t> bytes)
    {
        m_out.insert(m_out.end(), bytes.begin(), bytes.end());
    }
    // A u32 length prefix, then the bytes with no terminator, matching what Reader::str expects.
    void str(std::string_view text)
    {
        u32(static_cast<std::uint32_t>(text.size()));
        raw(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    // Example: a type byte and five payload bytes make a buffer of 4 + 6 = 10 bytes, so 6 goes
    // into the header. The buffer is moved out, so the Writer is used for one frame only.
    Bytes finish()
    {
        // The header's length counts what follows it.
        auto length = static_cast<std::uint32_t>(m_out.size() - frame_header_bytes);
        for (int i = 0; i < 4; ++i)
            m_out[i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
        return std::move(m_out);
    }

  private:
    // Starts with the four header bytes in place, so every field lands after them and finish only
    // patches them.
    Bytes m_out = Bytes(frame_header_bytes, 0);
};

// Each read checks the remaining length first and only then narrows the span. A failed read
// consumes nothing.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : m_in(bytes) {}

    util::Result<std::uint8_t> u8()
    {
        if (m_in.empty())
            return util::fail("frame ends early");
        auto v = m_in[0];
        m_in = m_in.subspan(1);
        return v;
    }
    // Reads `n` bytes as one big-endian number. `n` is 4 or 8 here, which fits the 64-bit result.
    util::Result<std::uint64_t> be(std::size_t n)
    {
        if (m_in.size() < n)
            return util::fail("frame ends early");
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i)
            v = v << 8 | m_in[i];
        m_in = m_in.subspan(n);
        return v;
    }
    util::Result<std::array<std::uint8_t, 32>> hash()
    {
        if (m_in.size() < 32)
            return util::fail("frame ends early");
        std::array<std::uint8_t, 32> out{};
        std::copy_n(m_in.begin(), 32, out.begin());
        m_in = m_in.subspan(32);
        return out;
    }
    // The announced length is compared with `limit` before checking what is left. An oversized
    // string is reported as too long even when its bytes never arrived.
    util::Result<std::string> str(std::size_t limit, std::string_view what)
    {
        auto length = be(4);
        if (!length)
            return std::unexpected(length.error());
        if (*length > limit)
            return util::fail("{} of {} bytes is longer than {}", what, *length, limit);
        if (m_in.size() < *length)
            return util::fail("frame ends early");
        std::string out(reinterpret_cast<const char*>(m_in.data()), *length);
        m_in = m_in.subspan(*length);
        return out;
    }
    // Hands over everything left and empties the reader. Used for payloads that run to the end of
    // the frame.
    std::span<const std::uint8_t> rest()
    {
        auto out = m_in;
        m_in = {};
        return out;
    }
    util::Result<void> end() const
    {
        if (!m_in.empty())
            return util::fail("{} bytes after the end of the frame", m_in.size());
        return {};
    }

  private:
    std::span<const std::uint8_t> m_in;
};

// Used by every frame type whose payload has a fixed shape. Bytes after the last field make the
// frame an error instead of being ignored.
template <typename T> util::Result<Frame> finished(Reader& in, T value)
{
    if (auto ended = in.end(); !ended)
        return std::unexpected(ended.error());
    return Frame(std::move(value));
}

} // namespace

// The final `else` covers SyncPiece, the only alternative left. Raw fields carry no length prefix:
// the decoder reads either exactly 32 bytes or the rest of the frame.
Bytes encode_frame(const Frame& frame)
{
    Writer out;
    std::visit(
        [&](const auto& f) {
            using T = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<T, Hello>) {
                out.u8(type_hello);
                out.u8(f.version);
                out.str(f.ticket);
                out.u8(f.token ? 1 : 0);
                if (f.token)
                    out.raw(*f.token);
            } else if constexpr (std::is_same_v<T, Welcome>) {
                out.u8(type_welcome);
                out.str(f.ticket);
            } else if constexpr (std::is_same_v<T, Refused>) {
                out.u8(type_refused);
                out.str(f.reason);
            } else if constexpr (std::is_same_v<T, SyncBytes>) {
                out.u8(type_sync);
                out.raw(f.message);
            } else if constexpr (std::is_same_v<T, BlobWant>) {
                out.u8(type_blob_want);
                out.raw(f.id);
            } else if constexpr (std::is_same_v<T, BlobGone>) {
                out.u8(type_blob_gone);
                out.raw(f.id);
            } else if constexpr (std::is_same_v<T, BlobData>) {
                out.u8(type_blob_data);
                out.raw(f.id);
                out.u64(f.size);
            } else if constexpr (std::is_same_v<T, SyncPacked>) {
                out.u8(type_sync_packed);
                out.u32(f.unpacked_size);
                out.raw(f.packed);
            } else {
                out.u8(type_sync_piece);
                out.u8(f.last ? 1 : 0);
                out.raw(f.bytes);
            }
        },
        frame);
    return out.finish();
}

Frame sync_frame(Bytes message)
{
    // Compression is tried only from pack_threshold up to the largest sync message. The packed
    // form is kept only when it saves more than 8 bytes. Example: 2000 bytes packed to 1995 stay a
    // SyncBytes frame, while 2000 packed to 900 become a SyncPacked frame.
    if (message.size() >= pack_threshold && message.size() <= max_sync_message_bytes) {
        auto packed = crdt::compress(message);
        if (packed.size() + 8 < message.size())
            return SyncPacked{static_cast<std::uint32_t>(message.size()), std::move(packed)};
    }
    return SyncBytes{std::move(message)};
}

util::Result<Bytes> unpack(const SyncPacked& frame)
{
    auto bytes = crdt::decompress(frame.packed, frame.unpacked_size);
    if (!bytes)
        return util::fail("a packed sync message is damaged: {}", bytes.error().message);
    return bytes;
}

// The inverse of Writer::finish: four bytes, most significant first.
std::uint32_t decode_frame_length(std::span<const std::uint8_t, frame_header_bytes> header)
{
    return std::uint32_t(header[0]) << 24 | std::uint32_t(header[1]) << 16 |
           std::uint32_t(header[2]) << 8 | std::uint32_t(header[3]);
}

// The message is encoded as one whole frame first. If its body (type byte plus payload) fits in
// sync_piece_bytes, that frame goes as it is. Otherwise the body, without its header, is cut into
// pieces. Example: a 2.5 MiB body becomes pieces of 1 MiB, 1 MiB and 0.5 MiB, and only the third
// is marked last.
std::vector<Bytes> encode_sync_frames(Bytes message)
{
    auto whole = encode_frame(sync_frame(std::move(message)));
    if (whole.size() - frame_header_bytes <= sync_piece_bytes)
        return {std::move(whole)};
    std::span<const std::uint8_t> body(whole);
    body = body.subspan(frame_header_bytes);
    std::vector<Bytes> out;
    for (std::size_t at = 0; at < body.size(); at += sync_piece_bytes) {
        auto piece = body.subspan(at, std::min(sync_piece_bytes, body.size() - at));
        // The 2 counts the SyncPiece type byte and its last flag, which come before the piece's
        // bytes.
        auto length = static_cast<std::uint32_t>(2 + piece.size());
        Bytes frame;
        frame.reserve(frame_header_bytes + length);
        for (int shift = 24; shift >= 0; shift -= 8)
            frame.push_back(static_cast<std::uint8_t>(length >> shift));
        frame.push_back(type_sync_piece);
        // Only the piece that reaches the end of the body gets the flag, so the receiver knows
        // when the body is complete.
        frame.push_back(at + piece.size() == body.size() ? 1 : 0);
        frame.insert(frame.end(), piece.begin(), piece.end());
        out.push_back(std::move(frame));
    }
    return out;
}

namespace {

util::Result<Frame> decode_body(std::span<const std::uint8_t> body);

} // namespace

// Every error path clears m_body, so the next piece starts a fresh body. An empty piece is refused
// because an empty m_body is what pending() reads as no frame in progress.
util::Result<std::optional<Frame>> SyncPieces::add(SyncPiece piece)
{
    if (piece.bytes.empty()) {
        m_body = Bytes();
        return util::fail("an empty piece of a sync message");
    }
    // The check comes before appending, so the buffer never grows beyond max_sync_body_bytes,
    // however many pieces a peer sends.
    if (m_body.size() + piece.bytes.size() > max_sync_body_bytes) {
        auto had = m_body.size();
        m_body = Bytes();
        return util::fail("the pieces of a sync message grow beyond {} bytes (had {}, then {})",
                          max_sync_body_bytes, had, piece.bytes.size());
    }
    // The first piece is moved in, not copied.
    if (m_body.empty())
        m_body = std::move(piece.bytes);
    else
        m_body.insert(m_body.end(), piece.bytes.begin(), piece.bytes.end());
    if (!piece.last)
        return std::optional<Frame>();
    // m_body is emptied before decoding, so the collector is reset whether the body decodes or
    // not.
    auto body = std::exchange(m_body, Bytes());
    auto frame = decode_body(body);
    if (!frame)
        return util::fail("the pieces of a sync message: {}", frame.error().message);
    // A body that decodes to any other frame type, including another SyncPiece, is refused. Pieces
    // can therefore only carry a document message.
    if (!std::holds_alternative<SyncBytes>(*frame) && !std::holds_alternative<SyncPacked>(*frame))
        return util::fail("pieces make a frame that is not a sync message");
    return std::optional<Frame>(std::move(*frame));
}

// The size cap applies to frames that arrive whole. A reassembled body calls decode_body directly
// and is bounded by max_sync_body_bytes instead.
util::Result<Frame> decode_frame_body(std::span<const std::uint8_t> body)
{
    if (body.size() > max_frame_bytes)
        return util::fail("frame of {} bytes is larger than {}", body.size(), max_frame_bytes);
    return decode_body(body);
}

namespace {

util::Result<Frame> decode_body(std::span<const std::uint8_t> body)
{
    Reader in(body);
    auto type = in.u8();
    if (!type)
        return util::fail("empty frame");
    switch (*type) {
    case type_hello: {
        Hello hello;
        auto version = in.u8();
        if (!version)
            return std::unexpected(version.error());
        // Only the exact protocol version is accepted. There is no range of compatible versions.
        if (*version != protocol_version)
            return util::fail("protocol version {} is not {}", *version, protocol_version);
        hello.version = *version;
        auto ticket = in.str(max_ticket_bytes, "ticket");
        if (!ticket)
            return std::unexpected(ticket.error());
        hello.ticket = std::move(*ticket);
        auto has_token = in.u8();
        if (!has_token)
            return std::unexpected(has_token.error());
        // The flag must be exactly 0 or 1, so every Hello has a single encoding.
        if (*has_token > 1)
            return util::fail("token flag {} is neither 0 nor 1", *has_token);
        if (*has_token) {
            auto token = in.hash();
            if (!token)
                return std::unexpected(token.error());
            hello.token = *token;
        }
        return finished(in, std::move(hello));
    }
    case type_welcome: {
        auto ticket = in.str(max_ticket_bytes, "ticket");
        if (!ticket)
            return std::unexpected(ticket.error());
        return finished(in, Welcome{std::move(*ticket)});
    }
    case type_refused: {
        auto reason = in.str(max_reason_bytes, "reason");
        if (!reason)
            return std::unexpected(reason.error());
        return finished(in, Refused{std::move(*reason)});
    }
    // The message is all that follows the type byte. It must be non-empty and no larger than the
    // largest sync message.
    case type_sync: {
        auto rest = in.rest();
        if (rest.empty())
            return util::fail("empty sync message");
        if (rest.size() > max_sync_message_bytes)
            return util::fail("a sync message of {} bytes is larger than {}", rest.size(),
                              max_sync_message_bytes);
        return Frame(SyncBytes{Bytes(rest.begin(), rest.end())});
    }
    // The two frames share a layout and differ only in the frame they produce.
    case type_blob_want:
    case type_blob_gone: {
        auto id = in.hash();
        if (!id)
            return std::unexpected(id.error());
        if (*type == type_blob_want)
            return finished(in, BlobWant{*id});
        return finished(in, BlobGone{*id});
    }
    case type_blob_data: {
        auto id = in.hash();
        if (!id)
            return std::unexpected(id.error());
        auto size = in.be(8);
        if (!size)
            return std::unexpected(size.error());
        // A zero size is refused as well as an oversized one. The blob's bytes themselves follow
        // on the stream, outside this frame.
        if (*size == 0 || *size > max_blob_bytes)
            return util::fail("blob of {} bytes is outside 1 to {}", *size, max_blob_bytes);
        return finished(in, BlobData{*id, *size});
    }
    case type_sync_packed: {
        auto size = in.be(4);
        if (!size)
            return std::unexpected(size.error());
        // The announced unpacked size is checked here, so unpack is never asked to produce more
        // than the largest sync message.
        if (*size == 0 || *size > max_sync_message_bytes)
            return util::fail("a packed sync message of {} bytes is outside 1 to {}", *size,
                              max_sync_message_bytes);
        auto rest = in.rest();
        if (rest.empty())
            return util::fail("empty packed sync message");
        return Frame(
            SyncPacked{static_cast<std::uint32_t>(*size), Bytes(rest.begin(), rest.end())});
    }
    // No total-size check is done here: SyncPieces::add bounds the sum of the pieces.
    case type_sync_piece: {
        auto last = in.u8();
        if (!last)
            return std::unexpected(last.error());
        if (*last > 1)
            return util::fail("last-piece flag {} is neither 0 nor 1", *last);
        auto rest = in.rest();
        if (rest.empty())
            return util::fail("empty piece of a sync message");
        return Frame(SyncPiece{*last == 1, Bytes(rest.begin(), rest.end())});
    }
    default:
        return util::fail("unknown frame type {}", *type);
    }
}

} // namespace

} // namespace ruvo_ui::sync
