/*
 * Checks how the structural chat actions change the document: channels, categories, ordering,
 * deletion, read counts and call participants. Each test starts from a fresh Workspace fixture and
 * applies actions with apply, or with changes, whose truth value the tests read as "the action
 * altered the document". As the expectations show, the seed holds channels c_a, c_b and c_v under
 * category cat with orders 0, 1 and 2, and c_v can hold a call. Repeated actions and actions
 * naming missing records are expected to report no change.
 */
#include "actions/record_codec.h"
#include "doc/apply_test_support.h"
#include "doc/drafts.h"

#include <gtest/gtest.h>

namespace {

using namespace chat::doc;
using namespace chat::actions;
using chat::doc::testing::Workspace;

// Reads a record's "order", with -1 standing for no integer there. The record itself must exist,
// because map_at's result is dereferenced.
std::int64_t order(Workspace& w, const char* collection, const char* id)
{
    return get_i64(w.doc, *w.map_at({collection, id}), "order").value_or(-1);
}

TEST(CreateChannel, TakesTheNextOrderOfItsWorkspaceAndCategory)
{
    Workspace w;
    w.apply(CreateChannel{"ws", "cat", "c_new", "new", ChannelKind::Text});
    // 3 follows the seeded orders 0 to 2 of ws/cat. Orders count per workspace and category, so
    // the uncategorised c_loose starts at 0, and so does c_far under the same category name in
    // another workspace.
    EXPECT_EQ(order(w, "channels", "c_new"), 3);
    w.apply(CreateChannel{"ws", "", "c_loose", "loose", ChannelKind::Voice});
    EXPECT_EQ(order(w, "channels", "c_loose"), 0);
    w.apply(CreateChannel{"ws_other", "cat", "c_far", "far", ChannelKind::Text});
    EXPECT_EQ(order(w, "channels", "c_far"), 0);

    auto loose = *w.map_at({"channels", "c_loose"});
    EXPECT_EQ(get_str(w.doc, loose, "kind"), "voice");
    EXPECT_EQ(get_str(w.doc, loose, "topic"), "");
    EXPECT_EQ(get_str(w.doc, loose, "category"), "");
    // Only the voice channel gets an entry in the voice collection.
    EXPECT_TRUE(w.map_at({"voice", "c_loose"}));
    EXPECT_FALSE(w.map_at({"voice", "c_new"}));

    // A repeated creation leaves the channel where the first one put it.
    EXPECT_FALSE(w.changes(CreateChannel{"ws", "cat", "c_new", "renamed", ChannelKind::Text}));
}

TEST(Categories, CreateRenameCollapse)
{
    Workspace w;
    w.apply(CreateCategory{"ws", "cat_2", "Second"});
    // 1 because the workspace already holds a category; a category in a new workspace starts at 0,
    // and a new category starts expanded.
    EXPECT_EQ(order(w, "categories", "cat_2"), 1);
    EXPECT_EQ(get_bool(w.doc, *w.map_at({"categories", "cat_2"}), "collapsed"), false);
    w.apply(CreateCategory{"ws_new", "cat_3", "Third"});
    EXPECT_EQ(order(w, "categories", "cat_3"), 0);
    EXPECT_FALSE(w.changes(CreateCategory{"ws", "cat_2", "Again"}));

    EXPECT_TRUE(w.changes(RenameCategory{"cat_2", "Renamed"}));
    EXPECT_EQ(get_str(w.doc, *w.map_at({"categories", "cat_2"}), "name"), "Renamed");
    EXPECT_TRUE(w.changes(SetCategoryCollapsed{"cat_2", true}));
    // Setting the flag it already has reports no change. Actions on a missing category change
    // nothing and do not create it.
    EXPECT_FALSE(w.changes(SetCategoryCollapsed{"cat_2", true}));
    EXPECT_FALSE(w.changes(RenameCategory{"cat_gone", "x"}));
    EXPECT_FALSE(w.changes(SetCategoryCollapsed{"cat_gone", true}));
    EXPECT_FALSE(w.map_at({"categories", "cat_gone"}));
}

TEST(DeleteCategory, MovesItsChannelsAfterTheUncategorisedOnesInOrder)
{
    Workspace w;
    // Three uncategorised channels at orders 0, 1 and 2, so the deleted category's channels must
    // follow at 3, 4 and 5 in their old relative order, with their category cleared.
    for (std::uint32_t i = 0; i < 3; ++i) {
        const std::string id = "c_loose" + std::to_string(i);
        write_channel(w.doc, Workspace::channel(id.c_str(), i, false, ""));
    }
    w.apply(DeleteCategory{"cat"});
    EXPECT_FALSE(w.map_at({"categories", "cat"}));
    EXPECT_EQ(order(w, "channels", "c_a"), 3);
    EXPECT_EQ(order(w, "channels", "c_b"), 4);
    EXPECT_EQ(order(w, "channels", "c_v"), 5);
    EXPECT_EQ(get_str(w.doc, *w.map_at({"channels", "c_a"}), "category"), "");
    EXPECT_EQ(order(w, "channels", "c_loose2"), 2);
    EXPECT_FALSE(w.changes(DeleteCategory{"cat"}));
}

TEST(ReorderChannel, SwapsWithTheNeighbourInItsCategory)
{
    struct Case {
        const char* name;
        const char* id;
        bool up;
        std::int64_t a, b, v; // orders afterwards
    };
    // Orders of c_a, c_b and c_v afterwards. Moving the first up or the last down leaves 0, 1, 2;
    // otherwise the channel swaps with its neighbour, so c_b up gives c_a 1 and c_b 0.
    const Case cases[] = {
        {"first up", "c_a", true, 0, 1, 2},           {"last down", "c_v", false, 0, 1, 2},
        {"second up", "c_b", true, 1, 0, 2},          {"first down", "c_a", false, 1, 0, 2},
        {"missing channel", "c_gone", true, 0, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace w;
        w.apply(ReorderChannel{c.id, c.up});
        EXPECT_EQ(order(w, "channels", "c_a"), c.a);
        EXPECT_EQ(order(w, "channels", "c_b"), c.b);
        EXPECT_EQ(order(w, "channels", "c_v"), c.v);
    }

    Workspace w;
    // With c_a and c_b both at order 0, a swap would exchange equal values, so neither direction
    // reports a change.
    ASSERT_TRUE(put_i64(w.doc, *w.map_at({"channels", "c_b"}), "order", 0));
    EXPECT_FALSE(w.changes(ReorderChannel{"c_b", true})) << "equal orders";
    EXPECT_FALSE(w.changes(ReorderChannel{"c_a", false})) << "equal orders";
}

TEST(DeleteChannel, RemovesTheChannelItsMessagesCallAndDrafts)
{
    Workspace w;
    // Ties everything to c_v: a call participant, a read count, a shared-form draft, a shared
    // thread draft and, for two people, a main draft, a thread draft and a draft in another
    // channel.
    w.apply(JoinCall{"c_v", "u_a"});
    w.apply(MarkRead{"c_v", "u_a", 3});
    auto drafts = ensure_map(w.doc, Document::root(), key::drafts);
    ensure_text(w.doc, drafts, "c_v"); // the shared form of older versions
    ensure_text(w.doc, drafts, key::thread_draft("c_v", "m_x"));
    for (const char* person : {"u_a", "u_b"}) {
        ASSERT_TRUE(write_draft(w.doc, person, "c_v", "typed"));
        ASSERT_TRUE(write_draft(w.doc, person, key::thread_draft("c_v", "m_x"), "reply"));
        ASSERT_TRUE(write_draft(w.doc, person, "c_w", "elsewhere"));
    }

    w.apply(DeleteChannel{"c_v"});
    EXPECT_FALSE(w.map_at({"channels", "c_v"}));
    EXPECT_FALSE(w.map_at({"voice", "c_v"}));
    EXPECT_FALSE(get_list(w.doc, *w.map_at({"messages"}), "c_v"));
    // Main-composer drafts go in both forms; the channel, its call entry and its message list go
    // too, while thread drafts, other channels' drafts and the read count stay.
    EXPECT_FALSE(w.doc.get(drafts, "c_v"));
    EXPECT_TRUE(w.doc.get(drafts, key::thread_draft("c_v", "m_x")));
    for (const char* person : {"u_a", "u_b"}) {
        EXPECT_FALSE(w.doc.get(drafts, person_draft_key(person, "c_v"))) << person;
        EXPECT_EQ(draft(w.doc, person, key::thread_draft("c_v", "m_x")), "reply") << person;
        EXPECT_EQ(draft(w.doc, person, "c_w"), "elsewhere") << person;
    }
    EXPECT_EQ(get_i64(w.doc, *w.map_at({"read", "u_a"}), "c_v"), 3);
    EXPECT_FALSE(w.changes(DeleteChannel{"c_v"}));

    // A channel id shaped like someone's draft key names no draft of a channel.
    EXPECT_FALSE(w.changes(DeleteChannel{person_draft_key("u_a", "c_w")}));
    EXPECT_EQ(draft(w.doc, "u_a", "c_w"), "elsewhere");
}

TEST(Channels, RenameAndArchiveWriteOnlyChanges)
{
    Workspace w;
    EXPECT_TRUE(w.changes(RenameChannel{"c_a", "alpha"}));
    EXPECT_EQ(get_str(w.doc, *w.map_at({"channels", "c_a"}), "name"), "alpha");
    EXPECT_FALSE(w.changes(RenameChannel{"c_gone", "x"}));
    EXPECT_FALSE(w.changes(ArchiveChannel{"c_a", false})) << "missing counts as not archived";
    EXPECT_TRUE(w.changes(ArchiveChannel{"c_a", true}));
    EXPECT_FALSE(w.changes(ArchiveChannel{"c_a", true}));
    EXPECT_FALSE(w.changes(ArchiveChannel{"c_gone", true}));
}

TEST(MarkRead, StoresTheCountEvenWhenLower)
{
    Workspace w;
    EXPECT_TRUE(w.changes(MarkRead{"c_a", "u_a", 5}));
    EXPECT_FALSE(w.changes(MarkRead{"c_a", "u_a", 5}));
    // A lower count replaces a higher one: the value is stored as given, not kept at its maximum.
    EXPECT_TRUE(w.changes(MarkRead{"c_a", "u_a", 2}));
    EXPECT_EQ(get_i64(w.doc, *w.map_at({"read", "u_a"}), "c_a"), 2);
    EXPECT_FALSE(w.changes(MarkRead{"c_gone", "u_a", 1}));
}

TEST(Calls, JoinKeepsFlagsOfAPresentParticipant)
{
    Workspace w;
    // A fresh participant has every flag false and no ticket key at all.
    w.apply(JoinCall{"c_v", "u_a"});
    auto p = *w.map_at({"voice", "c_v", "u_a"});
    for (const char* flag : {"talking", "muted", "deafened", "audio_only", "sharing"})
        EXPECT_EQ(get_bool(w.doc, p, flag), false) << flag;
    EXPECT_FALSE(w.doc.get(p, "ticket"));

    // The second and fourth flags set muted and audio_only, as checked below; a repeated join must
    // keep them rather than reset the participant.
    w.apply(SetCallState{"c_v", "u_a", false, true, false, true});
    EXPECT_FALSE(w.changes(JoinCall{"c_v", "u_a"}));
    EXPECT_EQ(get_bool(w.doc, p, "muted"), true);
    EXPECT_EQ(get_bool(w.doc, p, "audio_only"), true);

    EXPECT_FALSE(w.changes(SetScreenShare{"c_v", "u_a", false}));
    EXPECT_TRUE(w.changes(SetScreenShare{"c_v", "u_a", true}));
    EXPECT_FALSE(w.changes(SetCallTicket{"c_v", "u_a", ""})) << "missing ticket counts as empty";
    EXPECT_TRUE(w.changes(SetCallTicket{"c_v", "u_a", "ticket-1"}));
    EXPECT_FALSE(w.changes(SetCallTicket{"c_v", "u_a", "ticket-1"}));
    EXPECT_EQ(get_str(w.doc, p, "ticket"), "ticket-1");

    // Leaving removes the participant's map, so a second leave changes nothing.
    w.apply(LeaveCall{"c_v", "u_a"});
    EXPECT_FALSE(w.map_at({"voice", "c_v", "u_a"}));
    EXPECT_FALSE(w.changes(LeaveCall{"c_v", "u_a"}));
}

TEST(Calls, ActionsForAMissingChannelChangeNothing)
{
    Workspace w;
    // Every call action against a channel that does not exist; to_json names the failing one in
    // the message.
    const ChatAction actions[] = {
        JoinCall{"c_gone", "u_a"},
        SetCallState{"c_gone", "u_a", true, true, true, true},
        SetScreenShare{"c_gone", "u_a", true},
        SetCallTicket{"c_gone", "u_a", "t"},
        LeaveCall{"c_gone", "u_a"},
    };
    for (const auto& action : actions)
        EXPECT_FALSE(w.changes(action)) << to_json(action);
}

} // namespace
