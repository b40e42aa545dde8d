#include "platform/crdt/compress.h"

#include <algorithm>
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <memory>

namespace crdt {

namespace {

// Quality 6 compresses a 250 KB body in about 20 ms within 10% of the best setting, which takes
// a second; large bodies (long-lived workspaces) take a faster setting, as compaction saves them.
constexpr int quality_small = 6;
constexpr int quality_large = 4;
constexpr std::size_t large_body = 4 * 1024 * 1024;
constexpr int window_bits = 22;

struct DecoderDeleter {
    void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

} // namespace

std::vector<std::uint8_t> compress(std::span<const std::uint8_t> input)
{
    std::size_t capacity = BrotliEncoderMaxCompressedSize(input.size());
    if (capacity == 0)
        capacity = input.size() + 1024;
    std::vector<std::uint8_t> out(capacity);
    std::size_t size = out.size();
    int quality = input.size() > large_body ? quality_large : quality_small;
    if (!BrotliEncoderCompress(quality, window_bits, BROTLI_MODE_GENERIC, input.size(),
                               input.data(), &size, out.data()))
        return std::vector<std::uint8_t>(input.begin(), input.end()); // never smaller: stored plain
    out.resize(size);
    out.shrink_to_fit();
    return out;
}

util::Result<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> packed,
                                                   std::uint64_t size)
{
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!state)
        return util::fail("out of memory for the decompressor");
    std::vector<std::uint8_t> out;
    // The claimed size is only believed up to what the input could plausibly hold; beyond that
    // the buffer grows as output arrives.
    out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, packed.size() * 16 + 4096)));
    const std::uint8_t* next_in = packed.data();
    std::size_t avail_in = packed.size();
    std::size_t produced = 0;
    while (true) {
        std::uint8_t* next_out = out.data() + produced;
        std::size_t avail_out = out.size() - produced;
        auto result = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out,
                                                    &next_out, nullptr);
        produced = out.size() - avail_out;
        if (result == BROTLI_DECODER_RESULT_SUCCESS)
            break;
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            if (out.size() >= size)
                return util::fail("compressed body decodes to more than its stated length");
            out.resize(
                static_cast<std::size_t>(std::min<std::uint64_t>(size, out.size() * 2 + 4096)));
            continue;
        }
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT)
            return util::fail("compressed body is truncated");
        return util::fail("compressed body is malformed");
    }
    if (avail_in != 0)
        return util::fail("compressed body has trailing bytes");
    if (produced != size)
        return util::fail("compressed body decodes to a wrong length");
    out.resize(produced);
    return out;
}

} // namespace crdt
