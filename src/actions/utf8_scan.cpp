/*
 * Decodes one UTF-8 scalar value forward from a lead byte, checking the sequence length, the
 * continuation bytes and the value's range. decode_before finds a sequence ending at an offset by
 * trying decode_at at each possible lead position before it.
 */
#include "actions/utf8_scan.h"

namespace chat::actions::utf8_scan {

static bool is_continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

Decoded decode_at(std::string_view text, std::size_t offset)
{
    const auto lead = static_cast<unsigned char>(text[offset]);
    if (lead < 0x80)
        return {lead, 1, true};
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return {U'\uFFFD', 1, false};
    }
    // The length is checked before any continuation byte is read, so a sequence cut off at the end
    // never reads past the text.
    if (text.size() - offset < length)
        return {U'\uFFFD', 1, false};
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[offset + i]);
        if (!is_continuation(byte))
            return {U'\uFFFD', 1, false};
        // For C3 A9: 0x03 << 6 | 0x29 gives 0xE9.
        value = (value << 6) | (byte & 0x3F);
    }
    // minimum rejects overlong forms; C0 80 decodes to 0, which is below 0x80.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return {U'\uFFFD', 1, false};
    return {value, length, true};
}

Decoded decode_before(std::string_view text, std::size_t offset)
{
    // Walk back over at most three continuation bytes to a lead byte whose sequence ends here.
    for (std::size_t back = 2; back <= 4 && back <= offset; ++back) {
        // This is the byte right after the candidate lead. If it is not a continuation byte, no
        // longer sequence can end at offset, so the search stops.
        const auto byte = static_cast<unsigned char>(text[offset - back + 1]);
        if (!is_continuation(byte))
            break;
        auto decoded = decode_at(text, offset - back);
        if (decoded.valid && decoded.bytes == back)
            return decoded;
    }
    // When no multi-byte sequence ends here, the last byte is taken alone. The bytes == 1 test
    // rejects a valid lead whose sequence runs past offset.
    auto last = decode_at(text, offset - 1);
    if (last.bytes == 1)
        return last;
    return {U'\uFFFD', 1, false};
}

} // namespace chat::actions::utf8_scan
