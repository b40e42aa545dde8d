/*
 * Tests pin the layout breakpoints, the pane animation and the geometry the conversation column is
 * placed by. Each starts from a fresh ChatState whose rect is set by hand before select_modes
 * runs. Expected numbers follow from the constants: 316 for the navigation pane, 360 for the
 * details pane and a header 60 high at scale 1.
 */
#include "ui/layout.h"

#include <gtest/gtest.h>

namespace chat::ui {
namespace {

using namespace std::chrono_literals;

struct ModeCase {
    const char* name;
    double width;
    float z;
    bool narrow;
    bool compact;
};

TEST(LayoutModes, BreakpointsApplyToTheWidthDividedByTheTextScaleAboveOne)
{
    // 2079 / 2 = 1039.5 falls under 1040 and is compact; at z 0.8 the width is not divided, so
    // 1039 is compact too.
    const ModeCase cases[] = {
        {"1040 is wide", 1040, 1, false, false},
        {"just under 1040 is compact", 1039.9, 1, false, true},
        {"760 is compact", 760, 1, false, true},
        {"just under 760 is narrow", 759.9, 1, true, true},
        {"z 2 halves 2080", 2080, 2, false, false},
        {"z 2 halves 2079", 2079, 2, false, true},
        {"z 0.8 keeps the raw width", 1040, 0.8f, false, false},
        {"z 0.8 at 1039", 1039, 0.8f, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChatState state;
        state.rect = {0, 0, c.width, 800};
        select_modes(state, c.z, Clock::now());
        EXPECT_EQ(state.narrow, c.narrow);
        EXPECT_EQ(state.compact, c.compact);
    }
}

TEST(LayoutModes, AZeroWidthFrameLeavesModesUnsetAndTheFirstRealFramePlacesPanesWithoutAnimation)
{
    ChatState state;
    auto now = Clock::now();
    state.rect = {0, 0, 0, 0};
    select_modes(state, 1, now);
    // A zero-wide rect fails the width >= 1 guard, so no auto-hidden state is recorded.
    EXPECT_FALSE(state.nav_pane.last_auto_hidden.has_value());

    state.rect = {0, 0, 700, 800};
    select_modes(state, 1, now);
    EXPECT_TRUE(state.narrow);
    EXPECT_EQ(state.nav_pane.value, 0.0); // hidden at once, no slide
    EXPECT_EQ(state.details_pane.value, 0.0);
    EXPECT_FALSE(state.panes_animating);
}

TEST(LayoutModes, CrossingABreakpointDropsTheUsersToggle)
{
    ChatState state;
    auto now = Clock::now();
    state.rect = {0, 0, 1280, 800};
    select_modes(state, 1, now);
    toggle_right_flap(state); // people pane forced shown while wide
    EXPECT_TRUE(state.details_pane.shown());

    state.rect = {0, 0, 700, 800};
    select_modes(state, 1, now + 16ms);
    EXPECT_FALSE(state.details_pane.override_shown.has_value());
    EXPECT_FALSE(state.details_pane.shown());
    EXPECT_FALSE(state.nav_pane.shown());

    state.rect = {0, 0, 1280, 800};
    select_modes(state, 1, now + 32ms);
    EXPECT_TRUE(state.nav_pane.shown()); // preferred_open again
    EXPECT_FALSE(state.details_pane.shown());
}

TEST(PaneVisibility, AStepAfterALongPauseMovesAsFarAsATenthOfASecond)
{
    auto start = Clock::now();
    PaneVisibility pane(false, start);
    pane.set_auto_hidden(false);
    pane.override_shown = true;
    EXPECT_TRUE(pane.step(start + 5s));
    // After a five-second pause one step lands exactly at 1 - e^-1.4, the amount the test name
    // ties to a tenth of a second.
    EXPECT_NEAR(pane.value, 1 - std::exp(-1.4), 1e-9);

    // It settles: once within 0.001 of the target it snaps and stops animating.
    auto now = start + 5s;
    int frames = 0;
    while (pane.step(now += 16ms))
        ++frames;
    EXPECT_EQ(pane.value, 1.0);
    EXPECT_LT(frames, 60);
}

TEST(LayoutGeometry, PanesShapeTheContentColumnAndTheHeader)
{
    ChatState state;
    state.rect = {0, 0, 1280, 800};
    select_modes(state, 1, Clock::now());
    // Wide at 1280, the navigation pane takes 316 pixels beside the content, and the title sits 18
    // past it at 334.
    EXPECT_EQ(content_left(state), 316);
    EXPECT_EQ(content_right(state), 1280);
    EXPECT_FALSE(shows_menu_button(state));
    EXPECT_EQ(header_title_left(state), 334);

    toggle_right_flap(state);
    // The right toggle shows the details pane while wide, leaving the column 1280 - 360 = 920.
    EXPECT_EQ(content_right(state), 920);
    EXPECT_EQ(details_rect(state), (ruvo_ui::Rect{920, 0, 1280, 800}));

    // Compact with an open thread: the thread takes the whole widget and hides the "☰" button.
    state.rect = {0, 0, 900, 800};
    state.selection.thread_open = "m_concept";
    select_modes(state, 1, Clock::now());
    EXPECT_EQ(details_rect(state), state.rect);
    EXPECT_FALSE(shows_menu_button(state));
    state.selection.thread_open.reset();
    EXPECT_FALSE(shows_menu_button(state)); // compact keeps the sidebar
    toggle_left_flap(state);
    // Hiding the sidebar in compact mode brings the button back and moves the title to 0 + 54.
    EXPECT_TRUE(shows_menu_button(state));
    EXPECT_EQ(header_title_left(state), 54);

    // Narrow: the sidebar slides from off-screen; the title leaves room for "☰".
    ChatState narrow;
    narrow.rect = {0, 0, 600, 800};
    select_modes(narrow, 1, Clock::now());
    EXPECT_EQ(nav_x(narrow), -316);
    EXPECT_TRUE(shows_menu_button(narrow));
    // The header is 60 high, so the 32-pixel button starts (60 - 32) / 2 = 14 down and 12 in.
    EXPECT_EQ(menu_button_rect(narrow), (ruvo_ui::Rect{12, 14, 44, 46}));
}

TEST(LayoutGeometry, DismissClosesTheSlidingSidebarFirst)
{
    ChatState state;
    state.rect = {0, 0, 600, 800};
    select_modes(state, 1, Clock::now());
    toggle_left_flap(state);
    toggle_right_flap(state);
    // Both panes are forced open in narrow mode; each dismiss closes only one, the sidebar first.
    dismiss_panes(state);
    EXPECT_EQ(state.nav_pane.override_shown, false);
    EXPECT_EQ(state.details_pane.override_shown, true);
    dismiss_panes(state);
    EXPECT_EQ(state.details_pane.override_shown, false);
}

TEST(LayoutGeometry, EaseIsCubicOutClamped)
{
    EXPECT_EQ(ease(-1), 0);
    EXPECT_EQ(ease(2), 1);
    // Cubic ease-out: 1 - (1 - 0.5)^3 = 0.875, and inputs outside 0..1 clamp.
    EXPECT_DOUBLE_EQ(ease(0.5), 0.875);
}

} // namespace
} // namespace chat::ui
