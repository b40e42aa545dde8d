// Feeds arbitrary bytes to the sync frame decoder as a frame body; a frame that decodes must
// encode back to the same bytes, and a packed sync message unpacks to its announced length or not
// at all.
#include "platform/ui/sync/sync_frames.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::span<const std::uint8_t> body(data, size);
    auto frame = ruvo_ui::sync::decode_frame_body(body);
    if (frame) {
        auto again = ruvo_ui::sync::encode_frame(*frame);
        if (again.size() != size + ruvo_ui::sync::frame_header_bytes ||
            !std::equal(body.begin(), body.end(),
                        again.begin() + ruvo_ui::sync::frame_header_bytes))
            std::abort();
        if (auto* packed = std::get_if<ruvo_ui::sync::SyncPacked>(&*frame)) {
            auto unpacked = ruvo_ui::sync::unpack(*packed);
            if (unpacked && unpacked->size() != packed->unpacked_size)
                std::abort();
        }
    }
    return 0;
}
