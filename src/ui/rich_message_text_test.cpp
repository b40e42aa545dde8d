/*
 * Checks three things: which mentions drawable_mentions keeps, table-driven with one traced case
 * per rule; that mention colours and self highlights keep their contrast on both themes; and how
 * build_message_text splits a message into spans.
 */
#include "ui/rich_message_text.h"

#include <gtest/gtest.h>
#include <limits>

namespace chat::ui {
namespace {

// Builds a mention of `user` starting at byte `start` and spanning `len` bytes.
actions::Mention at(std::uint64_t start, std::uint64_t len, std::string user = "u_a")
{
    return {std::move(user), start, len, false};
}

struct MentionCase {
    const char* name;
    std::string text;
    std::vector<actions::Mention> mentions;
    std::vector<std::uint64_t> drawn_starts;
};

TEST(RichMessageText, SkipsMentionsThatOverlapSplitACharacterOrLeaveTheText)
{
    const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
    // "é" is two bytes, so byte 1 of "é@ana" and byte 2 of "@éa" fall inside it. With `huge`,
    // start + len would wrap, which drawable_mentions avoids by comparing len with size minus
    // start.
    const MentionCase cases[] = {
        {"sorted by start", "@ana and @ben", {at(9, 4), at(0, 4)}, {0, 9}},
        {"overlap with an earlier one", "@anabel", {at(0, 4), at(2, 5)}, {0}},
        {"inside a multi-byte character", "é@ana", {at(1, 5)}, {}},
        {"ending inside a character", "@éa", {at(0, 2)}, {}},
        {"past the end", "@ana", {at(2, 5)}, {}},
        {"a length that would overflow", "@ana", {at(1, huge)}, {}},
        {"empty", "@ana", {at(0, 0)}, {}},
        {"the whole text", "@ana", {at(0, 4)}, {0}},
    };
    for (const auto& c : cases) {
        // Names the failing case in the output, since all cases share one loop.
        SCOPED_TRACE(c.name);
        std::vector<std::uint64_t> starts;
        for (const auto& m : drawable_mentions(c.text, c.mentions))
            starts.push_back(m.start);
        EXPECT_EQ(starts, c.drawn_starts);
    }
}

TEST(RichMessageText, MentionsReadOnBothThemesAndTheSelfHighlightKeepsThreeToOne)
{
    MentionColors colors;
    for (const auto& theme : {ruvo_ui::Theme::dark(), ruvo_ui::Theme::light()}) {
        for (std::string id : {"u_me", "u_hana", "u_kofi", "u_x", "someone-else"}) {
            SCOPED_TRACE(id);
            auto color = readable_mention_color(colors.color(id), theme.window_surface);
            EXPECT_GE(ruvo_ui::contrast_ratio(color, theme.window_surface), 4.5 - 1e-9);
            auto highlight = self_mention_highlight(color, theme.window_surface);
            EXPECT_GE(ruvo_ui::contrast_ratio(color, highlight), 3.0);
            // A highlight equal to the background would mean no tint step reached 3:1 and the loop
            // fell through.
            EXPECT_NE(highlight, theme.window_surface); // a visible tint
        }
    }
}

TEST(RichMessageText, SplitsTheTextAtItsMentions)
{
    MentionColors colors;
    auto theme = ruvo_ui::Theme::dark();
    // In "hey @ana and @ben!", "@ana" is bytes 4..8 and "@ben" bytes 13..17, giving the spans "hey
    // ", "@ana", " and ", "@ben", "!". Only "@ana" belongs to u_me, so only span 1 has a
    // background.
    std::vector<actions::Mention> mentions{at(4, 4, "u_me"), at(13, 4, "u_b")};
    auto rich = build_message_text("hey @ana and @ben!", mentions, theme, theme.window_surface,
                                   colors, [](const std::string& id) { return id == "u_me"; });
    ASSERT_EQ(rich.spans().size(), 5u);
    EXPECT_EQ(rich.plain_text(), "hey @ana and @ben!");
    EXPECT_EQ(rich.spans()[1].text, "@ana");
    EXPECT_TRUE(rich.spans()[1].background.has_value());
    EXPECT_FALSE(rich.spans()[3].background.has_value());
    EXPECT_EQ(rich.spans()[0].color, theme.text);
}

} // namespace
} // namespace chat::ui
