#pragma once
// Lossless compression of the saved document's body, by Brotli (libbrotli): smaller than a
// hand-written context model on our column bodies and it decodes at hundreds of MB/s, so load
// time is spent building the document rather than undoing the compression.

#include "platform/util/result.h"

#include <cstdint>
#include <span>
#include <vector>

namespace crdt {

std::vector<std::uint8_t> compress(std::span<const std::uint8_t> input);

// Decodes exactly `size` bytes; errors when the input is malformed, decodes to another length or
// has bytes after its end. Memory grows with the output actually produced, never with `size`.
util::Result<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> packed,
                                                   std::uint64_t size);

} // namespace crdt
