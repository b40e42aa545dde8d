/*
 * Checks that encode_invitation and parse_invitation round-trip invitations whose tickets hold
 * zero to three addresses, and that parse_invitation refuses damaged or foreign text with a
 * non-empty message.
 */
#include "platform/ui/sync/invitation.h"

#include <gtest/gtest.h>

namespace ruvo_ui::sync {
namespace {

Invitation sample(std::size_t addresses)
{
    Invitation inv;
    std::array<std::uint8_t, 32> key{};
    key.fill(0x5a);
    inv.inviter.id = p2p::EndpointId(key);
    for (std::size_t i = 0; i < addresses; ++i)
        inv.inviter.addrs.push_back(p2p::IpAddr{
            {asio::ip::make_address("192.0.2.1"), static_cast<unsigned short>(4000 + i)}});
    for (std::size_t i = 0; i < inv.token.size(); ++i)
        inv.token[i] = static_cast<std::uint8_t>(i * 7);
    return inv;
}

TEST(Invitation, RoundTripsWhateverTheLengthModuloThree)
{
    // Tickets of different lengths exercise every base64 tail.
    for (std::size_t n = 0; n < 4; ++n) {
        auto inv = sample(n);
        auto text = encode_invitation(inv);
        EXPECT_TRUE(text.starts_with("ruvo-invite:"));
        // The text must hold no whitespace, quotes, or the characters of standard base64 and its
        // padding, so it can be pasted unquoted.
        EXPECT_EQ(text.find_first_of(" \n\"'+/="), std::string::npos) << text;
        auto parsed = parse_invitation("  " + text + "\n");
        ASSERT_TRUE(parsed) << parsed.error().message;
        EXPECT_EQ(*parsed, inv);
    }
}

TEST(Invitation, DamagedTextIsRefusedWithAReason)
{
    auto good = encode_invitation(sample(1));
    auto body = good.substr(std::string_view("ruvo-invite:").size());
    std::string flipped_tail = good;
    // The last character carries spare bits: a different spelling of the same bytes is refused.
    flipped_tail.back() = flipped_tail.back() == 'A' ? 'B' : 'A';
    // The prefix is 12 characters: "cut inside the token" keeps 18 body characters, 13 bytes,
    // short of the version byte plus the 32-byte token; "too long" has 30,012 characters, above
    // the 24,576 limit.
    const std::pair<const char*, std::string> cases[] = {
        {"no prefix", body},
        {"other prefix", "ruvo-ticket:" + body},
        {"not base64url", good.substr(0, good.size() - 2) + "+/"},
        {"cut to a lone character", good.substr(0, 13)},
        {"cut inside the token", good.substr(0, 30)},
        {"wrong version", "ruvo-invite:Ag" + body.substr(2)},
        {"ticket cut short", good.substr(0, good.size() - 8)},
        {"too long", "ruvo-invite:" + std::string(30'000, 'A')},
    };
    for (const auto& [name, text] : cases) {
        auto parsed = parse_invitation(text);
        EXPECT_FALSE(parsed) << name;
        if (!parsed) {
            EXPECT_FALSE(parsed.error().message.empty()) << name;
        }
    }
    auto tail = parse_invitation(flipped_tail);
    if (tail) {
        // A spelling that still parses must not give the original invitation back.
        EXPECT_NE(*tail, sample(1));
    }
}

} // namespace
} // namespace ruvo_ui::sync
