// Feeds arbitrary text to the invitation parser; an invitation that parses must survive a round
// trip.
#include "platform/ui/sync/invitation.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = ruvo_ui::sync::parse_invitation(text);
    if (parsed) {
        auto again = ruvo_ui::sync::parse_invitation(ruvo_ui::sync::encode_invitation(*parsed));
        if (!again || *again != *parsed)
            std::abort();
    }
    return 0;
}
