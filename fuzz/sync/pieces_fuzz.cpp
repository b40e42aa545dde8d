// Feeds arbitrary bytes, cut into pieces, to the reassembly of a sync message sent in pieces. Each
// input byte that starts a piece gives its length (low seven bits, plus one) and whether it is the
// last (high bit). What the pieces make must be a sync frame that encodes back to the bytes they
// carried; whatever they make, nothing is left pending once the last piece is in or they fail.
#include "platform/ui/sync/sync_frames.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace ruvo_ui::sync;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::span<const std::uint8_t> in(data, size);
    SyncPieces pieces;
    Bytes carried;
    while (!in.empty()) {
        bool last = (in[0] & 0x80) != 0;
        std::size_t length = std::min<std::size_t>((in[0] & 0x7f) + 1u, in.size() - 1);
        in = in.subspan(1);
        Bytes bytes(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(length));
        in = in.subspan(length);
        carried.insert(carried.end(), bytes.begin(), bytes.end());
        auto made = pieces.add(SyncPiece{last, std::move(bytes)});
        if (!made || *made) {
            if (pieces.pending())
                std::abort();
            if (made) {
                const Frame& frame = **made;
                if (!std::holds_alternative<SyncBytes>(frame) &&
                    !std::holds_alternative<SyncPacked>(frame))
                    std::abort();
                auto again = encode_frame(frame);
                if (!std::equal(again.begin() + frame_header_bytes, again.end(), carried.begin(),
                                carried.end()))
                    std::abort();
            }
            carried.clear();
        } else if (!pieces.pending()) {
            std::abort();
        }
    }
    return 0;
}
