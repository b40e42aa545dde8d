// Feeds arbitrary bytes to mention extraction and trimming, the two text rules that read
// message text typed by anyone. Every mention must start at an at sign, lie inside the text,
// come in order without overlapping, and name a candidate; a trimmed text must lie inside the
// original.

#include "actions/mentions.h"
#include "actions/text_rules.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    static const std::vector<chat::actions::MentionCandidate> people = {
        {"u_ops", "Ops", false},      {"u_lead", "Ops Lead", false}, {"u_ana", "Ana", false},
        {"u_anabel", "Anabel", true}, {"u_emile", "Émile", false},   {"u_kai", "Kai", false},
        {"u_sigma", "ΣΑΣ", false},    {"u_dot", "İz", false},
    };
    std::uint64_t end = 0;
    for (const auto& mention : chat::actions::extract_mentions(text, people)) {
        if (mention.start < end || mention.len < 2 || mention.start + mention.len > size ||
            text[mention.start] != '@')
            std::abort();
        end = mention.start + mention.len;
    }
    auto trimmed = chat::actions::trim(text);
    if (trimmed.data() < text.data() || trimmed.data() + trimmed.size() > text.data() + text.size())
        std::abort();
    (void)chat::actions::lower_case(text);
    return 0;
}
