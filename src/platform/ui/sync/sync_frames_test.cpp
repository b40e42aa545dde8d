/*
 * Checks the sync frame codec against what a peer could send. Every frame kind must survive
 * encoding and decoding unchanged. Bodies that are malformed must be refused. Large messages must
 * either be compressed or split into pieces that rebuild the exact bytes. Piece collection must
 * refuse results that grow too large or are not sync frames. The local decode helper does what a
 * reader on the wire does: it takes the length from the header, checks it against the rest, and
 * passes only the body to decode_frame_body.
 */
#include "platform/ui/sync/sync_frames.h"
#include "platform/util/random.h"

#include <gtest/gtest.h>

namespace ruvo_ui::sync {
namespace {

// Builds a Token with every byte set to fill, so tokens made from different fills compare unequal.
Token token_of(std::uint8_t fill)
{
    Token t;
    t.fill(fill);
    return t;
}

// Uses EXPECT rather than ASSERT because it returns a value. The length read from the header must
// equal exactly the number of bytes after it.
util::Result<Frame> decode(const Bytes& whole)
{
    EXPECT_GE(whole.size(), frame_header_bytes);
    auto length =
        decode_frame_length(std::span<const std::uint8_t, frame_header_bytes>(whole.data(), 4));
    EXPECT_EQ(length, whole.size() - frame_header_bytes);
    return decode_frame_body(std::span(whole).subspan(frame_header_bytes));
}

// Each kind is encoded, decoded and compared with the original. This includes a Hello with a token
// and one without. A decoding failure prints the decoder's own message.
TEST(SyncFrames, EveryFrameRoundTrips)
{
    // Bytes counting up from zero make any reordering or truncation of the hash show up as a
    // mismatch.
    BlobHash hash;
    for (std::size_t i = 0; i < hash.size(); ++i)
        hash[i] = static_cast<std::uint8_t>(i);
    const Frame frames[] = {
        Hello{protocol_version, R"({"id":"ab","addrs":[]})", std::nullopt},
        Hello{protocol_version, "t", token_of(7)},
        Welcome{"ticket"},
        Refused{"not a member"},
        SyncBytes{{'S', 1, 2, 3}},
        BlobWant{hash},
        BlobGone{hash},
        BlobData{hash, max_blob_bytes},
        SyncPacked{100, {1, 2, 3}},
        SyncPiece{false, {4, 1}},
        SyncPiece{true, {1}},
    };
    for (const auto& frame : frames) {
        auto decoded = decode(encode_frame(frame));
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(*decoded, frame);
    }
}

// Bytes after the header, each of which a peer might send.
TEST(SyncFrames, MalformedBodiesAreRefused)
{
    // Strips the header, so each case goes straight to decode_frame_body, as the reader does after
    // it has checked the length.
    auto body = [](const Frame& frame) {
        auto whole = encode_frame(frame);
        return Bytes(whole.begin() + frame_header_bytes, whole.end());
    };
    // Appends bytes to a valid body, to show that a body must be used up exactly.
    auto with = [](Bytes bytes, std::initializer_list<std::uint8_t> extra) {
        bytes.insert(bytes.end(), extra);
        return bytes;
    };
    // Drops the last n bytes, giving a body that ends early; n must not exceed the body's size.
    auto cut = [](Bytes bytes, std::size_t n) {
        bytes.resize(bytes.size() - n);
        return bytes;
    };
    auto hello = body(Hello{protocol_version, "ticket", token_of(1)});
    // Overwriting the second byte of this Hello body gives the "older version" case listed below.
    auto old_version = hello;
    old_version[1] = 0;
    // A Hello without a token ends in its token flag, so setting the last byte to 2 gives a flag
    // that is neither absent nor present.
    auto bad_flag = body(Hello{protocol_version, "t", std::nullopt});
    bad_flag.back() = 2;
    Bytes long_reason = {3, 0, 0, 0x04, 0x01}; // announces 1025 bytes
    // The 1025 reason bytes really follow the length, so the refusal comes from the announced
    // length being over the limit, not from the body running short.
    long_reason.resize(long_reason.size() + 1025, 'x');
    // Zeroing the last byte of a one-byte BlobData body gives the "blob of no bytes" case.
    auto empty_blob = body(BlobData{{}, 1});
    empty_blob.back() = 0;
    auto huge_blob = body(BlobData{{}, 1});
    huge_blob[huge_blob.size() - 5] = 0x10; // 2^32 + 1 bytes

    // Every body must fail to decode; the name printed with a failure tells which case got
    // through.
    const std::pair<const char*, Bytes> cases[] = {
        {"empty", {}},
        {"unknown type", {10}},
        {"hello of an older version", old_version},
        {"hello cut inside the token", cut(hello, 1)},
        {"hello with a token flag of 2", bad_flag},
        {"welcome with trailing bytes", with(body(Welcome{"x"}), {0})},
        {"welcome whose string runs past the end", {2, 0, 0, 0, 9, 'x'}},
        {"refused with an over-long reason", long_reason},
        {"empty sync message", {4}},
        {"blob want cut short", cut(body(BlobWant{}), 1)},
        {"blob gone with trailing bytes", with(body(BlobGone{}), {1})},
        {"blob of no bytes", empty_blob},
        {"blob larger than the store takes", huge_blob},
        {"packed message of no bytes", {8, 0, 0, 0, 0, 1}},
        {"packed message without a stream", {8, 0, 0, 0, 9}},
        {"packed message larger than a sync message", {8, 0x02, 0x00, 0x00, 0x01, 1}},
        {"piece without its flag", {9}},
        {"piece with a flag of 2", {9, 2, 1}},
        {"piece of no bytes", {9, 1}},
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_FALSE(decode_frame_body(bytes)) << name;
}

// Small messages and random noise must stay plain SyncBytes. Repetitive chat must come out packed,
// at under a quarter of its size, and unpack to the same bytes. A packed stream with a wrong
// announced length or a cut stream must fail to unpack.
TEST(SyncFrames, LargeMessagesTravelPackedAndUnpackExactly)
{
    // One byte under pack_threshold stays unpacked even though a run of one letter would compress
    // well.
    Bytes small(pack_threshold - 1, 'a');
    EXPECT_TRUE(std::holds_alternative<SyncBytes>(sync_frame(small)));
    Bytes noise(4096);
    util::random_bytes(noise);
    EXPECT_TRUE(std::holds_alternative<SyncBytes>(sync_frame(noise)))
        << "incompressible bytes stay as they are";

    // Four hundred nearly identical lines compress well, so this message must be sent packed.
    Bytes chat;
    for (int i = 0; i < 400; ++i)
        for (char c : std::string("message ") + std::to_string(i) + ": the build is green. ")
            chat.push_back(static_cast<std::uint8_t>(c));
    auto frame = sync_frame(chat);
    auto* packed = std::get_if<SyncPacked>(&frame);
    ASSERT_TRUE(packed);
    EXPECT_LT(packed->packed.size() * 4, chat.size());
    auto decoded = decode(encode_frame(frame));
    ASSERT_TRUE(decoded);
    auto unpacked = unpack(std::get<SyncPacked>(*decoded));
    ASSERT_TRUE(unpacked);
    EXPECT_EQ(*unpacked, chat);

    // A stream that unpacks to another length than announced, and a damaged one.
    auto wrong_length = *packed;
    // Announcing one byte more than the stream yields must make unpack fail.
    wrong_length.unpacked_size += 1;
    EXPECT_FALSE(unpack(wrong_length));
    // A stream cut to half its length must also fail rather than yield part of the message.
    auto damaged = *packed;
    damaged.packed.resize(damaged.packed.size() / 2);
    EXPECT_FALSE(unpack(damaged));
}

// A message whose frame would be larger than a piece goes as pieces no larger than one, which put
// back together give the message; smaller ones keep their single frame.
TEST(SyncFrames, LargeMessagesTravelInPiecesAndComeBackWhole)
{
    // Builds a compressible message of exactly size bytes by repeating numbered lines and trimming
    // the last one.
    auto chat = [](std::size_t size) {
        Bytes out;
        for (int i = 0; out.size() < size; ++i)
            for (char c : std::string("message ") + std::to_string(i) + ": the build is green. ")
                out.push_back(static_cast<std::uint8_t>(c));
        out.resize(size);
        return out;
    };
    auto noise = [](std::size_t size) {
        Bytes out(size);
        util::random_bytes(out);
        return out;
    };
    struct Case {
        const char* name;
        Bytes message;
        std::size_t frames;
    };
    // Noise of sync_piece_bytes minus one still fits in one frame, but noise of exactly
    // sync_piece_bytes needs two, because the frame adds bytes of its own. Eight megabytes of chat
    // compress into one frame. The largest message of noise takes 33 pieces.
    const Case cases[] = {
        {"small", {'S', 1, 0, 0, 0, 0}, 1},
        {"a piece of noise", noise(sync_piece_bytes - 1), 1},
        {"just over a piece", noise(sync_piece_bytes), 2},
        {"eight megabytes of chat, packed into one", chat(8u << 20), 1},
        {"the largest message of noise", noise(max_sync_message_bytes), 33},
    };
    // For each case, the frames are decoded in order and any pieces are fed to SyncPieces. The
    // whole frame that results is unpacked if it was packed, and must equal the original message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto frames = encode_sync_frames(c.message);
        EXPECT_EQ(frames.size(), c.frames);
        SyncPieces pieces;
        std::optional<Frame> whole;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // No frame may be bigger than a piece frame: the header, a type byte, a flag byte and
            // sync_piece_bytes of payload.
            ASSERT_LE(frames[i].size(), frame_header_bytes + 2 + sync_piece_bytes);
            auto frame = decode(frames[i]);
            ASSERT_TRUE(frame) << frame.error().message;
            auto* piece = std::get_if<SyncPiece>(&*frame);
            // A frame that is not a piece carries the whole message, so it must be the only frame.
            if (!piece) {
                ASSERT_EQ(frames.size(), 1u);
                whole = std::move(*frame);
                break;
            }
            // Only the last frame is flagged as last. Only adding that frame yields the whole
            // frame, and the collector reports pending until then.
            EXPECT_EQ(piece->last, i + 1 == frames.size());
            auto added = pieces.add(std::move(*piece));
            ASSERT_TRUE(added) << added.error().message;
            EXPECT_EQ(added->has_value(), i + 1 == frames.size());
            EXPECT_EQ(pieces.pending(), i + 1 < frames.size());
            if (*added)
                whole = std::move(**added);
        }
        ASSERT_TRUE(whole);
        Bytes message;
        if (auto* packed = std::get_if<SyncPacked>(&*whole))
            message = unpack(*packed).value();
        else
            message = std::get<SyncBytes>(*whole).message;
        EXPECT_EQ(message, c.message);
    }
}

// First, non-final pieces of sync_piece_bytes each are fed until the collector refuses one. That
// refusal must come once the total passes max_sync_message_bytes, within one piece and a few bytes
// more, and it must empty the collector. Second, bodies that complete into something other than a
// non-empty Sync frame must be refused when their last piece arrives.
TEST(SyncFrames, PiecesThatOutgrowAMessageOrMakeNoSyncFrameAreRefused)
{
    SyncPieces pieces;
    Bytes chunk(sync_piece_bytes, 7);
    chunk[0] = 4; // the body of a Sync frame
    bool refused = false;
    std::size_t added = 0;
    // The bound stops the loop if no refusal ever comes, so the test then fails instead of running
    // on.
    while (!refused && added <= max_sync_message_bytes + sync_piece_bytes) {
        auto r = pieces.add(SyncPiece{false, chunk});
        refused = !r;
        added += chunk.size();
    }
    EXPECT_TRUE(refused);
    EXPECT_GT(added, max_sync_message_bytes);
    EXPECT_LE(added, max_sync_message_bytes + sync_piece_bytes + 5);
    EXPECT_FALSE(pieces.pending()) << "what was collected is dropped";

    auto hello = encode_frame(Hello{protocol_version, "t", std::nullopt});
    const std::pair<const char*, Bytes> bodies[] = {
        {"a hello", Bytes(hello.begin() + frame_header_bytes, hello.end())},
        {"a piece inside a piece", {9, 1, 4, 1}},
        {"garbage", {42, 1, 2}},
        {"an empty sync message", {4}},
    };
    for (const auto& [name, body] : bodies) {
        SyncPieces p;
        // The first byte alone is accepted, because what kind of frame the pieces make is judged
        // only when the last piece arrives.
        ASSERT_TRUE(p.add(SyncPiece{false, Bytes(body.begin(), body.begin() + 1)}));
        EXPECT_FALSE(p.add(SyncPiece{true, Bytes(body.begin() + 1, body.end())})) << name;
        EXPECT_FALSE(p.pending()) << name;
    }
}

} // namespace
} // namespace ruvo_ui::sync
