/*
 * Tests the navigation pane's actions against a ChatFixture document. It covers clicks on the
 * inbox, workspace tiles and categories; adding and renaming channels and categories; swipe
 * gestures on channel rows; the context menus and their choices; and the sidebar model. Tests
 * check results through the projection, or through doc.version() where an action is expected to
 * write nothing. Table-driven tests run each case on a fresh fixture, and SCOPED_TRACE names the
 * case that fails.
 */
#include "doc/queries.h"
#include "ui/navigation_clicks.h"
#include "ui/navigation_menus.h"
#include "ui/navigation_model.h"
#include "ui/rename.h"
#include "ui/swipe.h"
#include "ui/test_fixture.h"

#include <gtest/gtest.h>
#include <regex>

namespace chat::ui {
namespace {

using testkit::ChatFixture;

// Builds a bare hit region for calling the click and menu functions directly. Its rectangle stays
// default unless the test sets it.
HitRegion region_of(HitKind kind, std::string first = {}, std::string second = {})
{
    HitRegion region;
    region.kind = kind;
    region.first = std::move(first);
    region.second = std::move(second);
    return region;
}

bool is_generated_id(const std::string& id, const std::string& prefix)
{
    // A generated id is the prefix followed by exactly 32 lowercase hex digits.
    return std::regex_match(id, std::regex(prefix + "[0-9a-f]{32}"));
}

// The channels that exist now and did not before.
std::vector<doc::ChannelRecord> new_channels(const ChatFixture& f, std::size_t before)
{
    const auto& channels = f.state.projection().channels;
    std::vector<doc::ChannelRecord> out;
    for (const auto& channel : channels) {
        // Keeps only ids made of "c_" plus 32 characters, the generated shape, so the fixture's
        // own channels are skipped.
        if (!channel.id.starts_with("c_") || channel.id.size() != 34)
            continue;
        out.push_back(channel);
    }
    // The count check fails if any new channel appears that lacks the generated shape.
    EXPECT_EQ(channels.size(), before + out.size());
    return out;
}

TEST(NavigationClicks, OpeningAChannelFromTheInboxSwitchesWorkspaceAndMarksItRead)
{
    ChatFixture f;
    f.add_messages("c_kernel", 4);
    // Sets up an open thread, a focused thread composer and a scroll position away from the latest
    // message, for the clicks below to reset.
    f.state.selection.thread_open = "m_concept";
    f.state.thread_composer_focused = true;
    f.state.scroll_offset = 120;
    f.state.stick_to_latest = false;
    click_inbox(f.state);
    EXPECT_TRUE(f.state.inbox_mode);
    EXPECT_FALSE(f.state.selection.thread_open);
    EXPECT_FALSE(f.state.thread_composer_focused);

    ASSERT_EQ(find_channel(f.state, "c_kernel")->unread, 4u);
    open_channel(f.state, "c_kernel");
    // Opening a channel from the inbox stays in inbox mode and switches the selected workspace to
    // the channel's own. The rail keeps showing the previous workspace.
    EXPECT_TRUE(f.state.inbox_mode);
    EXPECT_EQ(f.state.selection.workspace, "ws_ruvo");
    EXPECT_EQ(f.state.selection.rail_workspace, "ws_acme");
    EXPECT_EQ(f.state.selection.channel, "c_kernel");
    EXPECT_EQ(f.state.scroll_offset, 0);
    EXPECT_TRUE(f.state.stick_to_latest);
    // Marking the channel read sets the user's read count to its number of top-level messages,
    // which brings unread down to 0.
    EXPECT_EQ(doc::read_count(f.doc, "u_me", "c_kernel"), doc::top_level_count(f.doc, "c_kernel"));
    EXPECT_EQ(find_channel(f.state, "c_kernel")->unread, 0u);

    // Reading a channel already read writes nothing.
    auto version = f.doc.version();
    // Opening the channel again finds nothing new to mark, so no change is written.
    open_channel(f.state, "c_kernel");
    EXPECT_EQ(f.doc.version(), version);
}

TEST(NavigationClicks, TheWorkspaceTileLeavesTheInboxAndReturnsToItsWorkspace)
{
    ChatFixture f;
    click_inbox(f.state);
    open_channel(f.state, "c_kernel");
    f.state.selection.thread_open = "m_x";
    // The tile of another workspace leaves the inbox, closes the thread and repairs the channel
    // selection within ws_acme.
    click_current_context(f.state, "ws_acme");
    EXPECT_FALSE(f.state.inbox_mode);
    EXPECT_EQ(f.state.selection.workspace, "ws_acme");
    EXPECT_EQ(f.state.selection.channel, "c_general"); // repaired to the first channel
    EXPECT_FALSE(f.state.selection.thread_open);

    // The tile of the current workspace only leaves the inbox.
    open_channel(f.state, "c_random");
    click_inbox(f.state);
    click_current_context(f.state, "ws_acme");
    EXPECT_FALSE(f.state.inbox_mode);
    EXPECT_EQ(f.state.selection.channel, "c_random");
}

TEST(NavigationClicks, OpeningAChannelWhileNarrowHidesTheSidebar)
{
    // The fixture is 600 by 800, and at that size opening a channel hides the pane that was
    // toggled open.
    ChatFixture f(600, 800);
    f.state.nav_pane.toggle();
    ASSERT_TRUE(f.state.nav_pane.shown());
    open_channel(f.state, "c_random");
    EXPECT_FALSE(f.state.nav_pane.shown());
}

TEST(NavigationClicks, CategoryToggleFlipsTheCollapsedFlagOnlyWithPermission)
{
    ChatFixture f;
    toggle_category(f.state, "cat_acme_main");
    EXPECT_TRUE(find_category(f.state, "cat_acme_main")->collapsed);
    toggle_category(f.state, "cat_acme_main");
    EXPECT_FALSE(find_category(f.state, "cat_acme_main")->collapsed);

    // With permissions denied, the toggle leaves the flag as it was.
    f.state.permissions = ruvo_ui::PermissionContext::denied();
    toggle_category(f.state, "cat_acme_main");
    EXPECT_FALSE(find_category(f.state, "cat_acme_main")->collapsed);
}

TEST(NavigationClicks, AddingAChannelOrCategoryCreatesItAndStartsRenamingIt)
{
    ChatFixture f;
    auto before = f.state.projection().channels.size();
    add_channel(f.state, "ws_acme", "cat_acme_main");
    auto created = new_channels(f, before);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_TRUE(is_generated_id(created[0].id, "c_")) << created[0].id;
    EXPECT_EQ(created[0].name, "new-channel");
    EXPECT_EQ(created[0].category, "cat_acme_main");
    EXPECT_FALSE(created[0].voice);
    EXPECT_EQ(f.state.rename, (RenameTarget{RenameKind::Channel, created[0].id}));
    EXPECT_EQ(f.state.rename_input.text(), "new-channel");
    // The caret sits at 11, the end of "new-channel", and focus moves from the main composer to
    // the rename field.
    EXPECT_EQ(f.state.rename_input.caret(), 11u);
    EXPECT_TRUE(f.state.rename_input.focused());
    EXPECT_FALSE(f.state.main_composer.focused());

    add_category(f.state, "ws_acme");
    ASSERT_TRUE(f.state.rename);
    EXPECT_EQ(f.state.rename->kind, RenameKind::Category);
    EXPECT_TRUE(is_generated_id(f.state.rename->id, "cat_")) << f.state.rename->id;
    EXPECT_EQ(find_category(f.state, f.state.rename->id)->name, "New Category");
    EXPECT_EQ(f.state.rename_input.text(), "New Category");

    // A separate fixture with permissions denied: neither add creates anything, and no rename
    // starts.
    ChatFixture denied;
    denied.state.permissions = ruvo_ui::PermissionContext::denied();
    auto count = denied.state.projection().channels.size();
    add_channel(denied.state, "ws_acme", "cat_acme_main");
    add_category(denied.state, "ws_acme");
    EXPECT_EQ(denied.state.projection().channels.size(), count);
    EXPECT_FALSE(denied.state.rename);
}

TEST(NavigationRename, CommitTrimsAndBlanksChangeNothing)
{
    struct Case {
        const char* name;
        const char* typed;
        const char* expected;
    };
    // Surrounding whitespace is trimmed. Text that is empty after trimming keeps the old name.
    const Case cases[] = {
        {"trimmed", "  design-review \t", "design-review"},
        {"blanks", "   ", "design-crit"},
        {"empty", "", "design-crit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChatFixture f;
        begin_rename(f.state, {RenameKind::Channel, "c_crit"});
        EXPECT_EQ(f.state.rename_input.text(), "design-crit");
        f.state.rename_input.set_text(c.typed);
        commit_rename(f.state);
        EXPECT_EQ(find_channel(f.state, "c_crit")->name, c.expected);
        // In every case, committing ends the rename, clears the field and gives focus back to the
        // main composer.
        EXPECT_FALSE(f.state.rename);
        EXPECT_EQ(f.state.rename_input.text(), "");
        EXPECT_FALSE(f.state.rename_input.focused());
        EXPECT_TRUE(f.state.main_composer.focused());
    }
}

TEST(NavigationRename, CancelSendsNothingAndACategoryRenames)
{
    ChatFixture f;
    begin_rename(f.state, {RenameKind::Category, "cat_acme_voice"});
    f.state.rename_input.set_text("Calls");
    auto version = f.doc.version();
    cancel_rename(f.state);
    EXPECT_EQ(f.doc.version(), version);
    EXPECT_FALSE(f.state.rename);
    EXPECT_EQ(f.state.rename_input.text(), "");

    begin_rename(f.state, {RenameKind::Category, "cat_acme_voice"});
    f.state.rename_input.set_text("Calls");
    commit_rename(f.state);
    EXPECT_EQ(find_category(f.state, "cat_acme_voice")->name, "Calls");

    // A missing item starts from an empty field.
    begin_rename(f.state, {RenameKind::Channel, "c_gone"});
    EXPECT_EQ(f.state.rename_input.text(), "");
}

TEST(NavigationSwipe, OnlyAFarLeftSwipeDeletesAndAStillPressOpens)
{
    struct Case {
        const char* name;
        double dx;
        bool deleted;
        bool opened;
    };
    // A release 88 to the left deletes, while 87 springs back. A move of under 6 in either
    // direction counts as a press and opens the channel, and exactly 6 does neither.
    const Case cases[] = {
        {"87 to the left springs back", -87, false, false},
        {"88 to the left deletes", -88, true, false},
        {"far to the right never deletes", 200, false, false},
        {"under 6 opens", -5.9, false, true},
        {"under 6 to the right opens", 5, false, true},
        {"6 does neither", -6, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChatFixture f;
        f.draw_navigation();
        const auto* row = f.region(HitKind::Channel, "c_frontend");
        ASSERT_NE(row, nullptr);
        // The press starts 20 in from the row's right edge, centred vertically. The end point adds
        // 3 vertically.
        ruvo_ui::Point start{row->rect.x1 - 20, (row->rect.y0 + row->rect.y1) / 2};
        ASSERT_TRUE(swipe_press(f.state, *row, start));
        EXPECT_EQ(f.state.selection.channel, "c_crit"); // nothing happens on press
        ruvo_ui::Point end{start.x + c.dx, start.y + 3};
        swipe_move(f.state, end);
        // The row's offset follows only leftward movement. A drag to the right leaves it at 0.
        EXPECT_NEAR(swipe_offset(f.state, "c_frontend"), std::max(-c.dx, 0.0), 1e-9);
        swipe_release(f.state, end);
        // Every release ends the swipe, whatever else it did.
        EXPECT_FALSE(f.state.swipe.active);
        EXPECT_EQ(find_channel(f.state, "c_frontend") == nullptr, c.deleted);
        EXPECT_EQ(f.state.selection.channel == "c_frontend", c.opened);
    }
}

TEST(NavigationSwipe, APressOnAnotherWorkspacesInboxRowOpensAtOnce)
{
    ChatFixture f;
    click_inbox(f.state);
    f.draw_navigation();
    const auto* row = f.region(HitKind::Channel, "c_music");
    ASSERT_NE(row, nullptr);
    // On an inbox row from another workspace, the press opens the channel at once and switches
    // workspace, without starting a swipe.
    EXPECT_TRUE(swipe_press(f.state, *row, {row->rect.x0 + 5, row->rect.y0 + 5}));
    EXPECT_FALSE(f.state.swipe.active);
    EXPECT_EQ(f.state.selection.channel, "c_music");
    EXPECT_EQ(f.state.selection.workspace, "ws_jam");

    auto other = region_of(HitKind::Inbox);
    other.rect = {0, 0, 10, 10};
    // A press on a region that is not a channel row is not taken.
    EXPECT_FALSE(swipe_press(f.state, other, {1, 1}));
}

TEST(NavigationMenus, EachTargetGetsItsEntries)
{
    using Labels = std::vector<std::string>;
    // The expected labels are in menu order, and their positions are the indexes the choice tests
    // pass.
    const Labels channel{"Delete", "Archive / unarchive", "Rename", "Move up", "Move down"};
    const Labels category{"New text channel", "New voice channel", "Rename", "Collapse / expand",
                          "Delete"};
    struct Case {
        const char* name;
        HitRegion region;
        MenuTarget target;
        Labels labels;
    };
    const Case cases[] = {
        {"text channel", region_of(HitKind::Channel, "c_crit"),
         MenuTarget{MenuTargetKind::Channel, "c_crit"}, channel},
        {"voice channel", region_of(HitKind::VoiceChannel, "c_huddle"),
         MenuTarget{MenuTargetKind::Channel, "c_huddle"}, channel},
        {"category row", region_of(HitKind::CategoryToggle, "cat_acme_main"),
         MenuTarget{MenuTargetKind::Category, "cat_acme_main"}, category},
        {"category plus", region_of(HitKind::AddChannel, "ws_acme", "cat_acme_voice"),
         MenuTarget{MenuTargetKind::Category, "cat_acme_voice"}, category},
        {"anything else",
         region_of(HitKind::ToggleLeftFlap),
         MenuTarget{MenuTargetKind::Workspace, "ws_acme"},
         {"New category"}},
    };
    ChatFixture f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The menu is opened near the lower right corner of the 1280 by 800 fixture and must be
        // clamped back inside it.
        ruvo_ui::Point corner{1270, 790};
        auto open = build_navigation_menu(f.state, &c.region, corner);
        ASSERT_TRUE(open);
        EXPECT_EQ(open->target, c.target);
        Labels labels;
        for (const auto& item : open->menu.items()) {
            labels.push_back(item.label);
            // Only entries labelled Delete are destructive, and every entry has an icon.
            EXPECT_EQ(item.destructive, item.label == "Delete") << item.label;
            EXPECT_NE(item.icon, ruvo_ui::Icon::None) << item.label;
        }
        EXPECT_EQ(labels, c.labels);
        // The built menu comes back already open.
        EXPECT_TRUE(open->menu.is_open());
        auto rect = open->menu.rect();
        EXPECT_LE(rect.x1, 1280);
        EXPECT_LE(rect.y1, 800);
        // 220 is context_menu_width.
        EXPECT_EQ(rect.width(), 220);
    }
    // Without a region, no menu is built.
    EXPECT_FALSE(build_navigation_menu(f.state, nullptr, {5, 5}));
}

TEST(NavigationMenus, ChannelChoicesDeleteArchiveReorderAndRename)
{
    const MenuTarget crit{MenuTargetKind::Channel, "c_crit"};
    {
        ChatFixture f;
        // Deleting or archiving the open channel moves the selection to c_general.
        apply_navigation_menu_choice(f.state, crit, 0); // Delete the open channel
        EXPECT_EQ(find_channel(f.state, "c_crit"), nullptr);
        EXPECT_EQ(f.state.selection.channel, "c_general");
    }
    {
        ChatFixture f;
        apply_navigation_menu_choice(f.state, crit, 1); // Archive the open channel
        EXPECT_TRUE(find_channel(f.state, "c_crit")->archived);
        EXPECT_EQ(f.state.selection.channel, "c_general");
        apply_navigation_menu_choice(f.state, crit, 1); // and back
        EXPECT_FALSE(find_channel(f.state, "c_crit")->archived);
        EXPECT_EQ(f.state.selection.channel, "c_general");
    }
    {
        ChatFixture f;
        apply_navigation_menu_choice(f.state, crit, 2);
        EXPECT_EQ(f.state.rename, (RenameTarget{RenameKind::Channel, "c_crit"}));

        auto ids = [&] {
            std::vector<std::string> out;
            for (const auto* channel : sidebar_channels(f.state, "cat_acme_main"))
                out.push_back(channel->id);
            return out;
        };
        // Index 3 moves a channel up one place within its category, and index 4 moves one down one
        // place.
        apply_navigation_menu_choice(f.state, {MenuTargetKind::Channel, "c_frontend"}, 3);
        EXPECT_EQ(ids(),
                  (std::vector<std::string>{"c_general", "c_frontend", "c_crit", "c_random"}));
        apply_navigation_menu_choice(f.state, {MenuTargetKind::Channel, "c_general"}, 4);
        EXPECT_EQ(ids(),
                  (std::vector<std::string>{"c_frontend", "c_general", "c_crit", "c_random"}));
    }
    {
        ChatFixture f;
        f.state.permissions = ruvo_ui::PermissionContext::denied();
        apply_navigation_menu_choice(f.state, crit, 0);
        EXPECT_NE(find_channel(f.state, "c_crit"), nullptr);
        auto row = region_of(HitKind::Channel, "c_crit");
        // A swipe 150 to the left, past the distance that deletes, is refused as well when
        // permissions are denied.
        ASSERT_TRUE(swipe_press(f.state, row, {200, 10}));
        swipe_release(f.state, {50, 10});
        EXPECT_NE(find_channel(f.state, "c_crit"), nullptr);
    }
}

TEST(NavigationMenus, CategoryAndWorkspaceChoices)
{
    ChatFixture f;
    const MenuTarget voice{MenuTargetKind::Category, "cat_acme_voice"};
    auto before = f.state.projection().channels.size();
    // Index 1 of a category menu creates a voice channel in that category and starts renaming it.
    apply_navigation_menu_choice(f.state, voice, 1); // New voice channel
    auto created = new_channels(f, before);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_TRUE(created[0].voice);
    EXPECT_EQ(created[0].name, "New Voice");
    EXPECT_EQ(created[0].category, "cat_acme_voice");
    EXPECT_EQ(f.state.rename, (RenameTarget{RenameKind::Channel, created[0].id}));

    apply_navigation_menu_choice(f.state, voice, 0); // New text channel
    created = new_channels(f, before);
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(f.state.rename_input.text(), "new-channel");

    apply_navigation_menu_choice(f.state, voice, 2);
    EXPECT_EQ(f.state.rename, (RenameTarget{RenameKind::Category, "cat_acme_voice"}));
    apply_navigation_menu_choice(f.state, voice, 3);
    EXPECT_TRUE(find_category(f.state, "cat_acme_voice")->collapsed);

    apply_navigation_menu_choice(f.state, voice, 4); // Delete: its channels stay, uncategorised
    EXPECT_EQ(find_category(f.state, "cat_acme_voice"), nullptr);
    std::vector<std::string> loose;
    for (const auto* channel : sidebar_channels(f.state, ""))
        loose.push_back(channel->id);
    // Four channels are left with no category after the delete.
    EXPECT_EQ(loose.size(), 4u);

    auto categories = f.state.projection().categories.size();
    // Index 0 of the workspace menu adds a category and starts renaming it.
    apply_navigation_menu_choice(f.state, {MenuTargetKind::Workspace, "ws_acme"}, 0);
    EXPECT_EQ(f.state.projection().categories.size(), categories + 1);
    ASSERT_TRUE(f.state.rename);
    EXPECT_EQ(f.state.rename->kind, RenameKind::Category);

    // Indexes past the end do nothing.
    auto version = f.doc.version();
    // Index 5 is past the five category entries, and index 1 is past the single workspace entry.
    apply_navigation_menu_choice(f.state, voice, 5);
    apply_navigation_menu_choice(f.state, {MenuTargetKind::Workspace, "ws_acme"}, 1);
    EXPECT_EQ(f.doc.version(), version);
}

TEST(NavigationModel, AChannelWhoseCategoryIsGoneStaysReachable)
{
    ChatFixture f;
    // Points c_random at a category id that does not exist in the document.
    f.write_field("channels", "c_random", "category", "cat_deleted_elsewhere");
    std::vector<std::string> loose;
    for (const auto* channel : sidebar_channels(f.state, ""))
        loose.push_back(channel->id);
    // The channel is listed with the uncategorised channels instead of disappearing.
    EXPECT_EQ(loose, std::vector<std::string>{"c_random"});
}

} // namespace
} // namespace chat::ui
