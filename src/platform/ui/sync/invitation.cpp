/*
 * Encodes an invitation as the prefix plus unpadded base64url of a version byte, the token and the
 * inviter's ticket. It parses that text back, rejecting a missing prefix, a bad length or
 * character, an unknown version, or a damaged ticket.
 */
#include "platform/ui/sync/invitation.h"

#include <algorithm>
#include <array>

namespace ruvo_ui::sync {

namespace {

constexpr std::uint8_t invitation_version = 1;
constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string base64url(std::span<const std::uint8_t> bytes)
{
    std::string out;
    // Each 3 bytes give 4 characters, and a 1- or 2-byte tail gives 2 or 3 characters with no
    // padding; for example, 4 bytes give 4 + 2 = 6 characters.
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t v =
            std::uint32_t(bytes[i]) << 16 | std::uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6)
            out.push_back(alphabet[(v >> shift) & 63]);
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // The tail is placed in the top of 24 bits as if zero bytes followed it, so the unused low
        // bits of its last character are zero.
        std::uint32_t v =
            std::uint32_t(bytes[i]) << 16 | (rest == 2 ? std::uint32_t(bytes[i + 1]) << 8 : 0);
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        if (rest == 2)
            out.push_back(alphabet[(v >> 6) & 63]);
    }
    return out;
}

util::Result<Bytes> from_base64url(std::string_view text)
{
    // A 256-entry table built once maps each alphabet character to its 6-bit value and every other
    // byte to -1.
    static constexpr auto values = [] {
        std::array<std::int8_t, 256> table{};
        table.fill(-1);
        for (std::size_t i = 0; i < alphabet.size(); ++i)
            table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
        return table;
    }();
    // A length of 1 mod 4 leaves 6 bits, too few for a byte; lengths of 2 and 3 mod 4 are the
    // tails that base64url writes.
    if (text.size() % 4 == 1)
        return util::fail("the invitation has a wrong length");
    Bytes out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        auto v = values[static_cast<unsigned char>(c)];
        if (v < 0)
            return util::fail("the invitation contains '{}', which is not allowed there", c);
        acc = acc << 6 | static_cast<std::uint32_t>(v);
        bits += 6;
        // Once acc holds 8 bits, its top byte is emitted and only the remaining bits are kept; for
        // example, two characters give 12 bits, which is one byte plus 4 bits left over.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> bits));
            acc &= (1u << bits) - 1;
        }
    }
    // Leftover bits must be zero, so every invitation has exactly one spelling.
    if (acc != 0)
        return util::fail("the invitation has a damaged last character");
    return out;
}

std::string_view trimmed(std::string_view text)
{
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::string encode_invitation(const Invitation& invitation)
{
    auto ticket = p2p::encode_ticket(invitation.inviter);
    Bytes bytes;
    bytes.reserve(1 + invitation.token.size() + ticket.size());
    bytes.push_back(invitation_version);
    bytes.insert(bytes.end(), invitation.token.begin(), invitation.token.end());
    bytes.insert(bytes.end(), ticket.begin(), ticket.end());
    return std::string(invitation_prefix) + base64url(bytes);
}

util::Result<Invitation> parse_invitation(std::string_view text)
{
    text = trimmed(text);
    // The length is checked after trimming and before decoding, which bounds the decoding work.
    if (text.size() > max_invitation_chars)
        return util::fail("the invitation is too long ({} characters)", text.size());
    if (!text.starts_with(invitation_prefix))
        return util::fail("an invitation starts with \"{}\"", invitation_prefix);
    auto bytes = from_base64url(text.substr(invitation_prefix.size()));
    if (!bytes)
        return std::unexpected(bytes.error());
    // Requires at least the version byte, the token and 2 further bytes for the ticket.
    if (bytes->size() < 1 + sizeof(Token) + 2)
        return util::fail("the invitation is cut short");
    if ((*bytes)[0] != invitation_version)
        return util::fail("the invitation has version {}, which this program does not know",
                          (*bytes)[0]);
    Invitation out;
    std::copy_n(bytes->begin() + 1, out.token.size(), out.token.begin());
    // The ticket is everything after the version byte and the token, viewed as characters for
    // parse_ticket.
    std::string_view ticket(reinterpret_cast<const char*>(bytes->data()) + 1 + out.token.size(),
                            bytes->size() - 1 - out.token.size());
    auto inviter = p2p::parse_ticket(ticket);
    if (!inviter)
        return util::fail("the invitation's address is damaged: {}", inviter.error().message);
    out.inviter = std::move(*inviter);
    return out;
}

} // namespace ruvo_ui::sync
