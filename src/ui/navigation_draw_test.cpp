#include "platform/ui/paint.h"
#include "ui/dispatch.h"
#include "ui/identity_panel.h"
#include "ui/navigation_clicks.h"
#include "ui/navigation_model.h"
#include "ui/rename.h"
#include "ui/test_fixture.h"

#include <gtest/gtest.h>

namespace chat::ui {
namespace {

using testkit::ChatFixture;
using Ids = std::vector<std::string>;

// Whether `color` is close to `expected` (anti-aliasing and rounding aside).
bool near_color(ruvo_ui::Color color, ruvo_ui::Color expected)
{
    return std::abs(color.r - expected.r) < 0.01 && std::abs(color.g - expected.g) < 0.01 &&
           std::abs(color.b - expected.b) < 0.01;
}

TEST(NavigationPane, RegistersTheRailAndTheCurrentWorkspacesItemsInPaintOrder)
{
    ChatFixture f;
    f.draw_navigation();
    const auto& regions = f.state.hits.regions();
    ASSERT_FALSE(regions.empty());
    EXPECT_EQ(regions[0].kind, HitKind::Inbox);
    EXPECT_EQ(regions[1].kind, HitKind::CurrentContext);
    EXPECT_EQ(regions[1].first, "ws_acme");
    EXPECT_EQ(f.region_ids(HitKind::AddCategory), Ids{"ws_acme"});
    EXPECT_EQ(f.region_ids(HitKind::Channel),
              (Ids{"c_general", "c_crit", "c_frontend", "c_random"}));
    EXPECT_EQ(f.region_ids(HitKind::VoiceChannel), (Ids{"c_standup", "c_huddle"}));
    EXPECT_EQ(f.region_ids(HitKind::CategoryToggle), (Ids{"cat_acme_main", "cat_acme_voice"}));
    auto add = f.regions(HitKind::AddChannel);
    ASSERT_EQ(add.size(), 2u);
    EXPECT_EQ(add[0].first, "ws_acme");
    EXPECT_EQ(add[0].second, "cat_acme_main");
    for (const auto& region : regions) {
        EXPECT_GE(region.rect.x0, 0);
        EXPECT_LE(region.rect.x1, 316);
    }
    // Rows stack downwards without overlapping.
    auto rows = f.regions(HitKind::Channel);
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_GE(rows[i].rect.y0, rows[i - 1].rect.y1);
}

TEST(NavigationPane, ACollapsedCategoryListsNoChannels)
{
    ChatFixture f;
    toggle_category(f.state, "cat_acme_main");
    f.draw_navigation();
    EXPECT_TRUE(f.region_ids(HitKind::Channel).empty());
    EXPECT_EQ(f.region_ids(HitKind::VoiceChannel), (Ids{"c_standup", "c_huddle"}));
}

TEST(NavigationPane, TheRailBadgeShowsTheTotalUnreadUpTo99)
{
    ChatFixture f;
    f.read_everything();
    // Inside the badge circle, clear of its digits.
    auto badge_painted = [&] {
        f.draw_navigation();
        return near_color(f.pixel(52, 30), f.theme.danger);
    };
    EXPECT_EQ(total_unread(f.state), 0u);
    EXPECT_FALSE(badge_painted());

    f.add_messages("c_random", 99);
    EXPECT_EQ(unread_badge_text(total_unread(f.state)), "99");
    EXPECT_TRUE(badge_painted());
    f.add_messages("c_kernel", 1); // another workspace counts too
    EXPECT_EQ(unread_badge_text(total_unread(f.state)), "99+");

    // The open channel counts nothing and shows no pill.
    f.add_messages("c_crit", 5);
    EXPECT_EQ(total_unread(f.state), 100u);
}

TEST(NavigationPane, ArchivedChannelsAppearNowhere)
{
    ChatFixture f;
    f.add_messages("c_frontend", 3);
    auto before = total_unread(f.state);
    f.apply(actions::ArchiveChannel{"c_frontend", true});
    EXPECT_EQ(total_unread(f.state), before - 3);

    f.draw_navigation();
    EXPECT_EQ(f.region(HitKind::Channel, "c_frontend"), nullptr);
    click_inbox(f.state);
    f.draw_navigation();
    EXPECT_EQ(f.region(HitKind::Channel, "c_frontend"), nullptr);
    EXPECT_NE(f.region(HitKind::Channel, "c_random"), nullptr);
}

TEST(NavigationPane, TheInboxGroupsByWorkspaceNameAndSortsByUnreadThenOrder)
{
    ChatFixture f;
    f.read_everything();
    f.add_messages("c_random", 3);
    f.add_messages("c_frontend", 5);
    f.add_messages("c_compositor", 1);
    f.write_field("workspaces", "ws_acme", "name", "Zeta Design");
    click_inbox(f.state);
    f.draw_navigation();
    EXPECT_EQ(f.region_ids(HitKind::Channel),
              (Ids{"c_compositor", "c_kernel", "c_fssync", "c_releases", // Ruvo Core
                   "c_ideas", "c_music",                                 // Weekend Jam
                   "c_frontend", "c_random", "c_general", "c_crit"}));   // Zeta Design
    EXPECT_TRUE(f.region_ids(HitKind::VoiceChannel).empty());
    EXPECT_TRUE(f.region_ids(HitKind::CategoryToggle).empty());
}

TEST(NavigationPane, TheOnlineChipCountsPeopleOrCollaborators)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> statuses;
        const char* agent;
        const char* expected;
    };
    const Case cases[] = {
        {"demo workspace", {}, nullptr, "3 people online"},
        {"only me online", {{"u_hana", "idle"}, {"u_elin", "offline"}}, nullptr, "1 person online"},
        {"an agent makes collaborators", {}, "u_tomas", "3 collaborators online"},
        {"one collaborator",
         {{"u_hana", "dnd"}, {"u_elin", "offline"}},
         "u_hana",
         "1 collaborator online"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChatFixture f;
        for (auto [person, status] : c.statuses)
            f.write_field("users", person, "status", status);
        if (c.agent)
            f.write_flag("users", c.agent, "agent", true);
        EXPECT_EQ(online_chip_text(f.state), c.expected);
    }
}

TEST(NavigationPane, WithoutAPeopleEntryForMeThereIsNoChipAndNoIdentityPanelOutsideCalls)
{
    ChatFixture f;
    EXPECT_TRUE(shows_identity_panel(f.state));
    f.state.me = {"u_newcomer", {}, "New", "NE", 2};
    refresh_projection(f.state);
    EXPECT_EQ(online_chip_text(f.state), std::nullopt);
    EXPECT_FALSE(shows_identity_panel(f.state));
    f.draw_navigation();
    EXPECT_EQ(identity_panel_height(f.state, f.context()), 0);
    // The list then runs to the bottom: nothing of the panel's rail colour at the bottom left.
    EXPECT_FALSE(near_color(f.pixel(200, 790), f.theme.rail));

    f.state.call.in_call = true;
    f.state.call.channel = "c_huddle";
    f.draw_navigation();
    EXPECT_TRUE(shows_identity_panel(f.state));
    EXPECT_EQ(f.regions(HitKind::CallMute).size(), 1u);
    EXPECT_EQ(f.regions(HitKind::CallDeafen).size(), 1u);
    EXPECT_LT(f.regions(HitKind::CallDeafen)[0].rect.x1, f.regions(HitKind::CallMute)[0].rect.x0);
}

TEST(NavigationPane, ARenamedItemShowsTheFieldInsteadOfItsRegion)
{
    ChatFixture f;
    begin_rename(f.state, {RenameKind::Channel, "c_random"});
    f.draw_navigation();
    EXPECT_EQ(f.region(HitKind::Channel, "c_random"), nullptr);
    auto field = f.regions(HitKind::FocusRename);
    ASSERT_EQ(field.size(), 1u);
    EXPECT_EQ(f.state.hits.topmost_at({field[0].rect.x0 + 2, field[0].rect.y0 + 2})->kind,
              HitKind::FocusRename);

    // A category keeps its toggle, with the field on top.
    begin_rename(f.state, {RenameKind::Category, "cat_acme_voice"});
    f.draw_navigation();
    field = f.regions(HitKind::FocusRename);
    ASSERT_EQ(field.size(), 1u);
    EXPECT_NE(f.region(HitKind::CategoryToggle, "cat_acme_voice"), nullptr);
    ruvo_ui::Point inside{field[0].rect.x0 + 10, (field[0].rect.y0 + field[0].rect.y1) / 2};
    EXPECT_EQ(f.state.hits.topmost_at(inside)->kind, HitKind::FocusRename);
}

TEST(NavigationPane, ANarrowSidebarSlidesInFromTheLeft)
{
    ChatFixture f(600, 800);
    f.draw_navigation();
    for (const auto& region : f.state.hits.regions())
        EXPECT_LE(region.rect.x1, 0);
    f.state.nav_pane.value = 1;
    f.draw_navigation();
    EXPECT_EQ(f.regions(HitKind::Inbox).at(0).rect.x0, 10);
}

} // namespace
} // namespace chat::ui
