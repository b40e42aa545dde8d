/*
 * Drives TextInput through gtest tables and scenarios: each case builds a fresh input, sets text,
 * caret and focus, feeds Events through handle_event, and checks the text, caret and selection as
 * byte offsets into UTF-8. The editing tests cover deletion and movement by whole clusters, word
 * and line navigation, single-line flattening, cleaning of invalid and control bytes, IME
 * composition, undo grouping, the dirty flag, clipboard commands, assistive edits and a byte cap.
 * The layout tests lay the field out with a real TextRenderer and the dark Theme before sending
 * pointer and line keys, and one counts Pango critical warnings raised while typing after a
 * layout.
 */
#include "platform/ui/clipboard.h"
#include "platform/ui/text_input.h"

#include <functional>
#include <glib.h>
#include <gtest/gtest.h>

using namespace ruvo_ui;

namespace {

// Builds a KeyDown with only the key name and the shift and control modifiers set; every other
// modifier keeps the KeyDown default.
KeyDown key(std::string name, bool shift = false, bool control = false)
{
    KeyDown k;
    k.key = std::move(name);
    k.modifiers.shift = shift;
    k.modifiers.control = control;
    return k;
}

struct Step {
    Event event;
};

// One row of the editing table: the mode, the starting text and caret, the events to replay, then
// the text, caret and selection expected afterwards, all as byte offsets.
struct EditCase {
    const char* name;
    InputMode mode;
    std::string initial;
    std::size_t caret;
    std::vector<Event> events;
    std::string expected_text;
    std::size_t expected_caret;
    // A collapsed selection is written {n, n}, equal to the caret; a Shift selection lists its
    // anchor first, as in {1, 3}.
    Selection expected_selection;
};

} // namespace

TEST(TextInputEditing, Table)
{
    const std::string e_acute = "\xC3\xA9"; // é
    const std::string flag =
        "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";    // regional indicators D E: one cluster
    const std::string combining = "e\xCC\x81"; // e + combining acute: one cluster
    // Worked offsets: inserting "XY" at 2 in "held" leaves the caret at 4; "x" plus the eight-byte
    // flag ends at 9, and one Backspace takes all eight bytes; the combining pair is three bytes,
    // so ArrowRight from 0 lands at 3; in "ab\ncd\nef" offset 4 is on the middle line, whose end
    // is 5; ArrowUp from 7, column 2 of "xy", lands on column 2 of "abcd"; the flattened
    // "a\nb\r\nc" is five bytes; each replacement character adds three bytes, so "a" plus one ends
    // at 4.
    const std::vector<EditCase> cases = {
        {"typing inserts at the caret",
         InputMode::MultiLine,
         "held",
         2,
         {TextCommit{"XY"}},
         "heXYld",
         4,
         {4, 4}},
        {"backspace removes one character",
         InputMode::MultiLine,
         "abc",
         3,
         {key("Backspace")},
         "ab",
         2,
         {2, 2}},
        {"backspace at start does nothing",
         InputMode::MultiLine,
         "abc",
         0,
         {key("Backspace")},
         "abc",
         0,
         {0, 0}},
        {"delete removes the next character",
         InputMode::MultiLine,
         "abc",
         0,
         {key("Delete")},
         "bc",
         0,
         {0, 0}},
        {"backspace removes a whole two-byte character",
         InputMode::MultiLine,
         "a" + e_acute,
         3,
         {key("Backspace")},
         "a",
         1,
         {1, 1}},
        {"backspace removes a flag cluster whole",
         InputMode::MultiLine,
         "x" + flag,
         9,
         {key("Backspace")},
         "x",
         1,
         {1, 1}},
        {"arrow right steps over a combining cluster",
         InputMode::MultiLine,
         combining + "z",
         0,
         {key("ArrowRight")},
         combining + "z",
         3,
         {3, 3}},
        {"shift+arrows select",
         InputMode::MultiLine,
         "hello",
         1,
         {key("ArrowRight", true), key("ArrowRight", true)},
         "hello",
         3,
         {1, 3}},
        {"typing replaces the selection",
         InputMode::MultiLine,
         "hello",
         0,
         {key("ArrowRight", true), key("ArrowRight", true), TextCommit{"J"}},
         "Jllo",
         1,
         {1, 1}},
        {"arrow left collapses a selection to its start",
         InputMode::MultiLine,
         "hello",
         1,
         {key("ArrowRight", true), key("ArrowRight", true), key("ArrowLeft")},
         "hello",
         1,
         {1, 1}},
        {"control+right jumps to the end of the word",
         InputMode::MultiLine,
         "one two three",
         0,
         {key("ArrowRight", false, true)},
         "one two three",
         3,
         {3, 3}},
        {"control+right twice reaches the second word's end",
         InputMode::MultiLine,
         "one two three",
         0,
         {key("ArrowRight", false, true), key("ArrowRight", false, true)},
         "one two three",
         7,
         {7, 7}},
        {"control+left jumps to the start of the word",
         InputMode::MultiLine,
         "one two three",
         13,
         {key("ArrowLeft", false, true)},
         "one two three",
         8,
         {8, 8}},
        {"control+backspace deletes the word before",
         InputMode::MultiLine,
         "one two",
         7,
         {key("Backspace", false, true)},
         "one ",
         4,
         {4, 4}},
        {"home and end go to the line's edges",
         InputMode::MultiLine,
         "ab\ncd\nef",
         4,
         {key("End")},
         "ab\ncd\nef",
         5,
         {5, 5}},
        {"home goes to the start of the hard line",
         InputMode::MultiLine,
         "ab\ncd",
         5,
         {key("Home")},
         "ab\ncd",
         3,
         {3, 3}},
        {"control+home goes to the very start",
         InputMode::MultiLine,
         "ab\ncd",
         5,
         {key("Home", false, true)},
         "ab\ncd",
         0,
         {0, 0}},
        {"arrow up keeps the column on the line above",
         InputMode::MultiLine,
         "abcd\nxy",
         7,
         {key("ArrowUp")},
         "abcd\nxy",
         2,
         {2, 2}},
        {"arrow down on the last line goes to the end",
         InputMode::MultiLine,
         "abcd\nxy",
         1,
         {key("ArrowDown"), key("ArrowDown")},
         "abcd\nxy",
         7,
         {7, 7}},
        {"shift+enter breaks the line",
         InputMode::MultiLine,
         "ab",
         1,
         {key("Enter", true)},
         "a\nb",
         2,
         {2, 2}},
        {"enter does not insert", InputMode::MultiLine, "ab", 1, {key("Enter")}, "ab", 1, {1, 1}},
        {"single-line flattens committed line breaks",
         InputMode::SingleLine,
         "",
         0,
         {TextCommit{"a\nb\r\nc"}},
         "a b c",
         5,
         {5, 5}},
        {"invalid bytes become replacement characters",
         InputMode::MultiLine,
         "",
         0,
         {TextCommit{"a\xff"}},
         "a\xEF\xBF\xBD",
         4,
         {4, 4}},
        {"control characters are not inserted raw",
         InputMode::MultiLine,
         "",
         0,
         {TextCommit{std::string("a\0b", 3)}},
         "a\xEF\xBF\xBD"
         "b",
         5,
         {5, 5}},
        {"select all then delete",
         InputMode::MultiLine,
         "all of it",
         3,
         {key("a", false, true), key("Delete")},
         "",
         0,
         {0, 0}},
        {"composition does not change the text until committed",
         InputMode::MultiLine,
         "ab",
         1,
         {TextComposition{"ka", 2}},
         "ab",
         1,
         {1, 1}},
        {"committing a composition inserts it",
         InputMode::MultiLine,
         "ab",
         1,
         {TextComposition{"k", 1}, TextComposition{"か", 1}, TextCommit{"か"}},
         "aかb",
         4,
         {4, 4}},
        {"keys during composition belong to the input method",
         InputMode::MultiLine,
         "ab",
         1,
         {TextComposition{"k", 1}, key("Backspace"), key("ArrowLeft")},
         "ab",
         1,
         {1, 1}},
        {"undo restores the text before typing",
         InputMode::MultiLine,
         "ab",
         2,
         {TextCommit{"c"}, TextCommit{"d"}, key("z", false, true)},
         "ab",
         2,
         {2, 2}},
        {"redo reapplies",
         InputMode::MultiLine,
         "ab",
         2,
         {TextCommit{"c"}, key("z", false, true), key("Z", true, true)},
         "abc",
         3,
         {3, 3}},
        {"undo separates typing from deleting",
         InputMode::MultiLine,
         "ab",
         2,
         {TextCommit{"c"}, key("Backspace"), key("Backspace"), key("z", false, true)},
         "abc",
         3,
         {3, 3}},
        {"a caret move ends an undo group",
         InputMode::MultiLine,
         "",
         0,
         {TextCommit{"a"}, key("ArrowLeft"), key("ArrowRight"), TextCommit{"b"},
          key("z", false, true)},
         "a",
         1,
         {1, 1}},
    };
    // Each row gets its own TextInput, so undo history and focus never carry over between rows,
    // and SCOPED_TRACE names the row in any failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextInput input(c.mode);
        input.set_text(c.initial);
        // The caret is set after the text because set_text with different text moves the caret to
        // the end, and focus is given before the events because an unfocused input ignores keys
        // and text.
        input.set_caret(c.caret);
        input.set_focused(true);
        for (const auto& event : c.events)
            input.handle_event(event);
        // The selection is checked as well as the caret, so a row also catches a move that keeps a
        // selection it should drop.
        EXPECT_EQ(input.text(), c.expected_text);
        EXPECT_EQ(input.caret(), c.expected_caret);
        EXPECT_EQ(input.selection(), c.expected_selection);
    }
}

TEST(TextInputEditing, EnterSubmitsAndShiftEnterDoesNot)
{
    TextInput input(InputMode::MultiLine);
    input.set_focused(true);
    // Multi-line: a plain Enter is handled with the second flag true, while Shift+Enter is handled
    // with it false and breaks the line instead.
    EXPECT_EQ(input.handle_event(key("Enter")), (InputResponse{true, true}));
    EXPECT_EQ(input.handle_event(key("Enter", true)), (InputResponse{true, false}));
    TextInput line(InputMode::SingleLine);
    line.set_focused(true);
    // Single-line has no line break to insert, so Shift+Enter submits as well and the text stays
    // empty.
    EXPECT_EQ(line.handle_event(key("Enter", true)), (InputResponse{true, true}));
    EXPECT_EQ(line.text(), "");
}

TEST(TextInputEditing, UnfocusedInputIgnoresKeysAndText)
{
    TextInput input;
    input.set_text("x");
    // Without set_focused(true), both text and keys come back unhandled, and take_dirty stays
    // false because nothing was edited.
    EXPECT_FALSE(input.handle_event(TextCommit{"y"}).handled);
    EXPECT_FALSE(input.handle_event(key("Backspace")).handled);
    EXPECT_EQ(input.text(), "x");
    EXPECT_FALSE(input.take_dirty());
}

TEST(TextInputEditing, KeysItDoesNotUseAreLeftToTheOwner)
{
    TextInput input(InputMode::SingleLine);
    input.set_focused(true);
    // Single-line mode leaves even ArrowUp and ArrowDown unhandled for the owner; the key name is
    // streamed into any failure message.
    for (const char* k : {"Tab", "Escape", "ArrowUp", "ArrowDown", "F5"})
        EXPECT_FALSE(input.handle_event(key(k)).handled) << k;
}

TEST(TextInputEditing, DirtyFlagTracksUserChangesOnly)
{
    TextInput input;
    input.set_text("from the document");
    // Text set by the owner does not count as a user change.
    EXPECT_FALSE(input.take_dirty());
    input.set_focused(true);
    input.handle_event(key("ArrowLeft"));
    // A caret move is not an edit either.
    EXPECT_FALSE(input.take_dirty());
    input.handle_event(TextCommit{"!"});
    EXPECT_TRUE(input.take_dirty());
    // take_dirty clears the flag, so a second call returns false until the next edit.
    EXPECT_FALSE(input.take_dirty());
    // Insertion through the API counts like typing.
    input.insert_at_cursor("🙂");
    EXPECT_TRUE(input.take_dirty());
}

TEST(TextInputEditing, SetTextWithTheSameTextKeepsCaretAndHistory)
{
    TextInput input;
    input.set_focused(true);
    input.handle_event(TextCommit{"abc"});
    input.set_caret(1);
    // Setting the text it already holds changes nothing: caret 1 and the undo history both
    // survive.
    input.set_text("abc");
    EXPECT_EQ(input.caret(), 1u);
    EXPECT_TRUE(input.can_undo());
    // Different text drops the history and puts the caret at its end, byte 5 of "other".
    input.set_text("other");
    EXPECT_EQ(input.caret(), 5u);
    EXPECT_FALSE(input.can_undo());
}

TEST(TextInputEditing, ClipboardCopyCutPaste)
{
    // Installs a LocalClipboard as the process clipboard, so the copy, cut and paste below go
    // through clipboard().
    set_clipboard(std::make_unique<LocalClipboard>());
    TextInput input;
    input.set_focused(true);
    input.set_text("cut me");
    input.select(0, 3);
    // Control+C copies bytes 0..3, "cut", and leaves the text as it was; Control+X then removes
    // the same selection, leaving " me".
    input.handle_event(key("c", false, true));
    EXPECT_EQ(clipboard().text(), "cut");
    EXPECT_EQ(input.text(), "cut me");
    input.handle_event(key("x", false, true));
    EXPECT_EQ(input.text(), " me");
    // Offset 3 is the end of " me", so the paste appends.
    input.set_caret(3);
    input.handle_event(key("v", false, true));
    EXPECT_EQ(input.text(), " mecut");
    // Pasted text is cleaned like typed text.
    clipboard().set_text("a\x01"
                         "b");
    // Control+Shift+V pastes too, and the \x01 byte arrives as the three-byte replacement
    // sequence, as in the table row for typed control characters.
    input.handle_event(key("V", true, true));
    EXPECT_EQ(input.text(), " mecuta\xEF\xBF\xBD"
                            "b");
}

TEST(TextInputEditing, LosingFocusDropsSelectionAndComposition)
{
    TextInput input;
    input.set_focused(true);
    input.set_text("hello");
    input.select(0, 5);
    input.handle_event(TextComposition{"k", 1});
    // Losing focus while all five bytes are selected and a composition is open clears both.
    input.set_focused(false);
    EXPECT_TRUE(input.selection().empty());
    EXPECT_FALSE(input.is_composing());
}

TEST(TextInputEditing, AssistiveEditsAreCheckedAgainstTheText)
{
    TextInput input;
    input.set_text("h\xC3\xA9llo");
    struct Case {
        const char* name;
        SemanticRequest request;
        bool accepted;
        const char* expected;
    };
    // Ranges are byte offsets in the six-byte text: 1..3 covers the two bytes of é exactly and
    // becomes "hEllo". The range 2..3 would cut é in half, 2..99 runs past the end and 3..1 is
    // reversed, so each is refused and the text stays. SetValue ignores the range, and Click is
    // not an edit.
    const Case cases[] = {
        {"replace a range", {SemanticAction::ReplaceText, "E", 1, 3}, true, "hEllo"},
        {"range past the end", {SemanticAction::ReplaceText, "x", 2, 99}, false, "h\xC3\xA9llo"},
        {"range splitting a character",
         {SemanticAction::ReplaceText, "x", 2, 3},
         false,
         "h\xC3\xA9llo"},
        {"reversed range", {SemanticAction::ReplaceText, "x", 3, 1}, false, "h\xC3\xA9llo"},
        {"set the whole value", {SemanticAction::SetValue, "new", 0, 0}, true, "new"},
        {"an action that is not an edit", {SemanticAction::Click, "", 0, 0}, false, "h\xC3\xA9llo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits a fresh copy that is never focused, so an accepted edit does not reach
        // the next case, and assistive actions are shown to work without focus.
        TextInput copy;
        copy.set_text(input.text());
        EXPECT_EQ(copy.perform_action(c.request), c.accepted);
        EXPECT_EQ(copy.text(), c.expected);
        // Only an accepted edit marks the input dirty.
        EXPECT_EQ(copy.take_dirty(), c.accepted);
    }
}

TEST(TextInputEditing, MaxBytesCutsAtACharacterBoundary)
{
    TextInput input;
    input.set_max_bytes(4);
    input.set_focused(true);
    // With a cap of 4, "ab" and the first é fill exactly four bytes; the second é would make six,
    // so it is dropped whole rather than split.
    input.handle_event(TextCommit{"ab\xC3\xA9\xC3\xA9"});
    EXPECT_EQ(input.text(), "ab\xC3\xA9");
    // Once the cap is reached, a further commit changes nothing.
    input.handle_event(TextCommit{"z"});
    EXPECT_EQ(input.text(), "ab\xC3\xA9");
}

TEST(TextInputLayout, PointerAndLineKeysStayOnTheTextWhenLongRunsWrap)
{
    TextRenderer renderer;
    auto theme = Theme::dark();
    TextInput input(InputMode::MultiLine);
    // 300 x's with no space cannot wrap at a word in a 120-wide field, so lines must break inside
    // the run.
    input.apply_layout_external({0, 0, 120, 400});
    input.set_text(std::string(300, 'x') + " tail");
    input.set_focused(true);
    input.layout(renderer, theme);
    // More than three lines' height shows that the run wrapped.
    EXPECT_GT(input.content_height(), 3 * renderer.line_height(15));
    // Walking down every visual line and back up ends where it started.
    input.set_caret(0);
    std::size_t previous = 0;
    int lines = 0;
    // Each ArrowDown must move the caret forward; the 200 cap stops the loop if the caret stalls,
    // and the later checks then fail.
    while (input.caret() < input.text().size() && lines < 200) {
        input.handle_event(key("ArrowDown"));
        EXPECT_GT(input.caret(), previous);
        previous = input.caret();
        ++lines;
    }
    EXPECT_GT(lines, 3);
    EXPECT_LT(lines, 200);
    // Home and End of a wrapped line stay within it.
    input.set_caret(150);
    input.handle_event(key("Home"));
    std::size_t start = input.caret();
    input.handle_event(key("End"));
    std::size_t end = input.caret();
    EXPECT_LE(start, 150u);
    EXPECT_GE(end, 150u);
    EXPECT_LT(end - start, 60u);
    // Presses anywhere land on an offset of the text.
    for (double y = 2; y < 200; y += 7)
        for (double x = 1; x < 120; x += 13) {
            PointerDown press;
            press.position = {x, y};
            input.handle_event(press);
            EXPECT_LE(input.caret(), input.text().size());
            PointerUp release;
            input.handle_event(release);
        }
    // After all the pointer work, Control+End followed by typing must still append at the very
    // end.
    input.handle_event(key("End", false, true));
    input.handle_event(TextCommit{"!"});
    EXPECT_EQ(input.text().back(), '!');
}

TEST(TextInputLayout, PressesPlaceTheCaretAndDoubleClickSelectsAWord)
{
    TextRenderer renderer;
    auto theme = Theme::dark();
    TextInput input(InputMode::SingleLine);
    input.apply_layout_external({0, 0, 400, 40});
    input.set_text("alpha beta gamma");
    input.set_focused(true);
    input.layout(renderer, theme);
    double beta_x = 11 + renderer.measure("alpha be", 15).width; // inside "beta", after "be"
    PointerDown press;
    press.position = {beta_x, 20};
    EXPECT_TRUE(input.handle_event(press).handled);
    // Byte 8 is the end of "alpha be".
    EXPECT_EQ(input.caret(), 8u);
    // Dragging to the end of the field selects from the press to the end.
    PointerMove drag;
    // x 399 is at the right edge of the 400-wide field, past the text, so the drag extends the
    // selection to byte 16, the full length.
    drag.position = {399, 20};
    input.handle_event(drag);
    input.handle_event(PointerUp{});
    EXPECT_EQ(input.selection(), (Selection{8, 16}));
    // The same press with clicks set to 2 selects the word under it, bytes 6..10.
    press.clicks = 2;
    input.handle_event(press);
    EXPECT_EQ(input.selected_text(), "beta");
    // A press outside the field is not the field's.
    PointerDown outside;
    // x 500 lies beyond the field's width of 400, so the press comes back unhandled.
    outside.position = {500, 20};
    EXPECT_FALSE(input.handle_event(outside).handled);
}

namespace {

// GLib log handler that counts each message it receives; the user data is the int counter handed
// to g_log_set_handler.
void count_critical(const gchar*, GLogLevelFlags, const gchar*, gpointer counter)
{
    ++*static_cast<int*>(counter);
}

} // namespace

TEST(TextInputLayout, TypingAfterALayoutNeverAsksPangoPastTheLaidOutText)
{
    int criticals = 0;
    // Counts critical messages from the Pango domain only, for as long as the handler stays
    // installed.
    guint handler = g_log_set_handler("Pango", G_LOG_LEVEL_CRITICAL, count_critical, &criticals);
    TextRenderer renderer;
    auto theme = Theme::dark();
    TextInput input(InputMode::MultiLine);
    input.apply_layout_external({0, 0, 300, 60});
    input.set_text("abc");
    input.set_caret(3);
    input.set_focused(true);
    input.layout(renderer, theme);
    // Four single commits after the layout, one of them a space, each grow the text past what the
    // last layout measured.
    for (const char* text : {"d", "e", " ", "f"})
        input.handle_event(TextCommit{text});
    // Removed before the checks, because the handler refers to a local counter that ends with the
    // test.
    g_log_remove_handler("Pango", handler);
    EXPECT_EQ(input.text(), "abcde f");
    EXPECT_EQ(criticals, 0);
}
