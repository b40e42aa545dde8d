/*
 * Tests the keyboard focus ring. Tab and Shift+Tab wrap over the nodes that control_nodes builds
 * from the last draw's regions. A primary press clears the ring. Space either activates the
 * control the ring is on or, when the ring is on the composer, is typed.
 */
#include <gtest/gtest.h>

#include "ui/test_fixture.h"
#include "ui/control_nodes.h"
#include "ui/focus.h"
#include "ui/input.h"

namespace chat::ui {
namespace {

using testkit::ChatFixture;

// Sends a key press through the widget's event entry point and returns whether it was used.
bool key(ChatFixture& f, std::string name, bool shift = false)
{
    return handle_chat_event(f.state, ruvo_ui::KeyDown{std::move(name), {.shift = shift}, false});
}

TEST(FocusRing, TabWalksTheControlsAndWrapsAtBothEnds)
{
    ChatFixture f;
    sync_focus(f.state);
    f.draw();
    auto nodes = control_nodes(f.state);
    ASSERT_GT(nodes.size(), 10u);

    // With no ring yet, Shift+Tab starts at the last node, and Tab from the last node wraps to the
    // first.
    key(f, "Tab", true);
    EXPECT_EQ(f.state.focus_ring, nodes.size() - 1);
    key(f, "Tab");
    EXPECT_EQ(f.state.focus_ring, 0u);
    key(f, "Tab", true);
    EXPECT_EQ(f.state.focus_ring, nodes.size() - 1);

    // The ring is drawn and a primary press turns it off.
    f.draw();
    // handle_pointer_down resets the ring on a primary press before it dispatches whatever was
    // hit.
    handle_chat_event(f.state, ruvo_ui::PointerDown{{1, 799}, ruvo_ui::PointerButton::Primary, 1, {}});
    EXPECT_FALSE(f.state.focus_ring);
}

TEST(FocusRing, NodesHaveOneEntryPerControlAndNoBackdrops)
{
    ChatFixture f;
    f.draw();
    f.state.hits.add({0, 0, 10, 10}, HitKind::Channel, "c_crit"); // drawn twice: one node
    f.state.hits.add(f.state.rect, HitKind::Dismiss);
    auto nodes = control_nodes(f.state);
    std::size_t crit = 0;
    for (const auto& n : nodes) {
        EXPECT_NE(n.target.kind, HitKind::Dismiss);
        EXPECT_NE(n.target.kind, HitKind::MessageMenu);
        crit += n.target.kind == HitKind::Channel && n.target.first == "c_crit";
    }
    EXPECT_EQ(crit, 1u);
}

TEST(FocusRing, SpaceOnAReactionChipTogglesItLikeAClick)
{
    ChatFixture f;
    sync_focus(f.state);
    f.draw();
    auto nodes = control_nodes(f.state);
    std::optional<std::size_t> chip;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].target.kind == HitKind::Reaction && nodes[i].target.first == "m_tomas")
            chip = i;
    }
    ASSERT_TRUE(chip);
    EXPECT_EQ(nodes[*chip].label, "Remove 👍 reaction");
    // Puts the ring directly on the chip, so Space dispatches the chip's Reaction click.
    f.state.focus_ring = *chip;
    EXPECT_TRUE(key(f, " "));
    handle_chat_event(f.state, ruvo_ui::TextCommit{" "}); // the same press as text
    EXPECT_EQ(f.state.main_composer.text(), "");
    const auto* tomas = f.message("m_tomas");
    ASSERT_NE(tomas, nullptr);
    ASSERT_FALSE(tomas->reactions.empty());
    // After the toggle, the chip's only user is u_hana.
    EXPECT_EQ(tomas->reactions[0].users, (std::vector<std::string>{"u_hana"}));

    // On the composer, Space is typed.
    f.draw();
    nodes = control_nodes(f.state);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // Puts the ring on the main composer's node, so it sits on a text field and Space falls
        // through to the composer.
        if (nodes[i].target.kind == HitKind::FocusMain)
            f.state.focus_ring = i;
    }
    key(f, " ");
    handle_chat_event(f.state, ruvo_ui::TextCommit{" "});
    EXPECT_EQ(f.state.main_composer.text(), " ");
}

} // namespace
} // namespace chat::ui
