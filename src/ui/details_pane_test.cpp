/*
 * Checks the details pane: the people pane's title, subtitle and row order, and the hit regions
 * the people and thread panes register. The frame tests draw through ConversationFixture with the
 * pane forced shown. A region counts as inside the pane when its left edge is at or right of the
 * pane's left edge. The thread tests also cover the compact layout at two zooms and a user without
 * permission to write.
 */
#include "ui/conversation_fixture.h"
#include "ui/details_pane.h"
#include "ui/people_pane.h"
#include "ui/thread_pane.h"

#include <gtest/gtest.h>

namespace chat::ui {
namespace {

using testing::ConversationFixture;

// Builds a person with the given id, name, agent flag and presence; the remaining fields are
// fixed.
doc::PersonRecord person(std::string id, std::string name, bool agent = false,
                         doc::Presence presence = doc::Presence::Online)
{
    return {std::move(id), std::move(name), "XX", 0, agent, presence};
}

// One row of the table test: the people of the projection and the expected title and subtitle.
struct TitleCase {
    const char* name;
    std::vector<doc::PersonRecord> people;
    const char* title;
    const char* subtitle;
};

TEST(PeoplePane, TitleAndNounFollowAgentsAndCount)
{
    // One agent switches the noun to collaborators whatever the count, and a count of one gives
    // the singular. The subtitle names workspace "Acme", which the selection points at through
    // "ws_a".
    const TitleCase cases[] = {
        {"humans only", {person("u_a", "Ana"), person("u_b", "Ben")}, "People", "2 people · Acme"},
        {"one human", {person("u_a", "Ana")}, "People", "1 person · Acme"},
        {"one agent among humans",
         {person("u_a", "Ana"), person("u_bot", "Bot", true), person("u_b", "Ben")},
         "Collaborators",
         "3 collaborators · Acme"},
        {"a lone agent", {person("u_bot", "Bot", true)}, "Collaborators", "1 collaborator · Acme"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChatState state;
        state.selection.workspace = "ws_a";
        auto& projection = state.projection_mut();
        projection.workspaces = {{"ws_a", "Acme", "A", 0, 0}};
        projection.people = c.people;
        EXPECT_EQ(people_title(projection), c.title);
        EXPECT_EQ(people_subtitle(state), c.subtitle);
    }
}

TEST(PeoplePane, VoiceParticipantsComeFirstThenPresenceThenName)
{
    ChatState state;
    auto& projection = state.projection_mut();
    projection.channels = {{.id = "c_v", .name = "Huddle", .voice = true}};
    projection.people = {
        person("u_a", "Ana", false, doc::Presence::Offline),
        person("u_b", "Ben", false, doc::Presence::Online),
        person("u_c", "Cleo", false, doc::Presence::Dnd),
        person("u_d", "Dev", false, doc::Presence::Idle),
        person("u_z", "Zed", false, doc::Presence::Offline),
    };
    // Zed is offline but in the voice channel, so he leads. The rest follow presence Online, Idle,
    // Dnd, Offline, then name.
    projection.voice["c_v"] = {{.user = "u_z"}};
    std::vector<std::string> order;
    for (const auto& row : people_rows(state))
        order.push_back(row.person->name);
    EXPECT_EQ(order, (std::vector<std::string>{"Zed", "Ben", "Dev", "Cleo", "Ana"}));
    // The voice participant's row carries the voice channel's name.
    EXPECT_EQ(people_rows(state).front().voice_channel, "Huddle");
}

TEST(PeoplePane, TheCloseButtonIsTheOnlyRegion)
{
    ConversationFixture f;
    f.state.details_pane.override_shown = true;
    f.frame();
    f.frame();
    auto pane = details_rect(f.state);
    std::vector<HitKind> inside;
    for (const auto& region : f.state.hits.regions())
        if (region.rect.x0 >= pane.x0)
            inside.push_back(region.kind);
    EXPECT_EQ(inside, std::vector<HitKind>{HitKind::ToggleRightFlap});
    auto close = f.regions(HitKind::ToggleRightFlap).back().rect;
    // A 28-pixel square, 12 pixels in from the pane's right edge and 12 from the top.
    EXPECT_EQ(close, (ruvo_ui::Rect{pane.x1 - 40, 12, pane.x1 - 12, 40}));
}

TEST(ThreadPane, CompactLayoutShowsBackUpToZoom125AndTheCrossAbove)
{
    struct Case {
        float z;
        bool back;
    };
    for (auto c : {Case{1.25f, true}, Case{1.3f, false}}) {
        SCOPED_TRACE(c.z);
        // At 1000×800 the fixture is compact but not narrow at both zooms, so only the zoom
        // decides between back button and cross.
        ConversationFixture f(1000, 800); // compact, not narrow, at both zooms
        f.state.selection.thread_open = "m_concept";
        f.state.details_pane.override_shown = true;
        f.frame(c.z);
        ASSERT_TRUE(f.state.compact);
        ASSERT_FALSE(f.state.narrow);
        EXPECT_EQ(thread_pane_back_mode(f.state), c.back);
        auto closes = f.regions(HitKind::CloseThread);
        ASSERT_EQ(closes.size(), 1u);
        auto pane = details_rect(f.state);
        EXPECT_EQ(pane, f.state.rect); // an open thread fills the compact widget
        if (c.back) {
            // Up to zoom 1.25 the back button keeps a fixed rect at the top left.
            EXPECT_EQ(closes[0].rect, (ruvo_ui::Rect{12, 10, 78, 42}));
        } else {
            // Above it the cross is pinned 12 pixels from the right edge. Its expected width uses
            // a factor of 1.2, not the zoom, while its top scales with the zoom 1.3.
            double zs = 1.2;
            EXPECT_NEAR(closes[0].rect.x1, 1000 - 12, 1e-9);
            EXPECT_NEAR(closes[0].rect.width(), 44 * zs, 1e-9);
            EXPECT_NEAR(closes[0].rect.y0, 8 * 1.3, 1e-6);
        }
    }
}

TEST(ThreadPane, RowsRegisterNothingSoReactionsThereAreInert)
{
    ConversationFixture f;
    f.state.selection.thread_open = "m_concept";
    f.state.details_pane.override_shown = true;
    f.frame();
    f.frame();
    auto pane = details_rect(f.state);
    // The fixture's default width is 1280 and the pane is 360 wide.
    ASSERT_EQ(pane.x0, 1280 - 360);
    std::vector<HitKind> inside;
    for (const auto& region : f.state.hits.regions())
        if (region.rect.x0 >= pane.x0)
            inside.push_back(region.kind);
    // The close button and the reply composer with its buttons; nothing from the rows.
    EXPECT_EQ(inside, (std::vector<HitKind>{HitKind::CloseThread, HitKind::FocusThread, HitKind::Send,
                                            HitKind::ComposerEmoji}));
    // Anywhere between the header and the composer nothing answers a click.
    auto composer = f.regions(HitKind::FocusThread).front().rect;
    // Probes every 10 pixels, from y = 60 down to the composer, 80 pixels into the pane.
    for (double y = 60; y < composer.y0; y += 10)
        EXPECT_EQ(f.state.hits.topmost_at({pane.x0 + 80, y}), nullptr) << y;

    auto replies = thread_replies(f.state.projection(), "m_concept");
    // The fixture's thread "m_concept" has three replies, the first by "u_tomas".
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0]->author, "u_tomas");
}

TEST(ThreadPane, AViewOnlyUserGetsNoComposerRegion)
{
    ConversationFixture f;
    f.state.permissions = ruvo_ui::PermissionContext::denied();
    f.state.selection.thread_open = "m_concept";
    f.state.details_pane.override_shown = true;
    f.frame();
    // Without permission the composer registers nothing, while the close button remains.
    EXPECT_TRUE(f.regions(HitKind::FocusThread).empty());
    EXPECT_EQ(f.regions(HitKind::CloseThread).size(), 1u);
}

} // namespace
} // namespace chat::ui
