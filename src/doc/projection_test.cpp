/*
 * Unit tests for the projection: selection repair, unread counts, the people list, composer drafts
 * and when ProjectionCache reads again. Small helpers write workspaces, channels, messages and
 * people straight into the document's root maps, and each test then checks the resulting
 * Projection and the repaired Selection.
 */
#include "doc/projection.h"

#include <gtest/gtest.h>

#include "doc/access.h"
#include "doc/drafts.h"

namespace {

using namespace chat::doc;
using crdt::Document;
using crdt::ObjId;

// ASSERT_TRUE in a void helper only returns from the helper; the calling test goes on.
void add_channel(Document& doc, std::string_view id, std::string_view workspace, std::int64_t order, bool archived = false,
                 std::string_view name = "general")
{
    auto channel = ensure_map(doc, ensure_map(doc, crdt::root, "channels"), id);
    ASSERT_TRUE(put_str(doc, channel, "workspace", workspace));
    ASSERT_TRUE(put_str(doc, channel, "name", name));
    ASSERT_TRUE(put_i64(doc, channel, "order", order));
    if (archived) {
        ASSERT_TRUE(put_bool(doc, channel, "archived", true));
    }
}

void add_workspace(Document& doc, std::string_view id, std::int64_t order)
{
    auto ws = ensure_map(doc, ensure_map(doc, crdt::root, "workspaces"), id);
    ASSERT_TRUE(put_i64(doc, ws, "order", order));
}

void add_message(Document& doc, std::string_view channel, std::string_view author)
{
    auto list = ensure_list(doc, ensure_map(doc, crdt::root, "messages"), channel);
    auto m = append_map(doc, list).value();
    ASSERT_TRUE(put_str(doc, m, "author", author));
    // An empty parent makes the message top-level, so it counts toward unread.
    ASSERT_TRUE(put_str(doc, m, "parent", ""));
}

void add_person(Document& doc, std::string_view id, std::string_view name)
{
    auto person = ensure_map(doc, ensure_map(doc, crdt::root, "users"), id);
    ASSERT_TRUE(put_str(doc, person, "name", name));
}

// u_old as an earlier id means a users record under it would stand for the local person.
LocalPerson me() { return {"u_me", {"u_old"}, "Me", "ME", 2}; }

TEST(Projection, RepairsTheChannelAndRail)
{
    Document doc;
    add_workspace(doc, "ws_a", 0);
    add_workspace(doc, "ws_b", 1);
    add_channel(doc, "c_a_archived", "ws_a", 0, true);
    add_channel(doc, "c_a2", "ws_a", 1);
    add_channel(doc, "c_b", "ws_b", 0);
    // ws_c has no workspace record and its only channel is archived.
    add_channel(doc, "c_lonely", "ws_c", 0, true);

    // The channel belongs to ws_b and the rail names a workspace that does not exist.
    Selection selection{"ws_a", "ws_gone", "c_b", std::nullopt};
    Projection p;
    refresh_projection(doc, selection, me(), p);
    EXPECT_EQ(selection.channel, "c_a2"); // from another workspace: the first open one here
    EXPECT_EQ(selection.rail_workspace, "ws_a");

    // No open channel exists in ws_c, so repair_channel leaves c_b; ws_c is unknown, so the rail
    // takes the first workspace by order.
    selection = {"ws_c", "ws_gone", "c_b", std::nullopt};
    refresh_projection(doc, selection, me(), p);
    EXPECT_EQ(selection.channel, "c_b"); // only an archived channel there: unchanged
    EXPECT_EQ(selection.rail_workspace, "ws_a"); // the current one is unknown: the first
}

TEST(Projection, UnreadCountsPeopleAndComposers)
{
    Document doc;
    add_workspace(doc, "ws_a", 0);
    add_channel(doc, "c_1", "ws_a", 0, false, "general");
    add_channel(doc, "c_2", "ws_a", 1, false, "random");
    add_channel(doc, "c_x", "ws_b", 0);
    add_message(doc, "c_1", "u_ada");
    add_message(doc, "c_2", "u_bob");
    add_message(doc, "c_2", "u_bob");
    add_message(doc, "c_x", "u_zed");
    add_person(doc, "u_ada", "Ada");
    add_person(doc, "u_bob", "Bob");
    add_person(doc, "u_zed", "Zed");
    // u_stranger wrote nothing and joined no call, so they must not be listed.
    add_person(doc, "u_stranger", "Alice");
    // The composers show the local person's drafts only: not another person's, and not the
    // shared form older versions wrote (a person takes that over once, elsewhere).
    ASSERT_TRUE(write_draft(doc, "u_me", "c_1", "draft"));
    ASSERT_TRUE(write_draft(doc, "u_me", "c_1::t::m_9", "reply"));
    ASSERT_TRUE(write_draft(doc, "u_bob", "c_1", "Bob's draft"));
    ASSERT_TRUE(write_draft(doc, "u_bob", "c_1::t::m_9", "Bob's reply"));
    auto drafts = ensure_map(doc, crdt::root, "drafts");
    // A text stored directly under the channel key rather than per person, which the composer must
    // not show.
    ASSERT_TRUE(splice(doc, ensure_text(doc, drafts, "c_1"), 0, 0, "shared"));

    Selection selection{"ws_a", "ws_a", "c_1", std::string("m_9")};
    Projection p;
    refresh_projection(doc, selection, me(), p);
    auto unread = [&](std::string_view id) {
        for (const auto& c : p.channels)
            if (c.id == id)
                return c.unread;
        return 999u;
    };
    EXPECT_EQ(unread("c_1"), 0u); // the current channel
    // Two top-level messages and no read mark give 2; c_x counts too, although it is in another
    // workspace.
    EXPECT_EQ(unread("c_2"), 2u);
    EXPECT_EQ(unread("c_x"), 1u);
    // Only the current channel's messages are loaded.
    EXPECT_EQ(p.messages.size(), 1u);

    std::vector<std::string> people;
    for (const auto& person : p.people)
        people.push_back(person.id);
    // u_zed wrote only in ws_b, so they are left out; u_me has no users record, so the built
    // record sorts by its name Me.
    EXPECT_EQ(people, (std::vector<std::string>{"u_ada", "u_bob", "u_me"})); // Ada, Bob, Me
    EXPECT_EQ(p.people.back().name, "Me");

    EXPECT_EQ(p.main_draft, "draft");
    EXPECT_EQ(p.main_placeholder, "Message #general");
    EXPECT_EQ(p.thread_draft, "reply");
    EXPECT_EQ(p.thread_placeholder, "Reply…");

    selection.thread_open.reset();
    // With u_bob as the local person, their drafts show instead, and no open thread gives an empty
    // thread draft.
    refresh_projection(doc, selection, {"u_bob", {}, "Bob", "BO", 1}, p);
    EXPECT_EQ(p.main_draft, "Bob's draft");
    EXPECT_EQ(p.thread_draft, "");
}

TEST(Projection, CacheReadsAgainOnlyWhenSomethingChanged)
{
    Document doc;
    add_workspace(doc, "ws_a", 0);
    add_channel(doc, "c_1", "ws_a", 0);
    doc.commit();
    ProjectionCache cache;
    Selection selection{"ws_a", "ws_a", "", std::nullopt};
    // The first read repairs the empty channel to the only open one.
    EXPECT_TRUE(cache.refresh(doc, selection, me()));
    EXPECT_EQ(selection.channel, "c_1");
    EXPECT_FALSE(cache.refresh(doc, selection, me()));

    add_message(doc, "c_1", "u_ada");
    // An uncommitted write is enough to make the cache read again.
    EXPECT_TRUE(cache.refresh(doc, selection, me()));
    EXPECT_EQ(cache.projection().messages.size(), 1u);
    EXPECT_FALSE(cache.refresh(doc, selection, me()));

    selection.thread_open = "m_1";
    // A change of selection alone also causes a read.
    EXPECT_TRUE(cache.refresh(doc, selection, me()));
}

} // namespace
