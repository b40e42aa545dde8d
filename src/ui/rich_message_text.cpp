#include "ui/rich_message_text.h"

#include "platform/ui/paint.h"

#include <algorithm>

namespace chat::ui {

ruvo_ui::Color MentionColors::color(const std::string& person_id)
{
    auto it = m_colors.find(person_id);
    if (it == m_colors.end())
        it = m_colors.emplace(person_id, ruvo_ui::presence::user_color(person_id)).first;
    return it->second;
}

static bool on_boundary(std::string_view text, std::size_t offset)
{
    return offset == text.size() ||
           (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80);
}

std::vector<actions::Mention> drawable_mentions(std::string_view text,
                                                std::span<const actions::Mention> mentions)
{
    std::vector<actions::Mention> sorted(mentions.begin(), mentions.end());
    std::ranges::stable_sort(sorted, {}, &actions::Mention::start);
    std::vector<actions::Mention> out;
    std::uint64_t covered_to = 0;
    for (auto& mention : sorted) {
        // Lengths from other peers may be anything: compare without overflowing.
        if (mention.len == 0 || mention.start > text.size() ||
            mention.len > text.size() - mention.start)
            continue;
        if (mention.start < covered_to)
            continue;
        if (!on_boundary(text, mention.start) || !on_boundary(text, mention.start + mention.len))
            continue;
        covered_to = mention.start + mention.len;
        out.push_back(std::move(mention));
    }
    return out;
}

ruvo_ui::Color readable_mention_color(ruvo_ui::Color person_color, ruvo_ui::Color background)
{
    return ruvo_ui::readable_on(person_color.with_alpha(1), background, 4.5);
}

ruvo_ui::Color self_mention_highlight(ruvo_ui::Color mention, ruvo_ui::Color background)
{
    // The strongest tint that still leaves the mention readable on it; with no tint at all the
    // highlight is the background itself, on which the mention already reads at 4.5:1.
    for (double alpha = 0.28; alpha > 0.0; alpha -= 0.04) {
        auto highlight = ruvo_ui::composite(mention.with_alpha(alpha), background);
        if (ruvo_ui::contrast_ratio(mention, highlight) >= 3.0)
            return highlight;
    }
    return background;
}

} // namespace chat::ui
