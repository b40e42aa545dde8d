#pragma once
// An invitation to share this instance's document: where to reach the inviter (its sync ticket)
// and a random secret that the inviter accepts once (or until revoked, for a reusable one).
//
// Text form, safe to paste into a shell or a chat:
//   "ruvo-invite:" base64url(u8 version = 1 | 32 bytes token | ticket JSON), without padding.

#include "platform/p2p/endpoint_addr.h"
#include "platform/ui/sync/sync_frames.h"
#include "platform/util/result.h"

#include <string>
#include <string_view>

namespace ruvo_ui::sync {

inline constexpr std::string_view invitation_prefix = "ruvo-invite:";
// Invitations are a few hundred characters; longer text is refused before decoding.
inline constexpr std::size_t max_invitation_chars = 24 * 1024;

struct Invitation {
    p2p::EndpointAddr inviter;
    Token token{};
    bool operator==(const Invitation&) const = default;
};

std::string encode_invitation(const Invitation& invitation);
// Surrounding whitespace is ignored; anything else that is not an invitation is an error that
// says what is wrong.
util::Result<Invitation> parse_invitation(std::string_view text);

} // namespace ruvo_ui::sync
