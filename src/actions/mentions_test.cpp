/*
 * Table-driven checks of extract_mentions against one fixed candidate list. Each case pairs a text
 * with the mentions expected, given as user, byte start, byte length and agent flag in the
 * original text. A second test covers equal-length names and an empty candidate list.
 */
#include "actions/mentions.h"

#include <gtest/gtest.h>

namespace {

using chat::actions::extract_mentions;
using chat::actions::Mention;
using chat::actions::MentionCandidate;

// The list includes an empty name that must never match, and "Anabel" is the only agent, so the
// test shows the flag is carried into the result.
TEST(ExtractMentions, FindsTheLongestNameAtEachEligibleAtSign)
{
    // Shorter names first, so only the length ordering can prefer "Ops Lead" and "Anabel".
    const std::vector<MentionCandidate> people = {
        {"u_ops", "Ops", false},      {"u_lead", "Ops Lead", false}, {"u_ana", "Ana", false},
        {"u_anabel", "Anabel", true}, {"u_emile", "Émile", false},   {"u_kai", "Kai", false},
        {"u_nameless", "", false},
    };
    struct Case {
        const char* name;
        std::string text;
        std::vector<Mention> expected;
    };
    const Case cases[] = {
        {"longer name wins, case ignored", "hi @ops lead!", {{"u_lead", 3, 9, false}}},
        {"short name alone", "hi @Ops", {{"u_ops", 3, 4, false}}},
        {"after a letter", "mail a@ops", {}},
        {"after an opening bracket", "(@ops)", {}},
        {"letter after the name", "@opsy", {}},
        {"digit after the name", "@ana2", {}},
        {"non-ASCII letter after the name", "@anaé", {}},
        {"two people, agent flag kept",
         "@Anabel and @ana.",
         {{"u_anabel", 0, 7, true}, {"u_ana", 12, 4, false}}},
        {"unicode lower-casing", "@ÉMILE ok", {{"u_emile", 0, 7, false}}},
        {"no-break space before the at sign", "x\u00A0@ops", {{"u_ops", 3, 4, false}}},
        {"line break between mentions",
         "@ops\n@ana",
         {{"u_ops", 0, 4, false}, {"u_ana", 5, 4, false}}},
        {"scan resumes after the name", "@ops@ops", {{"u_ops", 0, 4, false}}},
        {"doubled at sign", "@@ops", {}},
        {"no name after the at sign", "@ hello", {}},
        // KELVIN SIGN (3 bytes) lower-cases to "k" (1 byte): positions stay those of the text.
        {"lower-casing that shortens a character", "\u212A @\u212Aai!", {{"u_kai", 4, 6, false}}},
        {"bytes that are not UTF-8 before", "\xff@ops", {}},
        {"bytes that are not UTF-8 after", "@ops\xff", {{"u_ops", 0, 4, false}}},
        {"cut sequence at the end", "@ana\xc3", {{"u_ana", 0, 4, false}}},
    };
    // SCOPED_TRACE puts the case's name into any failure message, since all cases share one loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extract_mentions(c.text, people), c.expected);
    }
}

TEST(ExtractMentions, EqualLengthsKeepTheCandidateOrder)
{
    const std::vector<MentionCandidate> people = {{"u_first", "Sam", false},
                                                  {"u_second", "SAM", false}};
    // "Sam" and "SAM" lower to the same text and have equal lengths, so only the stable sort keeps
    // u_first ahead.
    ASSERT_EQ(extract_mentions("@sam", people).size(), 1u);
    EXPECT_EQ(extract_mentions("@sam", people)[0].user, "u_first");
    // With no candidates, extract_mentions returns before building the lowered copy.
    EXPECT_TRUE(extract_mentions("@sam", {}).empty());
}

} // namespace
