// Replicators on loopback QUIC: joining with an invitation, strangers, restarts, blobs.

#include "platform/ui/sync/blob_fetcher.h"
#include "platform/ui/sync/replica_fixture.h"
#include "platform/ui/sync/replicator.h"

#include <gtest/gtest.h>

namespace ruvo_ui::sync {
namespace {

using namespace std::chrono_literals;
using testing::converged;
using testing::pump_until;
using testing::Replica;

// Reads the root value under key as a string; an absent key, a non-scalar, or a scalar of another
// type such as the int64 "n" reads as "".
std::string text_of(const crdt::Document& doc, std::string_view key)
{
    auto value = doc.get(crdt::root, key);
    auto* scalar = value ? value->scalar() : nullptr;
    auto* s = scalar ? std::get_if<std::string>(scalar) : nullptr;
    return s ? *s : "";
}

// Opens the member store of `of` from its path anew, so it reads what that replicator stored; true
// only when `who` is found and the found value is true.
bool is_member(const Replica& of, const Replica& who)
{
    auto members = MemberStore::open(of.members_path());
    auto found = (*members)->find(who.sync->id());
    return found && *found;
}

TEST(Replicator, AJoinedPeerSharesTheDocumentBothWays)
{
    Replica a, b;
    ASSERT_TRUE(a.doc.put(crdt::root, "from_a", std::string("hello")));
    // A's value is committed before B joins, so it must travel in B's first catch-up.
    a.doc.commit();

    // On success the join yields the inviter's id, and each side's store then lists the other.
    auto joined = testing::join(b, a, a.invite());
    ASSERT_TRUE(joined) << joined.error().message;
    EXPECT_EQ(*joined, a.sync->id());
    EXPECT_TRUE(is_member(a, b));
    EXPECT_TRUE(is_member(b, a));

    ASSERT_TRUE(pump_until({&a, &b}, [&] { return text_of(b.doc, "from_a") == "hello"; }));
    ASSERT_TRUE(b.doc.put(crdt::root, "from_b", std::string("hi")));
    ASSERT_TRUE(pump_until({&a, &b}, [&] { return text_of(a.doc, "from_b") == "hi"; }));
    // in_sync_with needs B's last message to name A's heads, which can trail convergence, so both
    // are awaited together.
    ASSERT_TRUE(pump_until({&a, &b}, [&] {
        return converged({&a, &b}) && a.sync->in_sync_with(b.sync->id(), a.doc);
    }));
    // The full dumps are compared, not only the two keys written.
    EXPECT_EQ(a.doc.canonical_dump(), b.doc.canonical_dump());
}

TEST(Replicator, StrangersAndSpentInvitationsGetNothing)
{
    Replica a, b, stranger;
    ASSERT_TRUE(a.doc.put(crdt::root, "secret", std::string("only for members")));
    a.doc.commit();
    auto invitation = a.invite();
    ASSERT_TRUE(testing::join(b, a, invitation));

    // The same single-use token a second time.
    auto reused = testing::join(stranger, a, invitation);
    ASSERT_FALSE(reused);
    EXPECT_NE(reused.error().message.find("unknown or used up"), std::string::npos)
        << reused.error().message;

    // No token at all: the stranger writes A down as a member of its own and dials it.
    Invitation no_token{a.sync->addr(), {}};
    auto forged = testing::join(stranger, a, no_token);
    EXPECT_FALSE(forged);
    {
        auto members = MemberStore::open(stranger.members_path());
        // The stranger writes A into its own store directly, and refresh_members makes it dial A
        // without being admitted.
        ASSERT_TRUE((*members)->remember(a.sync->addr()));
    }
    stranger.sync->refresh_members();
    // The predicate never holds, so this just pumps for 1.5 s and its result is ignored, giving
    // the stranger's dials time to be refused.
    pump_until(
        {&a, &stranger}, [] { return false; }, 1500ms);
    EXPECT_EQ(text_of(stranger.doc, "secret"), "");
    // Empty heads show that no change at all arrived, beyond the one key checked.
    EXPECT_TRUE(stranger.doc.get_heads().empty());
    EXPECT_FALSE(is_member(a, stranger));
}

TEST(Replicator, AfterARestartTheMemberIsDialedAndCatchesUp)
{
    Replica a, b;
    ASSERT_TRUE(testing::join(b, a, a.invite()));
    ASSERT_TRUE(a.doc.put(crdt::root, "n", std::int64_t{1}));
    ASSERT_TRUE(pump_until({&a, &b}, [&] {
        return converged({&a, &b}) && !b.doc.get_heads().empty();
    }));

    // Destroying the replicator stores the heads it shared with A and closes the connection.
    b.sync.reset(); // B quits; A writes while it is away
    ASSERT_TRUE(a.doc.put(crdt::root, "while_away", std::string("yes")));
    // Only A pumps here, so its write has no connected member to go to.
    pump_until(
        {&a}, [] { return false; }, 200ms);
    b.start();
    // The new replicator must reconnect with A and receive the change made while it was away.
    ASSERT_TRUE(pump_until({&a, &b}, [&] { return text_of(b.doc, "while_away") == "yes"; }));
    ASSERT_TRUE(pump_until({&a, &b}, [&] { return converged({&a, &b}); }));
}

TEST(Replicator, BlobsFollowFromAMemberThatHasThem)
{
    Replica a, b;
    ASSERT_TRUE(testing::join(b, a, a.invite()));
    // 300,000 bytes of a fixed pattern; byte i is (i*31 + i/7) truncated to 8 bits.
    std::vector<std::uint8_t> picture(300'000);
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<std::uint8_t>(i * 31 + i / 7);
    auto id = a.blobs->put(picture);
    ASSERT_TRUE(id);
    // A well-formed 64-character id that no member holds.
    auto missing = std::string(64, 'a');

    auto fetcher = b.sync->blob_fetcher();
    ASSERT_TRUE(fetcher);
    // Asking the fetcher about a blob B lacks starts a fetch, so both read Loading at first.
    EXPECT_EQ(fetcher->state(*id), blobstore::BlobState::Loading);
    EXPECT_EQ(fetcher->state(missing), blobstore::BlobState::Loading);
    // Decoding follows once the bytes from A are stored in B's store.
    ASSERT_TRUE(pump_until({&a, &b},
                           [&] { return fetcher->state(*id) == blobstore::BlobState::Decoding; }));
    EXPECT_EQ(b.blobs->get(*id), picture);
    ASSERT_TRUE(pump_until(
        {&a, &b}, [&] { return fetcher->state(missing) == blobstore::BlobState::Unavailable; }));
    // The counters move once each side has finished with the stream, a moment after the bytes
    // are stored.
    EXPECT_TRUE(pump_until({&a, &b}, [&] {
        // The counters are polled because they change after the stored bytes are already visible.
        return a.sync->stats().blobs_served == 1u && b.sync->stats().blobs_fetched == 1u;
    }));
}

TEST(Replicator, WithoutMembersABlobIsUnavailableAtOnce)
{
    // A replica with no members has nobody to ask, so a fetch ends at once as Unavailable.
    Replica lonely;
    auto fetcher = lonely.sync->blob_fetcher();
    auto before = fetcher->generation();
    EXPECT_EQ(fetcher->state(std::string(64, 'b')), blobstore::BlobState::Loading);
    ASSERT_TRUE(pump_until({&lonely}, [&] {
        return fetcher->state(std::string(64, 'b')) == blobstore::BlobState::Unavailable;
    }));
    // The generation rises when a state changes, so a reader that cached the state knows to look
    // again.
    EXPECT_GT(fetcher->generation(), before) << "readers that cache the state must look again";
    // A string that is not a blob id reads Unavailable with no pump.
    EXPECT_EQ(fetcher->state("not an id"), blobstore::BlobState::Unavailable);
}

} // namespace
} // namespace ruvo_ui::sync
