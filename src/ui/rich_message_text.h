#pragma once
// Message text with its mentions coloured: each mention in its person's colour, made readable
// on the message background, and a mention of the local user on a highlight. UI thread.

#include "actions/message_parts.h"
#include "platform/ui/rich_text.h"
#include "platform/ui/theme.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace chat::ui {

// The mention colour of a person, remembered per person id (the colour is a pure function of
// the id, so entries never go stale).
class MentionColors {
  public:
    ruvo_ui::Color color(const std::string& person_id);

  private:
    std::unordered_map<std::string, ruvo_ui::Color> m_colors;
};

// The mentions that can be drawn, sorted by start: ranges inside the text that begin and end
// on character boundaries and do not overlap an earlier mention. Empty ranges are skipped.
std::vector<actions::Mention> drawable_mentions(std::string_view text,
                                                std::span<const actions::Mention> mentions);

// The mention colour moved towards white or black until it reads at 4.5:1 on `background`.
ruvo_ui::Color readable_mention_color(ruvo_ui::Color person_color, ruvo_ui::Color background);

// A tint of the mention colour over `background` that keeps 3:1 between itself and `mention`.
ruvo_ui::Color self_mention_highlight(ruvo_ui::Color mention, ruvo_ui::Color background);

// The text split at its drawable mentions; `is_me` tells which mentioned persons are the local
// user.
template <typename IsMe>
ruvo_ui::RichTextLayout build_message_text(std::string_view text,
                                           std::span<const actions::Mention> mentions,
                                           const ruvo_ui::Theme& theme, ruvo_ui::Color background,
                                           MentionColors& colors, IsMe&& is_me)
{
    ruvo_ui::RichTextLayout rich;
    std::size_t at = 0;
    for (const auto& mention : drawable_mentions(text, mentions)) {
        rich.push(text.substr(at, mention.start - at), theme.text);
        auto color = readable_mention_color(colors.color(mention.user), background);
        std::optional<ruvo_ui::Color> highlight;
        if (is_me(mention.user))
            highlight = self_mention_highlight(color, background);
        rich.push(text.substr(mention.start, mention.len), color, highlight);
        at = mention.start + mention.len;
    }
    rich.push(text.substr(at), theme.text);
    return rich;
}

} // namespace chat::ui
