/*
 * Tests of composing, editing, the emoji picker and input routing, driven as a user would drive
 * them. Text commits and key presses go through handle_chat_event on a fresh ChatFixture, and
 * results are read back from the projection, the stored drafts and the widget state. Calling
 * sync_focus before typing gives the keyboard to the composer the state selects, so typed text
 * lands there and in its draft. Drafts are keyed by user and scope; a thread's scope is the
 * channel, then "::t::", then the root id.
 */
#include "ui/composing.h"

#include <gtest/gtest.h>

#include "doc/drafts.h"
#include "doc/queries.h"
#include "ui/test_fixture.h"
#include "ui/emoji_picker.h"
#include "ui/focus.h"
#include "ui/input.h"
#include "ui/layout.h"

namespace chat::ui {
namespace {

using testkit::ChatFixture;

// Delivers text the way an input method commits it, so it goes wherever focus currently routes
// typing.
void type(ChatFixture& f, std::string_view text)
{
    handle_chat_event(f.state, ruvo_ui::TextCommit{std::string(text)});
}

// Sends a key-down with optional modifiers through the same event path as real input.
void press(ChatFixture& f, std::string key, ruvo_ui::Modifiers modifiers = {})
{
    handle_chat_event(f.state, ruvo_ui::KeyDown{std::move(key), modifiers, false});
}

// Tests compare this count before and after an action to see whether a message was written.
std::size_t message_count(const ChatFixture& f)
{
    return f.state.projection().messages.size();
}

TEST(Sending, TextIsSentAsTypedAndBlankTextStaysInTheComposer)
{
    struct Case {
        const char* name;
        const char* typed;
        bool sent;
    };
    // Leading and trailing spaces survive sending. Text of only whitespace, or none, is not sent
    // and stays as the draft.
    const Case cases[] = {
        {"spaces around a word are kept", "  hi there  ", true},
        {"spaces and line breaks only", " \n \t ", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChatFixture f;
        sync_focus(f.state);
        // Scrolling away from the latest message shows two outcomes: a main-composer send snaps
        // the list back to 0 and sticks to the latest, while a refused send leaves it at 120.
        f.state.scroll_offset = 120;
        f.state.stick_to_latest = false;
        auto before = message_count(f);
        type(f, c.typed);
        // Typing alone already stores the draft under the user and channel, before any send.
        EXPECT_EQ(doc::draft(f.doc, "u_me", "c_crit"), c.typed);
        press(f, "Enter");
        if (c.sent) {
            ASSERT_EQ(message_count(f), before + 1);
            const auto& sent = f.state.projection().messages.back();
            EXPECT_EQ(sent.text, c.typed);
            EXPECT_EQ(sent.author, "u_me");
            EXPECT_FALSE(sent.parent);
            // A new id is 34 characters: the "m_" prefix checked below plus 32 more.
            EXPECT_EQ(sent.id.size(), 34u);
            EXPECT_EQ(sent.id.substr(0, 2), "m_");
            EXPECT_EQ(doc::draft(f.doc, "u_me", "c_crit"), "");
            EXPECT_EQ(f.state.main_composer.text(), "");
            EXPECT_EQ(f.state.scroll_offset, 0);
            EXPECT_TRUE(f.state.stick_to_latest);
        } else {
            EXPECT_EQ(message_count(f), before);
            EXPECT_EQ(doc::draft(f.doc, "u_me", "c_crit"), c.typed);
            EXPECT_EQ(f.state.scroll_offset, 120);
        }
    }
}

TEST(Sending, MentionsOfThePeopleInViewTravelWithTheMessage)
{
    ChatFixture f;
    sync_focus(f.state);
    // Only the person in view resolves. The mention starts at index 5, after "ping ", and spans
    // the 10 characters of "@hana lowe"; "@nobody" matches no one and carries nothing.
    type(f, "ping @hana lowe and @nobody");
    press(f, "Enter");
    const auto& sent = f.state.projection().messages.back();
    ASSERT_EQ(sent.mentions.size(), 1u);
    EXPECT_EQ(sent.mentions[0].user, "u_hana");
    EXPECT_EQ(sent.mentions[0].start, 5u);
    EXPECT_EQ(sent.mentions[0].len, 10u);
}

TEST(Sending, AThreadReplyGoesUnderTheRootAndLeavesTheMainListWhereItWas)
{
    ChatFixture f;
    f.state.selection.thread_open = "m_concept";
    f.state.thread_composer_focused = true;
    sync_focus(f.state);
    f.refresh();
    f.state.scroll_offset = 80;
    f.state.stick_to_latest = false;
    type(f, "reply");
    // The reply's draft lives under the thread scope, leaving the channel's own draft empty.
    EXPECT_EQ(doc::draft(f.doc, "u_me", "c_crit::t::m_concept"), "reply");
    EXPECT_EQ(doc::draft(f.doc, "u_me", "c_crit"), "");
    press(f, "Enter");
    const auto& sent = f.state.projection().messages.back();
    EXPECT_EQ(sent.text, "reply");
    EXPECT_EQ(sent.parent, "m_concept");
    // A thread reply leaves the main list's scroll state alone, unlike a main send.
    EXPECT_EQ(f.state.scroll_offset, 80);
    EXPECT_FALSE(f.state.stick_to_latest);
    EXPECT_EQ(doc::draft(f.doc, "u_me", "c_crit::t::m_concept"), "");
}

TEST(Sending, NothingIsWrittenWithoutPermission)
{
    ChatFixture f;
    // With every capability denied, even typing writes nothing, so the draft stays empty too.
    f.state.permissions = ruvo_ui::PermissionContext::denied();
    sync_focus(f.state);
    auto before = message_count(f);
    type(f, "hello");
    press(f, "Enter");
    EXPECT_EQ(message_count(f), before);
    EXPECT_EQ(doc::draft(f.doc, "u_me", "c_crit"), "");
}

TEST(Editing, ArrowUpInAnEmptyComposerEditsTheNewestOwnMessageOfItsScope)
{
    ChatFixture f;
    sync_focus(f.state);
    // The composer is empty, so ArrowUp picks m_me2, the newest message the local user wrote in
    // the channel. The keyboard moves to the edit input, filled with that text.
    press(f, "ArrowUp");
    EXPECT_EQ(f.state.editing, "m_me2");
    EXPECT_TRUE(f.state.edit_input.focused());
    EXPECT_FALSE(f.state.main_composer.focused());
    EXPECT_EQ(f.state.edit_input.text(), f.message("m_me2")->text);
    // Escape ends the edit and gives the keyboard back to the main composer.
    press(f, "Escape");
    EXPECT_FALSE(f.state.editing);
    EXPECT_TRUE(f.state.main_composer.focused());

    // In the thread composer, only the own replies of that thread count.
    f.state.selection.thread_open = "m_concept";
    f.state.thread_composer_focused = true;
    sync_focus(f.state);
    press(f, "ArrowUp");
    ASSERT_TRUE(f.state.editing);
    const auto* reply = f.message(*f.state.editing);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->parent, "m_concept");
    EXPECT_EQ(reply->author, "u_me");
    cancel_edit(f.state);

    // A composer with text moves its caret instead.
    f.state.thread_composer_focused = false;
    sync_focus(f.state);
    type(f, "abc");
    press(f, "ArrowUp");
    EXPECT_FALSE(f.state.editing);
    EXPECT_EQ(f.state.main_composer.text(), "abc");
}

TEST(Editing, SavingSendsTheEditAndBlankTextEndsTheEditUnchanged)
{
    ChatFixture f;
    begin_edit(f.state, "m_me1");
    ASSERT_EQ(f.state.editing, "m_me1");
    auto original = f.message("m_me1")->text;
    press(f, "End", {.control = true}); // moves the caret in the editor, not the list
    type(f, " (updated)");
    // Enter in the edit input saves: the text gains the suffix and the message is marked edited.
    press(f, "Enter");
    EXPECT_FALSE(f.state.editing);
    EXPECT_EQ(f.message("m_me1")->text, original + " (updated)");
    EXPECT_TRUE(f.message("m_me1")->edited);

    begin_edit(f.state, "m_me1");
    // Whitespace-only text ends the edit without saving, so the text keeps the earlier update.
    f.state.edit_input.set_text("   ");
    save_edit(f.state);
    EXPECT_FALSE(f.state.editing);
    EXPECT_EQ(f.message("m_me1")->text, original + " (updated)");

    // Someone else's message is never edited.
    begin_edit(f.state, "m_tomas");
    EXPECT_FALSE(f.state.editing);
}

TEST(EmojiPicker, ChoosingAReactionTogglesItAndInsertingGoesToTheComposer)
{
    ChatFixture f;
    sync_focus(f.state);
    // Order matters in the checks below, and a missing group reads as no users.
    auto thumbs_users = [&] {
        for (const auto& g : f.message("m_tomas")->reactions) {
            if (g.emoji == "👍")
                return g.users;
        }
        return std::vector<std::string>{};
    };
    // The seed has the local user already holding 👍 on m_tomas, so the first choice removes it.
    ASSERT_EQ(thumbs_users(), (std::vector<std::string>{"u_me", "u_hana"}));

    open_emoji_picker(f.state, {400, 300}, "m_tomas");
    f.draw();
    const auto* cell = f.region(HitKind::EmojiChoice, "👍");
    ASSERT_NE(cell, nullptr);
    // The drawn cell is clicked through the real dispatch; the toggle also closes the picker.
    dispatch_click(f.state, *cell);
    EXPECT_FALSE(f.state.emoji_open);
    EXPECT_EQ(thumbs_users(), (std::vector<std::string>{"u_hana"}));

    open_emoji_picker(f.state, {400, 300}, "m_tomas");
    choose_emoji(f.state, "👍");
    // Adding again appends the local user after the remaining one.
    EXPECT_EQ(thumbs_users(), (std::vector<std::string>{"u_hana", "u_me"}));

    // Without a target message, the picker inserts into the typing composer, and the draft
    // follows.
    open_emoji_picker(f.state, {400, 300}, std::nullopt);
    choose_emoji(f.state, "❤️");
    EXPECT_EQ(f.state.main_composer.text(), "❤️");
    EXPECT_EQ(doc::draft(f.doc, "u_me", "c_crit"), "❤️");
}

TEST(EmojiPicker, ThePanelStaysInsideTheWidgetAndListsFiveSections)
{
    ChatFixture f;
    // The anchor at x 1200 would run past the 1280-wide widget, so the panel is pushed left, as
    // the expected x0 shows.
    open_emoji_picker(f.state, {1200, 700}, std::nullopt);
    auto panel = emoji_panel_rect(f.state);
    EXPECT_EQ(panel.x0, 1280 - 320 - 8);
    EXPECT_NEAR(panel.y0, 800 - 4324.0 / 7 - 8, 1e-9);
    f.draw();
    std::size_t cells = 0;
    for (const auto& r : f.state.hits.regions())
        cells += r.kind == HitKind::EmojiChoice;
    EXPECT_EQ(cells, 6u + 12 * 4);
    EXPECT_EQ(emoji_sections().size(), 5u);
}

TEST(Input, EscapeClosesThePickerFirstThenTheThread)
{
    ChatFixture f;
    f.state.selection.thread_open = "m_concept";
    // The picker sits above an open thread, and each Escape closes only the innermost layer.
    open_emoji_picker(f.state, {300, 300}, "m_open");
    press(f, "Escape");
    EXPECT_FALSE(f.state.emoji_open);
    EXPECT_FALSE(f.state.reaction_picker_target);
    EXPECT_EQ(f.state.selection.thread_open, "m_concept");
    press(f, "Escape");
    EXPECT_FALSE(f.state.selection.thread_open);
    // With nothing left to close, Escape reports the key as unhandled.
    EXPECT_FALSE(handle_chat_event(f.state, ruvo_ui::KeyDown{"Escape", {}, false}));
}

TEST(Input, TheTopmostRegionWinsAndAnOpenMenuSwallowsTypingAndTheWheel)
{
    ChatFixture f;
    sync_focus(f.state);
    // OpenThread covers the whole area; Send is added later, on top of it.
    f.state.hits.clear();
    f.state.hits.add({0, 0, 800, 800}, HitKind::OpenThread, "m_concept");
    f.state.hits.add({700, 700, 780, 760}, HitKind::Send);
    type(f, "go");
    auto before = message_count(f);
    // The point 720,720 lies in both regions. The later Send wins, so "go" is sent and no thread
    // opens.
    handle_chat_event(f.state, ruvo_ui::PointerDown{{720, 720}, ruvo_ui::PointerButton::Primary, 1, {}});
    EXPECT_EQ(message_count(f), before + 1);
    EXPECT_FALSE(f.state.selection.thread_open);

    f.state.hits.add({0, 0, 100, 100}, HitKind::MessageMenu, "m_me1");
    handle_chat_event(f.state, ruvo_ui::PointerDown{{50, 50}, ruvo_ui::PointerButton::Secondary, 1, {}});
    ASSERT_TRUE(f.state.menu);
    EXPECT_EQ(f.state.menu->menu.items().size(), 3u);
    EXPECT_TRUE(f.state.menu->menu.items()[2].destructive);
    auto offset = f.state.scroll_offset;
    // While the menu is open, text and the wheel report handled yet change neither the composer
    // nor the scroll offset.
    EXPECT_TRUE(handle_chat_event(f.state, ruvo_ui::TextCommit{"x"}));
    EXPECT_TRUE(handle_chat_event(f.state, ruvo_ui::Wheel{{50, 50}, 0, 1, ruvo_ui::WheelUnit::Lines, {}}));
    EXPECT_EQ(f.state.main_composer.text(), "");
    EXPECT_EQ(f.state.scroll_offset, offset);
}

TEST(Input, APressOnASlidingPaneDoesNotReachTheScrimUnderIt)
{
    ChatFixture f(900, 800); // compact: the people pane slides over a scrim
    f.state.details_pane.override_shown = true;
    f.state.details_pane.value = 1;
    f.draw();
    auto pane = details_rect(f.state);
    // The topmost region 20 in from the pane's left and bottom edges is of Dismiss kind, yet a
    // press there must not hide the pane.
    ruvo_ui::Point inside{pane.x0 + 20, pane.y1 - 20};
    ASSERT_EQ(hit_test(f.state, inside)->kind, HitKind::Dismiss);
    handle_chat_event(f.state, ruvo_ui::PointerDown{inside, ruvo_ui::PointerButton::Primary, 1, {}});
    EXPECT_TRUE(f.state.details_pane.shown());
    // A press 100 left of the pane lands on the scrim and hides the pane.
    handle_chat_event(f.state, ruvo_ui::PointerDown{{pane.x0 - 100, 400}, ruvo_ui::PointerButton::Primary, 1, {}});
    EXPECT_FALSE(f.state.details_pane.shown());
}

TEST(Input, MessageMenuChoicesPinAndDelete)
{
    ChatFixture f;
    ASSERT_FALSE(f.message("m_me1")->pinned);
    // Choice 1 toggles the pin, choice 0 starts editing and choice 2 deletes the message.
    apply_menu_choice(f.state, {MenuTargetKind::Message, "m_me1"}, 1);
    EXPECT_TRUE(f.message("m_me1")->pinned);
    apply_menu_choice(f.state, {MenuTargetKind::Message, "m_me1"}, 1);
    EXPECT_FALSE(f.message("m_me1")->pinned);
    apply_menu_choice(f.state, {MenuTargetKind::Message, "m_me1"}, 0);
    EXPECT_EQ(f.state.editing, "m_me1");
    cancel_edit(f.state);
    apply_menu_choice(f.state, {MenuTargetKind::Message, "m_me1"}, 2);
    EXPECT_EQ(f.message("m_me1"), nullptr);
}

} // namespace
} // namespace chat::ui
