/*
 * Tests the message rows, the scrolling list and the conversation clicks through
 * ConversationFixture, whose state is driven by sending messages, dispatching actions and calling
 * frame() to draw a whole frame and rebuild the hit regions. Row tests call build_message_rows
 * directly; list tests draw frames and read scroll_offset, stick_to_latest,
 * previous_content_height and the hit regions back. fill_channel switches to c_random and adds
 * enough messages to scroll.
 */
#include "ui/conversation_clicks.h"
#include "ui/conversation_fixture.h"
#include "ui/day_label.h"
#include "ui/message_list.h"

#include <gtest/gtest.h>
#include <limits>

namespace chat::ui {
namespace {

using testing::ConversationFixture;

// One message to send: author, timestamp in seconds and whether it replies to the case's first
// message, m_g0.
struct Sent {
    const char* author;
    std::int64_t ts;
    bool reply = false; // a reply to the first message
};

// A named sequence of messages and, for each resulting row, whether it starts a new author group.
struct GroupCase {
    const char* name;
    std::vector<Sent> messages;
    std::vector<bool> group_starts; // one per row
};

TEST(MessageRows, GroupsByAuthorWithinFiveMinutesOfTheGroupsLastMessage)
{
    const std::int64_t t = 1782470000;
    // 300 seconds is still within the window and 301 is not; each message is measured against the
    // group's last message, so steps of 250 keep four messages in one group across 750 seconds.
    const GroupCase cases[] = {
        {"300 seconds apart joins", {{"u_hana", t}, {"u_hana", t + 300}}, {true, false}},
        {"301 seconds apart splits", {{"u_hana", t}, {"u_hana", t + 301}}, {true, true}},
        {"someone else in between splits",
         {{"u_hana", t}, {"u_kofi", t + 10}, {"u_hana", t + 20}},
         {true, true, true}},
        {"a chain of short steps stays one group",
         {{"u_hana", t}, {"u_hana", t + 250}, {"u_hana", t + 500}, {"u_hana", t + 750}},
         {true, false, false, false}},
        {"times out of order compare by distance",
         {{"u_hana", t + 300}, {"u_hana", t}},
         {true, false}},
        {"times at the far ends of the range",
         {{"u_hana", std::numeric_limits<std::int64_t>::min()},
          {"u_hana", std::numeric_limits<std::int64_t>::max()}},
         {true, true}},
        {"a reply in between is no row and does not split",
         {{"u_hana", t}, {"u_kofi", t + 10, true}, {"u_hana", t + 20}},
         {true, false}},
    };
    // The extreme timestamps must still give two groups, and out-of-order times compare by
    // distance in either direction.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConversationFixture f;
        f.state.selection.channel = "c_random";
        refresh_projection(f.state);
        for (std::size_t i = 0; i < c.messages.size(); ++i) {
            const auto& m = c.messages[i];
            // Each message gets the id m_g<i>; a reply names m_g0 as its parent, so it becomes no
            // row and leaves the group unbroken.
            f.send("m_g" + std::to_string(i), m.author, m.ts, "hello",
                   m.reply ? std::optional<std::string>("m_g0") : std::nullopt);
        }
        auto ctx = f.context();
        auto rows = build_message_rows(f.state, ctx);
        ASSERT_EQ(rows.rows.size(), c.group_starts.size());
        for (std::size_t i = 0; i < rows.rows.size(); ++i)
            EXPECT_EQ(rows.rows[i].group_start, c.group_starts[i]) << "row " << i;
    }
}

TEST(MessageRows, RepliesAreNoRowsAndTheirRootCountsThemOnce)
{
    ConversationFixture f;
    auto ctx = f.context();
    auto rows = build_message_rows(f.state, ctx);
    const auto& messages = f.state.projection().messages;
    // The fixture's default channel yields eight rows; replies are folded into their root's thread
    // summary.
    ASSERT_EQ(rows.rows.size(), 8u);
    double sum = content_top_space;
    for (const auto& row : rows.rows) {
        const auto& message = messages[row.message];
        EXPECT_FALSE(message.parent.has_value());
        EXPECT_EQ(row.thread_h > 0, message.id == "m_concept") << message.id;
        sum += row.height();
    }
    // content_height is content_top_space plus every row's height, the same sum the paint loop
    // walks.
    EXPECT_DOUBLE_EQ(rows.content_height, sum);
    ASSERT_EQ(rows.threads.size(), 1u);
    const auto& summary = rows.threads.at("m_concept");
    EXPECT_EQ(summary.replies, 3u);
    EXPECT_EQ(summary.authors, (std::vector<std::string>{"u_tomas", "u_hana", "u_me"}));
    EXPECT_EQ(clock_time(summary.last_reply_ts), "11:10");
}

TEST(MessageRows, TextIsMeasuredAgainOnlyWhenItsInputsChange)
{
    ConversationFixture f;
    f.frame();
    // misses() counts text measurements the cache could not serve; a repeated frame adds none.
    auto misses = f.state.row_measures.misses();
    f.frame();
    EXPECT_EQ(f.state.row_measures.misses(), misses);

    dispatch(f.state, actions::EditMessage{"c_crit", "m_open", "A new text", 1782477000});
    f.frame();
    // Editing one message's text costs exactly one measurement.
    EXPECT_EQ(f.state.row_measures.misses(), misses + 1);

    misses = f.state.row_measures.misses();
    dispatch(f.state, actions::DeleteMessage{"c_crit", "m_kofi"}); // the rows below move up
    f.frame();
    // Deleting moves rows without changing their text, so the cache serves every remaining row.
    EXPECT_EQ(f.state.row_measures.misses(), misses);

    f.frame(1.1f); // another text scale: every text again
    // A new text scale invalidates every row: eight rows minus the deleted one give seven misses.
    EXPECT_EQ(f.state.row_measures.misses(), misses + 7);
}

TEST(MessageRows, AMessageBeingEditedMakesRoomForTheEditorAndDropsItsEditedMarker)
{
    ConversationFixture f;
    auto ctx = f.context();
    auto row_of = [&](std::string_view id) {
        const auto& rows = build_message_rows(f.state, ctx);
        const auto& messages = f.state.projection().messages;
        auto it = std::ranges::find_if(
            rows.rows, [&](const MessageRow& row) { return messages[row.message].id == id; });
        return *it;
    };
    auto before = row_of("m_elin");
    EXPECT_GT(before.edited_h, 0);
    EXPECT_FALSE(before.editing);

    f.state.editing = "m_elin";
    f.state.edit_input.set_text("");
    auto editing = row_of("m_elin");
    EXPECT_TRUE(editing.editing);
    EXPECT_EQ(editing.edited_h, 0);
    // An empty editor still gets a text height of at least 19, plus 16 and a 30-pixel hint line
    // below it.
    EXPECT_EQ(editing.hint_h, 30);
    EXPECT_GE(editing.text_h, 19);
    EXPECT_DOUBLE_EQ(editing.body_h(), editing.text_h + 16 + 30);

    f.state.editing.reset();
    // Leaving edit mode restores the edited marker's height.
    EXPECT_EQ(row_of("m_elin").edited_h, before.edited_h);
}

// A channel long enough to scroll.
void fill_channel(ConversationFixture& f, int count)
{
    f.state.selection.channel = "c_random";
    refresh_projection(f.state);
    for (int i = 0; i < count; ++i)
        f.send("m_f" + std::to_string(i), i % 2 ? "u_me" : "u_kofi", 1782470000 + i * 400,
               "Message number " + std::to_string(i) + " with enough words to take a line.");
}

TEST(MessageList, FollowsTheLatestMessageUntilScrolledUpThenKeepsTheVisibleMessagesInPlace)
{
    ConversationFixture f;
    fill_channel(f, 40);
    f.frame();
    // A fresh list follows the latest message, with offset 0 and no jump pill.
    EXPECT_EQ(f.state.scroll_offset, 0);
    EXPECT_TRUE(f.state.stick_to_latest);

    f.send("m_new1", "u_hana", 1782490000, "Arrives while following");
    f.frame();
    EXPECT_EQ(f.state.scroll_offset, 0);
    EXPECT_TRUE(f.regions(HitKind::JumpToLatest).empty());

    scroll_messages(f.state, 200);
    f.frame();
    // Scrolling up 200 unsticks the list and registers a single jump pill region.
    EXPECT_EQ(f.state.scroll_offset, 200);
    EXPECT_FALSE(f.state.stick_to_latest);
    EXPECT_EQ(f.regions(HitKind::JumpToLatest).size(), 1u);

    double before = f.state.previous_content_height;
    f.send("m_new2", "u_hana", 1782499000, "Arrives while scrolled up");
    f.frame();
    double grown = f.state.previous_content_height - before;
    EXPECT_GT(grown, 0);
    // A message arriving while scrolled up raises the offset by exactly the content's growth,
    // keeping the same messages in view.
    EXPECT_DOUBLE_EQ(f.state.scroll_offset, 200 + grown);

    click_jump_to_latest(f.state);
    f.frame();
    EXPECT_EQ(f.state.scroll_offset, 0);
    EXPECT_TRUE(f.state.stick_to_latest);
    EXPECT_TRUE(f.regions(HitKind::JumpToLatest).empty());
}

TEST(MessageList, ScrollingClampsToTheContent)
{
    ConversationFixture f;
    fill_channel(f, 40);
    f.frame();
    auto viewport = message_list_rect(f.state, f.text);
    double content = f.state.previous_content_height;
    ASSERT_GT(content, viewport.height());

    scroll_messages(f.state, 1e7);
    f.frame();
    // A huge scroll clamps to the content height minus the viewport height, where the oldest
    // message meets the list's top.
    EXPECT_DOUBLE_EQ(f.state.scroll_offset, content - viewport.height());

    scroll_messages(f.state, -1e7); // down past the latest message
    f.frame();
    EXPECT_EQ(f.state.scroll_offset, 0);
    EXPECT_TRUE(f.state.stick_to_latest);

    f.state.selection.channel = "c_general"; // one message: shorter than the list
    refresh_projection(f.state);
    scroll_messages(f.state, 300);
    f.frame();
    EXPECT_EQ(f.state.scroll_offset, 0);
    // Content shorter than the list allows no offset at all, so any scroll settles to 0 and keeps
    // following.
    EXPECT_TRUE(f.state.stick_to_latest);
}

TEST(MessageList, RowRegionsStayInsideTheListWhateverTheScroll)
{
    ConversationFixture f;
    fill_channel(f, 40);
    for (double scroll : {0.0, 333.0, 1e7}) {
        SCOPED_TRACE(scroll);
        // Resetting to the latest first makes each value an absolute offset from the bottom; 1e7
        // clamps to the oldest end.
        click_jump_to_latest(f.state);
        scroll_messages(f.state, scroll);
        f.frame();
        auto list = message_list_rect(f.state, f.text);
        std::size_t seen = 0;
        // Only regions placed by message rows are checked; header and composer regions lie outside
        // the list.
        for (const auto& region : f.state.hits.regions()) {
            if (region.kind != HitKind::MessageMenu && region.kind != HitKind::Reaction &&
                region.kind != HitKind::AddReaction && region.kind != HitKind::EditHistory &&
                region.kind != HitKind::OpenThread)
                continue;
            ++seen;
            EXPECT_GE(region.rect.y0, list.y0);
            EXPECT_LE(region.rect.y1, list.y1);
        }
        EXPECT_GT(seen, 0u);
    }
}

TEST(MessageList, ARevealOfSomethingThatIsNoRowDoesNotStopTheListKeepingItsPlace)
{
    ConversationFixture f;
    fill_channel(f, 40);
    f.send("m_reply", "u_hana", 1782490000, "In a thread", "m_f3");
    f.frame();
    scroll_messages(f.state, 150);
    f.frame();
    reveal_message(f.state, "m_reply");
    f.frame();
    // A reply is no row, so the reveal finds no target, yet the request is still consumed.
    EXPECT_FALSE(f.state.jump_pending);

    double before = f.state.previous_content_height;
    double offset = f.state.scroll_offset;
    f.send("m_late", "u_kofi", 1782499000, "Later");
    f.frame();
    // With jump_pending cleared, new content again shifts the offset by its growth.
    EXPECT_DOUBLE_EQ(f.state.scroll_offset, offset + f.state.previous_content_height - before);
}

TEST(MessageList, RevealBringsTheRowToTheMiddleOfTheList)
{
    ConversationFixture f;
    fill_channel(f, 40);
    f.frame();
    reveal_message(f.state, "m_f11"); // by the local user: its text is a MessageMenu region
    f.frame();
    auto list = message_list_rect(f.state, f.text);
    auto menus = f.regions(HitKind::MessageMenu);
    // HitRegion::first holds the id of the message the region belongs to.
    auto row = std::ranges::find(menus, std::string("m_f11"), &HitRegion::first);
    ASSERT_NE(row, menus.end());
    double middle = (list.y0 + list.y1) / 2;
    // The text sits in the lower half of the row (below the author line), whose middle is the
    // list's middle.
    EXPECT_NEAR((row->rect.y0 + row->rect.y1) / 2, middle, 30);
    // The target stays set after the jump, unlike jump_pending.
    EXPECT_EQ(f.state.jump_target, "m_f11");
}

TEST(MessageList, TheJumpPillStopsGrowingAtZoom135)
{
    // A 2600 by 1600 widget with 60 messages leaves room to scroll at text scale 2.
    ConversationFixture f(2600, 1600);
    fill_channel(f, 60);
    scroll_messages(f.state, 400);
    f.frame(2);
    auto pills = f.regions(HitKind::JumpToLatest);
    ASSERT_EQ(pills.size(), 1u);
    auto list = message_list_rect(f.state, f.text);
    double label = f.text.measure_weighted("↓ Jump to latest", 12, 2).width;
    EXPECT_DOUBLE_EQ(pills[0].rect.x1, list.x1 - 16);
    // At z 2 the scale is capped at 1.35: the width is max(label + 28 * 1.35, 152) and the centre
    // sits 14 + 36 * 1.35 / 2 = 38.3 above the list bottom, with the hit region 22 either side.
    EXPECT_NEAR(pills[0].rect.width(), std::max(label + 28 * 1.35, 152.0), 1e-9);
    double centre = list.y1 - 14 - 36 * 1.35 / 2;
    EXPECT_NEAR(pills[0].rect.y0, centre - 22, 1e-9);
    EXPECT_NEAR(pills[0].rect.y1, centre + 22, 1e-9);
}

TEST(MessageList, AnEmptyChannelRegistersNoRows)
{
    ConversationFixture f;
    f.state.selection.channel = "c_frontend";
    refresh_projection(f.state);
    f.frame();
    // An empty channel still reserves content_top_space, and only header and details-pane regions
    // are registered.
    EXPECT_EQ(f.state.previous_content_height, content_top_space);
    for (const auto& region : f.state.hits.regions())
        EXPECT_TRUE(region.kind == HitKind::StartCall || region.kind == HitKind::ToggleRightFlap ||
                    region.kind == HitKind::FocusThread || region.kind == HitKind::CloseThread)
            << static_cast<int>(region.kind);
}

TEST(ConversationHeader, TheCallButtonAndPeopleChipSitAtTheRightEndOfTheColumn)
{
    for (bool details : {false, true}) {
        SCOPED_TRACE(details);
        ConversationFixture f;
        f.state.details_pane.override_shown = details;
        f.frame();
        auto call = f.regions(HitKind::StartCall);
        auto chip = f.regions(HitKind::ToggleRightFlap);
        ASSERT_EQ(call.size(), 1u);
        ASSERT_EQ(chip.size(), details ? 2u : 1u); // the people pane has its own close button
        auto header = header_rect(f.state);
        // The call button ends one inset before the column's right edge and the chip one gap
        // before the call button, both centred on the header's height.
        EXPECT_EQ(call[0].rect.x1, content_right(f.state) - f.theme.inset);
        EXPECT_EQ(chip[0].rect.x1, call[0].rect.x0 - f.theme.gap);
        for (const auto& r : {call[0].rect, chip[0].rect}) {
            EXPECT_DOUBLE_EQ(r.height(), f.theme.control_height);
            EXPECT_DOUBLE_EQ((r.y0 + r.y1) / 2, (header.y0 + header.y1) / 2);
        }
    }
}

struct DayCase {
    const char* name;
    std::int64_t ts;
    const char* label;
};

TEST(DayLabel, ComparesUtcDaysWithTheFixedReferenceInstant)
{
    // Days are compared in UTC against a fixed reference instant, so the whole of 26 June is
    // Today, and a later day gives a negative count, as the 27 June case expects.
    const DayCase cases[] = {
        {"the reference instant", 1782477600, "Today"}, {"start of 26 June", 1782432000, "Today"},
        {"end of 26 June", 1782518399, "Today"},        {"25 June", 1782400000, "Yesterday"},
        {"27 June", 1782518400, "-1 days ago"},         {"20 June", 1781913600, "6 days ago"},
        {"before the epoch", -1, "20631 days ago"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(day_label(c.ts), c.label);
    }
    EXPECT_EQ(clock_time(1782477600), "12:40");
    // clock_time wraps negative times into the previous day: -60 seconds reads 23:59.
    EXPECT_EQ(clock_time(-60), "23:59");
    // Times from another peer may be anything.
    EXPECT_EQ(clock_time(std::numeric_limits<std::int64_t>::min()), "08:29");
    EXPECT_EQ(clock_time(std::numeric_limits<std::int64_t>::max()), "15:30");
    // Extreme timestamps must still produce a time and a non-empty day label.
    EXPECT_FALSE(day_label(std::numeric_limits<std::int64_t>::min()).empty());
}

TEST(ConversationClicks, AReactionChipTogglesTheLocalUsersReaction)
{
    ConversationFixture f;
    auto users = [&] {
        const auto& messages = f.state.projection().messages;
        auto m = std::ranges::find(messages, std::string("m_open"), &doc::MessageRecord::id);
        auto g = std::ranges::find(m->reactions, std::string("🎉"), &doc::ReactionGroup::emoji);
        return g == m->reactions.end() ? std::vector<std::string>{} : g->users;
    };
    // The local user is listed first among the reactors.
    ASSERT_EQ(users(), (std::vector<std::string>{"u_me", "u_tomas"}));
    click_reaction(f.state, "m_open", "🎉");
    // Clicking removes u_me; clicking again adds it back at the end of the list.
    EXPECT_EQ(users(), (std::vector<std::string>{"u_tomas"}));
    click_reaction(f.state, "m_open", "🎉");
    EXPECT_EQ(users(), (std::vector<std::string>{"u_tomas", "u_me"}));

    f.state.permissions = ruvo_ui::PermissionContext::denied();
    click_reaction(f.state, "m_open", "🎉");
    // Without permission a click changes nothing.
    EXPECT_EQ(users(), (std::vector<std::string>{"u_tomas", "u_me"}));
}

TEST(ConversationClicks, TheThreadSummaryOpensAndClosesItsThread)
{
    ConversationFixture f;
    // The thread's root carries a picture; bring it into view.
    reveal_message(f.state, "m_concept");
    f.frame();
    auto cards = f.regions(HitKind::OpenThread);
    ASSERT_EQ(cards.size(), 1u);
    // Exactly one thread card, belonging to the thread's root.
    EXPECT_EQ(cards[0].first, "m_concept");

    click_open_thread(f.state, "m_concept");
    EXPECT_EQ(f.state.selection.thread_open, "m_concept");
    EXPECT_TRUE(f.state.thread_composer_focused);
    // Opening a thread focuses its composer and forces the details pane shown; a second click
    // closes it and drops the focus.
    EXPECT_EQ(f.state.details_pane.override_shown, true);

    click_open_thread(f.state, "m_concept");
    EXPECT_FALSE(f.state.selection.thread_open.has_value());
    EXPECT_FALSE(f.state.thread_composer_focused);
}

TEST(EditHistory, ThePopoverStaysInsideTheWidgetAndClosesWhenItsMessageIsGone)
{
    ConversationFixture f;
    f.frame();
    auto markers = f.regions(HitKind::EditHistory);
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0].first, "m_elin");

    // Opened from a point near the bottom-right corner, the popover is pushed back to 8 pixels
    // inside the 1280 by 800 widget.
    open_edit_history(f.state, {1270, 790}, "m_elin");
    f.frame();
    ASSERT_FALSE(f.state.hits.regions().empty());
    const auto& top = f.state.hits.regions().back();
    // The last region registered is a Dismiss covering the whole widget.
    EXPECT_EQ(top.kind, HitKind::Dismiss);
    EXPECT_EQ(top.rect, f.state.rect);
    const auto& messages = f.state.projection().messages;
    auto elin = std::ranges::find(messages, std::string("m_elin"), &doc::MessageRecord::id);
    auto box = edit_history_rect(f.state, f.text, *elin);
    EXPECT_EQ(box.x1, 1280 - 8);
    EXPECT_EQ(box.y1, 800 - 8);

    dispatch(f.state, actions::DeleteMessage{"c_crit", "m_elin"});
    f.frame();
    // Deleting the message clears the popover's target and its Dismiss region with it.
    EXPECT_FALSE(f.state.edit_history_target.has_value());
    EXPECT_TRUE(f.regions(HitKind::Dismiss).empty());
}

} // namespace
} // namespace chat::ui
