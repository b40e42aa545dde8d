/*
 * Exercises Document, a replicated store of maps, lists and text, through gtest. It covers local
 * edits and reads, commit and rollback, merging forked replicas, exchanging changes that wait on
 * their dependencies, full and incremental save and load, per-document and per-object version
 * numbers, and corrupt or hostile input. It also tests splice_text_diffed and the canonical_dump
 * format. Replicas are made by fork, or by feeding a fresh Document the output of get_changes.
 * Agreement is then checked by comparing canonical_dump strings and get_heads lists. The small
 * helpers at the top unwrap util::Result values, so each test reads as a plain sequence of
 * operations.
 */
#include "platform/crdt/bytes.h"
#include "platform/crdt/compress.h"
#include "platform/crdt/document.h"
#include "platform/util/sha256.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace crdt {
namespace {

// Every byte of the id is set to n, so distinct n give distinct actors. A test that needs a tie
// broken picks the larger n for the replica it expects to win.
ActorId actor(std::uint8_t n)
{
    ActorId a{};
    a.fill(n);
    return a;
}

ObjId must(util::Result<ObjId> r)
{
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only return from void
    // functions. On an error this records a failure and hands back a default ObjId so the test
    // goes on.
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
    return r.value_or(ObjId{});
}

void ok(util::Result<void> r)
{
    // This helper returns void, so ASSERT_TRUE is allowed here, but it only leaves ok itself and
    // not the calling test. The streamed message is evaluated only when the assertion fails, so
    // error() is read only on an error.
    ASSERT_TRUE(r.has_value()) << r.error().message;
}

std::string str(const std::optional<Value>& v)
{
    if (!v || !v->string())
        return "<none>";
    return *v->string();
}

TEST(Document, MapWritesAreReadBackBeforeAndAfterCommit)
{
    Document doc(actor(1));
    ok(doc.put(root, "b", std::string("two")));
    ok(doc.put(root, "a", std::int64_t{1}));
    ok(doc.put(root, "\xc3\xa9", true));
    // All three writes sit in the open transaction, yet each get and keys call below already sees
    // them.
    EXPECT_EQ(doc.pending_ops(), 3u);
    EXPECT_EQ(str(doc.get(root, "b")), "two");
    EXPECT_EQ(doc.get(root, "a")->int64(), 1);
    EXPECT_FALSE(doc.get(root, "missing").has_value());
    // Keys come back in byte order, whatever order they were written in: 'a' (0x61) < 'b' (0x62) <
    // 0xc3, the lead byte of the two-byte key.
    EXPECT_EQ(doc.keys(root), (std::vector<std::string>{"a", "b", "\xc3\xa9"}));
    // commit returns the new change's hash, and that hash becomes the only head.
    auto hash = doc.commit(1700000000, "first");
    ASSERT_TRUE(hash.has_value());
    EXPECT_EQ(doc.get_heads(), std::vector<ChangeHash>{*hash});
    EXPECT_EQ(doc.pending_ops(), 0u);
    // With nothing pending, commit makes no change and returns no hash.
    EXPECT_FALSE(doc.commit().has_value());
    // The delete opens a new transaction. The length counts only the keys still present, here 3 -
    // 1 = 2.
    ok(doc.delete_key(root, "a"));
    EXPECT_FALSE(doc.get(root, "a").has_value());
    EXPECT_EQ(doc.length(root), 2u);
}

TEST(Document, EveryScalarKindRoundTripsThroughSaveAndChanges)
{
    Document doc(actor(1));
    // 1 << 63 does not fit in int64, so this entry checks that unsigned values keep their kind.
    // Counter and Timestamp must also stay distinct from plain integers.
    std::vector<Scalar> scalars{
        Null{}, std::string("s"), std::int64_t{-5}, std::uint64_t{1} << 63, 2.5,
        false,  Counter{7},       Timestamp{1234}};
    for (std::size_t i = 0; i < scalars.size(); ++i)
        ok(doc.put(root, std::to_string(i), scalars[i]));
    // Nothing is committed before save and get_changes. The values read back below show that both
    // of them include the pending writes.
    auto loaded = Document::load(doc.save());
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    Document other(actor(2));
    ok(other.apply_changes(doc.get_changes()));
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(*loaded->get(root, std::to_string(i))->scalar(), scalars[i]);
        EXPECT_EQ(*other.get(root, std::to_string(i))->scalar(), scalars[i]);
    }
    EXPECT_EQ(loaded->get_heads(), doc.get_heads());
    EXPECT_EQ(other.get_heads(), doc.get_heads());
}

TEST(Document, ErrorsAreValuesNotCrashes)
{
    Document doc(actor(1));
    auto list = must(doc.put_object(root, "l", ObjType::List));
    auto text = must(doc.put_object(root, "t", ObjType::Text));
    ObjId unknown{99, actor(9)};
    // Each misuse returns an error value instead of crashing. The list and text are both empty, so
    // index 0 is the only valid insert position and no element exists to set or delete.
    EXPECT_FALSE(doc.put(unknown, "k", Null{}));
    EXPECT_FALSE(doc.put(list, "k", Null{}));
    // An insert index may equal the length, which is 0 here, so 1 is one past it.
    EXPECT_FALSE(doc.insert(list, 1, Null{}));
    EXPECT_FALSE(doc.set(list, 0, Null{}));
    EXPECT_FALSE(doc.delete_index(list, 0));
    EXPECT_FALSE(doc.insert(text, 0, Null{}));
    EXPECT_FALSE(doc.splice_text(text, 1, 0, "x"));
    // Deletes one scalar value from empty text.
    EXPECT_FALSE(doc.splice_text(text, 0, 1, ""));
    // A lone 0xff byte is not valid UTF-8.
    EXPECT_FALSE(doc.splice_text(text, 0, 0, "\xff"));
    EXPECT_FALSE(doc.splice_text(list, 0, 0, "x"));
    // Key "l" holds a list, not a counter. Key "none" holds nothing at all.
    EXPECT_FALSE(doc.increment(root, "l", 1));
    EXPECT_FALSE(doc.increment(root, "none", 1));
    EXPECT_FALSE(doc.get(unknown, "k").has_value());
    EXPECT_FALSE(doc.text(list).has_value());
    // Reads on an unknown object return nothing or zero, not an error.
    EXPECT_EQ(doc.length(unknown), 0u);
}

TEST(Document, ListsInsertSetAndDeleteByIndex)
{
    Document doc(actor(1));
    auto list = must(doc.put_object(root, "l", ObjType::List));
    // Traced: [b], then [a,b], then [a,b,d], then [a,b,c,d], then the map is appended at index 4.
    // set(1) gives [a,B,c,d,M] and delete(0) gives [B,c,d,M], which is what the checks below
    // expect.
    ok(doc.insert(list, 0, std::string("b")));
    ok(doc.insert(list, 0, std::string("a")));
    ok(doc.insert(list, 2, std::string("d")));
    ok(doc.insert(list, 2, std::string("c")));
    auto nested = must(doc.insert_object(list, 4, ObjType::Map));
    ok(doc.put(nested, "k", std::int64_t{5}));
    ok(doc.set(list, 1, std::string("B")));
    ok(doc.delete_index(list, 0));
    EXPECT_EQ(doc.length(list), 4u);
    EXPECT_EQ(str(doc.get(list, std::size_t{0})), "B");
    EXPECT_EQ(str(doc.get(list, std::size_t{2})), "d");
    EXPECT_EQ(doc.get(list, std::size_t{3})->object()->id, nested);
    EXPECT_FALSE(doc.get(list, std::size_t{4}).has_value());
    // Saving after a commit must rebuild the nested map too, so the two dumps are compared in
    // full.
    doc.commit();
    auto loaded = Document::load(doc.save());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->canonical_dump(), doc.canonical_dump());
}

TEST(Document, TextPositionsCountScalarValues)
{
    Document doc(actor(1));
    auto text = must(doc.put_object(root, "t", ObjType::Text));
    // Thirteen bytes, but eight positions: é takes two bytes and the emoji four, and each counts
    // as one position. So index 1 is é and index 6 is the emoji, which the next two splices
    // replace.
    ok(doc.splice_text(text, 0, 0, "h\xc3\xa9llo \xf0\x9f\x99\x82!"));
    EXPECT_EQ(doc.length(text), 8u);
    ok(doc.splice_text(text, 1, 1, "e"));
    ok(doc.splice_text(text, 6, 1, "world"));
    EXPECT_EQ(doc.text(text), "hello world!");
    EXPECT_EQ(doc.object_type(text), ObjType::Text);
}

TEST(Document, ConcurrentMapWritesKeepAllValuesAndAgreeOnTheWinner)
{
    Document a(actor(1));
    Document b(actor(2));
    ok(a.put(root, "k", std::string("from a")));
    ok(b.put(root, "k", std::string("from b")));
    // Neither side committed. The merges take in the open writes, and afterwards both sides hold
    // the same two heads, one per actor.
    ok(a.merge(b));
    ok(b.merge(a));
    // get_all keeps both conflicting values, while get picks the same one on every replica.
    EXPECT_EQ(a.get_all(root, "k").size(), 2u);
    EXPECT_EQ(str(a.get(root, "k")), str(b.get(root, "k")));
    EXPECT_EQ(str(a.get(root, "k")), "from b"); // equal counters: the greater actor wins
    EXPECT_EQ(a.get_heads(), b.get_heads());
    EXPECT_EQ(a.get_heads().size(), 2u);
    // A later write replaces both.
    ok(a.put(root, "k", std::string("resolved")));
    // a's new write was made after a had seen both values, so it supersedes both, and b ends up
    // with a single value.
    ok(b.merge(a));
    EXPECT_EQ(b.get_all(root, "k").size(), 1u);
    EXPECT_EQ(str(b.get(root, "k")), "resolved");
}

TEST(Document, DeleteRemovesOnlyWhatTheDeleterHadSeen)
{
    Document a(actor(1));
    ok(a.put(root, "k", std::int64_t{1}));
    a.commit();
    // fork copies the committed state under a new actor id.
    Document b = a.fork(actor(2));
    ok(a.delete_key(root, "k"));
    ok(b.put(root, "k", std::int64_t{2}));
    ok(a.merge(b));
    ok(b.merge(a));
    // a's delete removed only the value 1 it had seen. b's concurrent 2 survives on both sides,
    // and both dumps agree.
    EXPECT_EQ(a.get(root, "k")->int64(), 2);
    EXPECT_EQ(b.canonical_dump(), a.canonical_dump());
}

TEST(Document, ConcurrentIncrementsAddUp)
{
    Document a(actor(1));
    ok(a.put(root, "n", Counter{10}));
    a.commit();
    Document b = a.fork(actor(2));
    ok(a.increment(root, "n", 5));
    ok(b.increment(root, "n", -3));
    ok(b.increment(root, "n", 1));
    ok(a.merge(b));
    ok(b.merge(a));
    // Increments from both sides add up regardless of merge order: 10 + 5 - 3 + 1 = 13.
    EXPECT_EQ(*a.get(root, "n")->scalar(), Scalar{Counter{13}});
    EXPECT_EQ(*b.get(root, "n")->scalar(), Scalar{Counter{13}});
}

TEST(Document, ConcurrentTypingAtOnePlaceDoesNotInterleave)
{
    Document a(actor(1));
    auto text = must(a.put_object(root, "t", ObjType::Text));
    ok(a.splice_text(text, 0, 0, "[]"));
    a.commit();
    Document b = a.fork(actor(2));
    for (char c : std::string("hello"))
        ok(a.splice_text(text, a.length(text) - 1, 0, std::string(1, c)));
    for (char c : std::string("WORLD"))
        ok(b.splice_text(text, b.length(text) - 1, 0, std::string(1, c)));
    ok(a.merge(b));
    ok(b.merge(a));
    auto merged = a.text(text).value();
    // Each replica's run stays contiguous. Which run comes first is not fixed, so both orders are
    // accepted, but the two replicas must agree.
    EXPECT_TRUE(merged == "[helloWORLD]" || merged == "[WORLDhello]") << merged;
    EXPECT_EQ(b.text(text), merged);
}

TEST(Document, RollbackUndoesTheOpenTransaction)
{
    Document doc(actor(1));
    ok(doc.put(root, "kept", std::int64_t{1}));
    auto text = must(doc.put_object(root, "t", ObjType::Text));
    ok(doc.splice_text(text, 0, 0, "abc"));
    doc.commit();
    auto heads = doc.get_heads();
    auto before = doc.canonical_dump();
    auto version = doc.version();
    ok(doc.put(root, "dropped", std::int64_t{2}));
    // Replaces the one value at index 1 of "abc", giving "aXYZc".
    ok(doc.splice_text(text, 1, 1, "XYZ"));
    EXPECT_EQ(doc.text(text), "aXYZc");
    // Discards both uncommitted writes, the map put and the text splice.
    doc.rollback();
    EXPECT_EQ(doc.canonical_dump(), before);
    EXPECT_EQ(doc.get_heads(), heads);
    // Content and heads go back to what they were, but the version does not return to its earlier
    // value.
    EXPECT_NE(doc.version(), version);
    ok(doc.put(root, "after", std::int64_t{3}));
    doc.commit();
    Document other(actor(2));
    // Only the pre-rollback commit and the "after" commit reach the changes, so a replica rebuilt
    // from them matches.
    ok(other.apply_changes(doc.get_changes()));
    EXPECT_EQ(other.canonical_dump(), doc.canonical_dump());
}

TEST(Document, VersionChangesWithContentOnly)
{
    Document a(actor(1));
    auto v0 = a.version();
    (void)a.get(root, "x");
    (void)a.keys(root);
    // Reads leave the version alone.
    EXPECT_EQ(a.version(), v0);
    ok(a.put(root, "x", std::int64_t{1}));
    auto v1 = a.version();
    EXPECT_NE(v1, v0);
    a.commit();
    Document b(actor(2));
    auto vb = b.version();
    ok(b.apply_changes(a.get_changes()));
    EXPECT_NE(b.version(), vb);
    auto vb2 = b.version();
    ok(b.apply_changes(a.get_changes()));
    // Applying changes that were already applied leaves the version unchanged.
    EXPECT_EQ(b.version(), vb2);
}

TEST(Document, ObjectVersionFollowsTheObjectAndWhatItHolds)
{
    Document built(actor(1));
    auto list = must(built.put_object(root, "list", ObjType::List));
    auto item = must(built.insert_object(list, 0, ObjType::Map));
    auto text = must(built.put_object(item, "text", ObjType::Text));
    auto sibling = must(built.put_object(root, "sibling", ObjType::Map));
    // The tree is root → list → item map → text, with sibling as a second child of root.
    ok(built.splice_text(text, 0, 0, "hi"));
    built.commit();

    struct Case {
        const char* name;
        std::function<void(Document&)> change;
        bool list_changes;
        bool sibling_changes;
    };
    // The cases run in order on the same document, so each one sees the earlier ones. "list
    // insert" puts 2 at index 1 after item, and "list delete" then removes that 2. Every edit lies
    // under root, so root's version must move each time. Only the sibling case leaves list alone.
    const std::vector<Case> cases = {
        {"text splice", [&](Document& d) { ok(d.splice_text(text, 1, 1, "o!")); }, true, false},
        {"put in the nested map", [&](Document& d) { ok(d.put(item, "k", std::int64_t{1})); }, true,
         false},
        {"list insert", [&](Document& d) { ok(d.insert(list, 1, std::int64_t{2})); }, true, false},
        {"list delete", [&](Document& d) { ok(d.delete_index(list, 1)); }, true, false},
        {"put in the sibling", [&](Document& d) { ok(d.put(sibling, "k", "v")); }, false, true},
        {"rollback of a nested write",
         [&](Document& d) {
             // A rolled-back write must still move the versions of the objects above it, just as a
             // kept write does.
             ok(d.put(item, "gone", true));
             d.rollback();
         },
         true, false},
        {"change from another replica",
         [&](Document& d) {
             // The fork starts from d's committed state. Its splice reaches text only through
             // merge.
             Document other = d.fork(actor(2));
             ok(other.splice_text(text, 0, 0, ">"));
             ok(d.merge(other));
         },
         true, false},
    };
    // A loaded document rebuilds its objects from the saved state rather than by replaying
    // operations; its objects must still know what holds them.
    auto loaded = Document::load(built.save());
    ASSERT_TRUE(loaded);
    // loaded was made from the save before the loop, so its pass starts from "hi" again and not
    // from built's edited state.
    for (Document* doc : {&built, &*loaded}) {
        SCOPED_TRACE(doc == &built ? "built" : "loaded");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto list_before = doc->object_version(list);
            auto sibling_before = doc->object_version(sibling);
            auto root_before = doc->object_version(root);
            c.change(*doc);
            doc->commit();
            // A change anywhere below list, even in the text two levels down, must change list's
            // version.
            EXPECT_EQ(doc->object_version(list) != list_before, c.list_changes);
            EXPECT_EQ(doc->object_version(sibling) != sibling_before, c.sibling_changes);
            EXPECT_NE(doc->object_version(root), root_before);
            // Reading alone changes nothing.
            EXPECT_EQ(doc->object_version(list), doc->object_version(list));
        }
        // An object that does not exist has version 0.
        EXPECT_EQ(doc->object_version(ObjId{99, ActorId{}}), 0u);
    }
}

TEST(Document, ObjectVersionsOfForkedReplicasNeverCollide)
{
    Document a(actor(1));
    auto map = must(a.put_object(root, "m", ObjType::Map));
    a.commit();
    Document b = a.fork(actor(2));
    // fork copies versions along with content.
    EXPECT_EQ(a.object_version(map), b.object_version(map)); // equal content
    ok(a.put(map, "k", "from a"));
    ok(b.put(map, "k", "from b"));
    // The same key written with different values on two replicas must give different versions.
    EXPECT_NE(a.object_version(map), b.object_version(map));
    // Two loads of one file start alike but must part as soon as either changes, even deep
    // inside the object.
    auto inner = must(a.put_object(map, "inner", ObjType::Map));
    Bytes saved = a.save();
    auto x = Document::load(saved);
    auto y = Document::load(saved);
    ASSERT_TRUE(x && y);
    // A freshly loaded object has a nonzero version.
    EXPECT_NE(x->object_version(map), 0u);
    ok(x->put(inner, "k", "from x"));
    ok(y->put(inner, "k", "from y"));
    EXPECT_NE(x->object_version(map), y->object_version(map));
    // x also differs from a, although both started from the bytes that a saved.
    EXPECT_NE(x->object_version(map), a.object_version(map));
}

TEST(Document, ChangesWaitForTheirDependencies)
{
    Document a(actor(1));
    ok(a.put(root, "x", std::int64_t{1}));
    // The three commits give h1, then h2 setting x to 2, then h3 adding y.
    auto h1 = *a.commit();
    ok(a.put(root, "x", std::int64_t{2}));
    a.commit();
    ok(a.put(root, "y", std::int64_t{3}));
    a.commit();
    std::vector<ChangeHash> since{h1};
    // An empty since-list returns every change, so first holds all three changes despite its name.
    Bytes first = a.get_changes({});
    Bytes later = a.get_changes(since);
    Document b(actor(2));
    // Both changes after h1 depend on h1, which b lacks. They are held in a queue, and nothing is
    // visible yet.
    ok(b.apply_changes(later));
    EXPECT_EQ(b.queued_changes(), 2u);
    EXPECT_FALSE(b.get(root, "x").has_value());
    ok(b.apply_changes(first));
    // Every change here is already applied, so this checks that duplicates are accepted and leave
    // the queue empty.
    ok(b.apply_changes(later));
    EXPECT_EQ(b.queued_changes(), 0u);
    EXPECT_EQ(b.get_heads(), a.get_heads());
    EXPECT_EQ(b.get(root, "x")->int64(), 2);
    EXPECT_EQ(b.get(root, "y")->int64(), 3);
}

TEST(Document, ABatchInReverseOrderWaitsAndThenAppliesCompletely)
{
    // Two writers interleaved, so changes wait both on dependencies and on their actor's
    // earlier sequence numbers.
    Document a(actor(1));
    auto text = must(a.put_object(root, "t", ObjType::Text));
    a.commit();
    Bytes base = a.get_changes({});
    Document b = a.fork(actor(2));
    std::vector<Bytes> changes;
    // b writes when i is a multiple of 3, which is 100 of the 300 changes, and a writes the other
    // 200. Each change goes to the other side at once, so every change depends on the one before
    // it.
    for (int i = 0; i < 300; ++i) {
        Document& writer = i % 3 == 0 ? b : a;
        Document& other = i % 3 == 0 ? a : b;
        auto heads = writer.get_heads();
        ok(writer.splice_text(text, 0, 0, "x"));
        writer.commit();
        // Since heads were taken just before the commit, this returns only the newly committed
        // change.
        Bytes change = writer.get_changes(heads);
        ok(other.apply_changes(change));
        changes.push_back(std::move(change));
    }
    Document d(actor(3));
    for (auto it = changes.rbegin(); it != changes.rend(); ++it)
        ok(d.apply_changes(*it));
    // Applied newest first, no change can be used, because even the oldest one needs base. All 300
    // stay queued.
    EXPECT_EQ(d.queued_changes(), changes.size());
    // base creates the text object. Once it arrives, the whole queue drains.
    ok(d.apply_changes(base));
    EXPECT_EQ(d.queued_changes(), 0u);
    EXPECT_EQ(d.canonical_dump(), a.canonical_dump());
    EXPECT_EQ(d.get_heads(), a.get_heads());
}

TEST(Document, IncrementalSavesAppendToAFullSave)
{
    Document doc(actor(1));
    auto text = must(doc.put_object(root, "t", ObjType::Text));
    ok(doc.splice_text(text, 0, 0, "draft"));
    // The full save includes the uncommitted "draft" splice.
    Bytes full = doc.save();
    ok(doc.splice_text(text, 5, 0, " one"));
    doc.commit();
    Bytes inc1 = doc.save_incremental();
    ok(doc.put(root, "n", std::int64_t{4}));
    // The put of n was never committed, yet it lands in inc2. The next call then finds nothing new
    // and returns empty bytes.
    Bytes inc2 = doc.save_incremental();
    EXPECT_TRUE(doc.save_incremental().empty());
    auto loaded = Document::load(full);
    ASSERT_TRUE(loaded);
    ok(loaded->load_incremental(inc1));
    ok(loaded->load_incremental(inc2));
    EXPECT_EQ(loaded->canonical_dump(), doc.canonical_dump());
    EXPECT_EQ(loaded->get_heads(), doc.get_heads());
}

// A document just loaded knows its heads' hashes from the file and hashes the rest of its history
// only when asked for more: whatever it does first must give the hashes a full hashing gives.
// Files an earlier build wrote, in formats 2 and 3, with what that build read from them.
const std::uint8_t format2_file[] = {
    0x52, 0x56, 0x43, 0x44, 0x02, 0x03, 0xec, 0x01, 0x97, 0x01, 0x1b, 0xeb, 0x00, 0x00, 0xc4, 0xc4,
    0xb1, 0xbc, 0x5c, 0x2f, 0x49, 0xdb, 0x27, 0xd8, 0x84, 0x04, 0x16, 0x6e, 0x4a, 0x02, 0xa0, 0xb4,
    0x33, 0x7a, 0xb0, 0x01, 0xe7, 0x1e, 0x38, 0x86, 0x14, 0x2f, 0x8a, 0x27, 0x80, 0x2c, 0x46, 0x8b,
    0xb8, 0xdd, 0x3e, 0xed, 0xd1, 0x9e, 0xec, 0xd2, 0x1e, 0x8a, 0x04, 0xe3, 0x55, 0xe4, 0xbd, 0x0d,
    0x65, 0x5d, 0xf0, 0x13, 0x62, 0x29, 0x94, 0x7c, 0xac, 0x98, 0x78, 0x3c, 0x4a, 0xa7, 0x46, 0x21,
    0xb7, 0xb0, 0x73, 0x30, 0xda, 0x00, 0x6d, 0x8c, 0xd1, 0x12, 0x1e, 0x3e, 0xe0, 0x26, 0x32, 0x41,
    0x85, 0x6a, 0x0a, 0x39, 0xa5, 0x35, 0x0e, 0x91, 0x53, 0x24, 0x41, 0x94, 0x52, 0x3b, 0x85, 0x68,
    0x43, 0x56, 0x75, 0x05, 0x2d, 0xe4, 0x43, 0xca, 0xaf, 0xef, 0xde, 0x3f, 0x3e, 0xf3, 0xf6, 0xff,
    0xef, 0xf1, 0xf1, 0xe5, 0xb7, 0x02, 0x00, 0xa0, 0x93, 0x63, 0x57, 0x14, 0x2a, 0x1a, 0x85, 0xa8,
    0x51, 0xe9, 0xa0, 0x9a, 0x2b, 0x9a, 0xa2, 0x50, 0xb4, 0x60, 0x45, 0x98, 0x04, 0xa3, 0xa7, 0x7a,
    0x15, 0xaf, 0xf5, 0x96, 0x3d, 0xd0, 0xed, 0x05, 0x94, 0x59, 0x31, 0xfb, 0x9b, 0xb4, 0xf7, 0x98,
    0x8d, 0xbb, 0x49, 0x9b, 0x35, 0xdd, 0x04, 0x1d, 0xef, 0x66, 0x9c, 0x8f, 0x8a, 0xa8, 0xc6, 0x9a,
    0x7d,
};
const std::uint8_t format3_file[] = {
    0x52, 0x56, 0x43, 0x44, 0x03, 0x03, 0xb1, 0x02, 0xfb, 0x01, 0x1b, 0x30, 0x01, 0x00, 0x64, 0x6b,
    0x2d, 0xb3, 0xb9, 0x6c, 0xf6, 0xbe, 0x04, 0x28, 0x11, 0x55, 0xc7, 0x13, 0xa0, 0xc4, 0xf1, 0xec,
    0x48, 0x33, 0xf8, 0x6a, 0x02, 0x09, 0xe4, 0x3a, 0xef, 0x06, 0xa7, 0x31, 0x07, 0x8e, 0x21, 0xc5,
    0x01, 0x46, 0xf1, 0x3a, 0x6c, 0x8c, 0x69, 0x2b, 0x68, 0xa7, 0x50, 0x94, 0x61, 0x96, 0xa2, 0x5d,
    0xd4, 0x8b, 0x06, 0x51, 0x2e, 0xea, 0x34, 0x22, 0x10, 0x38, 0x2b, 0xa4, 0xb8, 0x12, 0x54, 0x4e,
    0xc2, 0x84, 0x80, 0x0a, 0x08, 0x35, 0x0d, 0x89, 0xa4, 0x15, 0xb2, 0xb9, 0x62, 0xc2, 0x7a, 0x2a,
    0x66, 0x90, 0x11, 0x26, 0x41, 0xe6, 0xfc, 0x03, 0x5e, 0x82, 0xd4, 0x48, 0xa0, 0x13, 0x28, 0x05,
    0x48, 0xcc, 0x3a, 0x13, 0x48, 0x0f, 0x53, 0x33, 0x34, 0x01, 0x65, 0x05, 0x1a, 0x02, 0x21, 0x49,
    0x24, 0x33, 0x64, 0x60, 0x03, 0xa1, 0x6e, 0x66, 0x22, 0x15, 0x32, 0x12, 0x09, 0x27, 0x62, 0x59,
    0x59, 0xd3, 0xda, 0xd6, 0x6e, 0x59, 0x5d, 0x51, 0x5f, 0xdf, 0xe4, 0xd5, 0x75, 0xba, 0xd1, 0x5a,
    0x5f, 0xde, 0xde, 0xd5, 0xa4, 0x43, 0xc6, 0x94, 0x1c, 0x2a, 0x89, 0x35, 0x24, 0x36, 0x20, 0x01,
    0xeb, 0xcc, 0x28, 0x80, 0x51, 0x11, 0x2a, 0xcd, 0x04, 0x09, 0x50, 0x07, 0x12, 0x3a, 0x83, 0x54,
    0x76, 0x16, 0x66, 0xe4, 0x7d, 0x95, 0x72, 0x49, 0x7e, 0xdc, 0x72, 0x59, 0xc8, 0x33, 0xe9, 0xcf,
    0xdf, 0x6b, 0x35, 0x36, 0xfb, 0x3d, 0xff, 0x2d, 0x1f, 0x6f, 0xf6, 0x8c, 0x65, 0x3e, 0xa6, 0xcd,
    0xc5, 0x4e, 0xf6, 0x4b, 0x5c, 0xb9, 0xa8, 0x9a, 0xb6, 0xfa, 0x0c, 0x37, 0x26, 0xbd, 0xad, 0x7f,
    0xbc, 0xf7, 0x0d, 0x7a, 0x3f, 0xcd, 0x5d, 0x97, 0xc5, 0x8d, 0x8f, 0x4f, 0x14, 0x38, 0x3d, 0xcf,
    0xd6, 0xdd, 0xfc, 0xdb, 0x02, 0xa6, 0x8d, 0x6e, 0xc5, 0xd8, 0x27, 0x60, 0xc8, 0xc9, 0xcb, 0xc6,
    0x25, 0x28, 0x2b, 0xd3, 0x0f, 0x39, 0x9a, 0x4a, 0x42, 0x6c, 0x8b, 0xa3, 0x8f, 0xd3, 0x45, 0xe5,
    0xc0, 0x34, 0x63, 0x90, 0xc6,
};

std::string hex(const ChangeHash& h)
{
    std::string out;
    // Writes each byte as two lowercase hex digits, in order, matching the expected strings.
    for (auto b : h)
        out += fmt::format("{:02x}", b);
    return out;
}

TEST(Document, FilesOfEarlierFormatsLoadAndSaveInTheCurrentOne)
{
    struct Case {
        const char* name;
        std::span<const std::uint8_t> file;
        const char* dump;
        std::vector<std::string> heads;
        std::size_t change_bytes;
    };
    // Each case records what loading must give: the dump, the heads as hex in order, and the size
    // in bytes of all changes.
    const Case cases[] = {
        {"format 2", format2_file, R"({"l":[counter(4),],"m":{"d":2.5d,"k":<1|true>,},"t":text"hlo",})",
         {"88975afd21923a8e9ce1202efc1bc37556446759a3c6a3487a0619f9fe6e36cc",
          "b48f6a7768a981a48c8e415bf30e903bbb6b26d43ac0b87454c5fd32dbb4b89e"},
         258},
        {"format 3", format3_file, R"({"l":["two",],"m":{"d":2.5d,"k":true,},"t":text"hellorld",})",
         {"67071a40e2b81a9f4b0a7c51bc72ff7024e4f6a2c1b7798346e2439d338d7c05",
          "a9c6678f10f12dff3fe7acf0ef7b7e21e39dd3633b8484855d18e4916bddfd13"},
         271},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto loaded = Document::load(c.file);
        ASSERT_TRUE(loaded) << loaded.error().message;
        EXPECT_EQ(loaded->canonical_dump(), c.dump);
        std::vector<std::string> heads;
        for (const auto& h : loaded->get_heads())
            heads.push_back(hex(h));
        EXPECT_EQ(heads, c.heads);
        EXPECT_EQ(loaded->get_changes().size(), c.change_bytes);
        Bytes saved = loaded->save();
        // Whatever format was read, the save writes 4 into the header's format byte, which is the
        // same byte that wrap_body writes.
        EXPECT_EQ(saved[4], 4);
        auto again = Document::load(saved);
        ASSERT_TRUE(again) << again.error().message;
        EXPECT_EQ(again->canonical_dump(), c.dump);
        EXPECT_EQ(again->get_heads(), loaded->get_heads());
        // The reloaded document must produce exactly the same change bytes, not just the same
        // size.
        EXPECT_EQ(again->get_changes(), loaded->get_changes());
    }
}

TEST(Document, ALoadedDocumentWorksOnTopOfItsSavedHeads)
{
    Document doc(actor(1));
    auto text = must(doc.put_object(root, "t", ObjType::Text));
    std::vector<ChangeHash> early;
    for (int i = 0; i < 500; ++i) {
        ok(doc.splice_text(text, static_cast<std::size_t>(i), 0, "x"));
        // Each commit is given its loop index as a time. early records the heads after the 101st
        // commit.
        doc.commit(i);
        if (i == 100)
            early = doc.get_heads();
    }
    Bytes saved = doc.save();
    Document peer = doc.fork(actor(2));
    ok(peer.splice_text(text, 0, 0, "peer "));
    peer.commit();

    // Every step runs on its own fresh load, so that step is the first thing the loaded document
    // does. ASSERT_TRUE in this lambda returns only from the lambda.
    auto first = [&](std::string_view what, auto&& step) {
        SCOPED_TRACE(what);
        auto loaded = Document::load(saved);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->get_heads(), doc.get_heads());
        step(*loaded);
        // A replica fed everything, hashing from scratch, ends with the same heads.
        Document replica(actor(3));
        ok(replica.apply_changes(loaded->get_changes()));
        EXPECT_EQ(replica.get_heads(), loaded->get_heads());
        EXPECT_EQ(replica.canonical_dump(), loaded->canonical_dump());
    };
    first("a local commit", [&](Document& d) {
        ok(d.splice_text(text, 0, 0, "local "));
        d.commit();
        Bytes inc = d.save_incremental();
        auto again = Document::load(saved);
        ASSERT_TRUE(again);
        // The incremental save from the loaded document must sit on top of the original file.
        ok(again->load_incremental(inc));
        EXPECT_EQ(again->get_heads(), d.get_heads());
    });
    first("a peer's change on top of the heads", [&](Document& d) {
        // The peer's change depends on the saved heads. The loaded document must resolve them from
        // the file it knows.
        ok(d.apply_changes(peer.get_changes(doc.get_heads())));
        EXPECT_EQ(d.get_heads(), peer.get_heads());
    });
    first("the changes since an earlier head", [&](Document& d) {
        EXPECT_EQ(d.get_changes(early), doc.get_changes(early));
        // Asking for changes since the current heads gives nothing.
        EXPECT_TRUE(d.get_changes(doc.get_heads()).empty());
    });
}

Document sample_document()
{
    Document doc(actor(1));
    auto text = must(doc.put_object(root, "t", ObjType::Text));
    (void)doc.splice_text(text, 0, 0, "some text \xe2\x86\x92 here");
    auto list = must(doc.put_object(root, "l", ObjType::List));
    (void)doc.insert(list, 0, 1.5);
    (void)doc.put(root, "c", Counter{1});
    // The first change holds the text, the list, the counter and the message "m". The second
    // increments the counter by 2 and deletes three values starting at index 2.
    doc.commit(100, "m");
    (void)doc.increment(root, "c", 2);
    (void)doc.splice_text(text, 2, 3, "");
    doc.commit(101);
    return doc;
}

TEST(Document, CorruptOrTruncatedBytesAreRejected)
{
    Document doc = sample_document();
    Bytes saved = doc.save();
    Bytes changes = doc.get_changes();
    // Every strict prefix of the save is rejected, the empty one included.
    for (std::size_t n = 0; n < saved.size(); ++n)
        EXPECT_FALSE(Document::load(std::span(saved).first(n))) << "prefix " << n;
    for (std::size_t i = 0; i < saved.size(); ++i) {
        Bytes bad = saved;
        // Flipping bit 0x20 in any single byte of the file must make load fail.
        bad[i] ^= 0x20;
        EXPECT_FALSE(Document::load(bad)) << "flip at " << i;
    }
    // n stops one short of the full size, so even an accepted prefix lacks at least the last
    // change, and its heads must differ from doc's.
    for (std::size_t n = 1; n < changes.size(); ++n) {
        Document target(actor(3));
        auto r = target.apply_changes(std::span(changes).first(n));
        // A prefix that ends on a change boundary is valid; anything else must fail cleanly.
        if (r) {
            EXPECT_NE(target.get_heads(), doc.get_heads());
        }
    }
    for (std::size_t i = 0; i < changes.size(); ++i) {
        Bytes bad = changes;
        bad[i] ^= 0x01;
        Document target(actor(3));
        (void)target.apply_changes(bad);
        // Whatever was accepted must be self-consistent.
        auto reloaded = Document::load(target.save());
        ASSERT_TRUE(reloaded) << reloaded.error().message;
        // Whatever a damaged stream got applied must survive a save and reload unchanged.
        EXPECT_EQ(reloaded->canonical_dump(), target.canonical_dump());
    }
}

// A saved file around `body`, stored uncompressed, with a correct checksum: what a hostile writer
// could produce, reaching the decoders behind the checksum.
Bytes wrap_body(std::span<const std::uint8_t> body)
{
    ByteWriter w;
    // The layout is four magic bytes, the format byte 4, a storage byte of 0 for an uncompressed
    // body, the body length as ULEB, the body, and then a SHA-256.
    w.raw(std::string_view("RVCD"));
    w.u8(4);
    w.u8(0);
    w.uleb(body.size());
    w.bytes(body);
    // w.out() holds everything written so far at this point, so the digest covers the header and
    // the body.
    w.raw(util::sha256(w.out()));
    return w.take();
}

TEST(Document, BodiesAlteredBehindAValidChecksumLoadConsistentlyOrNotAtAll)
{
    Document doc = sample_document();
    Bytes saved = doc.save();
    // Skips the six fixed header bytes: four magic bytes, the format byte and the storage byte.
    ByteReader r(std::span<const std::uint8_t>(saved).subspan(6));
    // This is the uncompressed length, which decompress takes as the expected size.
    auto body_len = r.uleb();
    auto stored = r.raw(r.count(0));
    // ok() is false if any read above ran past the end of the buffer.
    ASSERT_TRUE(r.ok());
    auto body = decompress(stored, body_len);
    ASSERT_TRUE(body) << body.error().message;
    // Checks that an uncompressed body rewrapped with a fresh checksum loads to the same document.
    // Only then do the altered bodies below test the decoders.
    auto plain = Document::load(wrap_body(*body));
    ASSERT_TRUE(plain) << plain.error().message;
    EXPECT_EQ(plain->canonical_dump(), doc.canonical_dump());
    // Every byte of the body altered in turn, the state section included: whatever loads must
    // save and load again to the same document.
    for (std::size_t i = 0; i < body->size(); ++i) {
        // Both the lowest and the highest bit of every byte are flipped, one at a time.
        for (std::uint8_t flip : {0x01, 0x80}) {
            Bytes altered = *body;
            altered[i] ^= flip;
            auto loaded = Document::load(wrap_body(altered));
            // Rejection is allowed. Loading something inconsistent is not.
            if (!loaded)
                continue;
            auto again = Document::load(loaded->save());
            ASSERT_TRUE(again) << "byte " << i << ": " << again.error().message;
            EXPECT_EQ(again->canonical_dump(), loaded->canonical_dump()) << "byte " << i;
        }
    }
}

TEST(Document, LargeDocumentsRoundTripThroughSave)
{
    // Many objects, keys and list elements: the state section and its columns get long runs.
    Document doc(actor(1));
    auto list = must(doc.put_object(root, "messages", ObjType::List));
    // Builds 12000 maps, each holding a long id string and a scattered ts. For example, i = 13
    // gives 102947 % 100003 = 2944.
    for (std::size_t i = 0; i < 12000; ++i) {
        auto m = must(doc.insert_object(list, i, ObjType::Map));
        ok(doc.put(m, "id",
                   "a message id long enough to fill the body quickly " + std::to_string(i)));
        ok(doc.put(m, "ts", static_cast<std::int64_t>(i * 7919 % 100003)));
        // This commits at i = 0, 50, …, 11950, so the last 49 inserts are still pending when save
        // runs.
        if (i % 50 == 0)
            doc.commit();
    }
    Bytes saved = doc.save();
    // Byte 5 is the storage byte, and the test expects 3 here for a compressed body. wrap_body
    // writes 0 there for an uncompressed one.
    ASSERT_EQ(saved[5], 3) << "expected a compressed body";
    auto loaded = Document::load(saved);
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->canonical_dump(), doc.canonical_dump());
    EXPECT_EQ(loaded->get_heads(), doc.get_heads());
    // Cutting the file in half must make load fail.
    saved.resize(saved.size() / 2);
    EXPECT_FALSE(Document::load(saved));
}

TEST(SpliceTextDiffed, WritesTheSmallestSplice)
{
    struct Case {
        const char* name;
        std::string before;
        std::string after;
        std::size_t expected_ops;
    };
    // A pure insert or a pure range delete counts as one op, and a replacement counts as a delete
    // plus an insert. The multibyte case differs only in é's second byte, yet costs two ops,
    // because whole scalar values are replaced. Its literal is split so that 'b', itself a hex
    // digit, is not swallowed into the \x escape.
    std::vector<Case> cases{
        {"equal", "hello", "hello", 0},
        {"append", "hello", "hello!", 1},
        {"prepend", "ello", "hello", 1},
        {"middle replace", "hello world", "hello there world", 1},
        {"delete middle", "abcdef", "abef", 1},
        {"replace all", "abc", "xyz", 2},
        {"to empty", "abc", "", 1},
        {"multibyte neighbours",
         "a\xc3\xa9"
         "b",
         "a\xc3\xa8"
         "b",
         2},
        {"repeated letters", "aaa", "aaaa", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc(actor(1));
        auto text = must(doc.put_object(root, "t", ObjType::Text));
        ok(doc.splice_text(text, 0, 0, c.before));
        doc.commit();
        ok(splice_text_diffed(doc, text, c.after));
        EXPECT_EQ(doc.text(text), c.after);
        // The original text was committed, so pending_ops counts only what the diff wrote.
        EXPECT_EQ(doc.pending_ops(), c.expected_ops);
    }
}

TEST(SpliceTextDiffed, ConcurrentEditsOfOneDraftMerge)
{
    Document a(actor(1));
    auto text = must(a.put_object(root, "t", ObjType::Text));
    ok(a.splice_text(text, 0, 0, "the cat sat"));
    a.commit();
    Document b = a.fork(actor(2));
    // Both diffs are pure inserts at different places in the shared draft, so they merge without
    // conflict.
    ok(splice_text_diffed(a, text, "the black cat sat"));
    ok(splice_text_diffed(b, text, "the cat sat down"));
    ok(a.merge(b));
    EXPECT_EQ(a.text(text), "the black cat sat down");
}

TEST(CanonicalDump, WritesEveryKindOfValueInItsFixedForm)
{
    struct Case {
        const char* name;
        std::function<void(Document&)> write;
        const char* dump;
    };
    // In the dump, map keys are sorted, every entry and list element ends in a comma, and text is
    // printed as text"…".
    const Case cases[] = {
        {"empty containers",
         [](Document& doc) {
             must(doc.put_object(root, "m", ObjType::Map));
             must(doc.put_object(root, "l", ObjType::List));
             must(doc.put_object(root, "t", ObjType::Text));
         },
         R"({"l":[],"m":{},"t":text"",})"},
        {"objects and scalars inside a list",
         [](Document& doc) {
             auto l = must(doc.put_object(root, "l", ObjType::List));
             auto m = must(doc.insert_object(l, 0, ObjType::Map));
             ok(doc.put(m, "n", std::int64_t{-3}));
             ok(doc.insert(l, 1, std::string("s")));
             auto t = must(doc.insert_object(l, 2, ObjType::Text));
             ok(doc.splice_text(t, 0, 0, "hé"));
             auto inner = must(doc.insert_object(l, 3, ObjType::List));
             ok(doc.insert(inner, 0, true));
         },
         R"({"l":[{"n":-3,},"s",text"hé",[true,],],})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc(actor(1));
        c.write(doc);
        EXPECT_EQ(doc.canonical_dump(), c.dump);
    }

    // Concurrent values: a map key's in angle brackets, a list element's bare, both split by |.
    Document a(actor(1));
    auto l = must(a.put_object(root, "l", ObjType::List));
    ok(a.insert(l, 0, std::int64_t{0}));
    a.commit();
    Document b = a.fork(actor(2));
    // Both sides create a different object under k and write different values to l[0] at the same
    // moment. Each of these pairs becomes a conflict.
    ok(a.put(must(a.put_object(root, "k", ObjType::Map)), "x", std::int64_t{1}));
    ok(a.set(l, 0, std::string("a")));
    ok(b.insert(must(b.put_object(root, "k", ObjType::List)), 0, std::int64_t{2}));
    must(b.set_object(l, 0, ObjType::Map));
    ok(a.merge(b));
    // In both conflicts the value from actor(1) is printed first.
    EXPECT_EQ(a.canonical_dump(), R"({"k":<{"x":1,}|[2,]>,"l":["a"|{},],})");
}

// A peer can send a document nested as deep as it likes; every walk over the object tree must
// hold up without running out of stack.
TEST(CanonicalDump, DocumentsNestedFiftyThousandDeepHoldUp)
{
    // Each tree holds 50001 nested containers under key "d".
    constexpr int depth = 50'000;
    for (ObjType type : {ObjType::Map, ObjType::List}) {
        SCOPED_TRACE(obj_type_name(type));
        Document doc(actor(1));
        // Each pass nests the next object inside the previous one: a map under key "k", or a list
        // at index 0.
        auto nest = [&](ObjId at) {
            for (int i = 0; i < depth; ++i)
                at = type == ObjType::Map ? must(doc.put_object(at, "k", ObjType::Map))
                                          : must(doc.insert_object(at, 0, ObjType::List));
        };
        nest(must(doc.put_object(root, "d", type)));
        doc.commit();

        // d and the 49999 objects inside it each open with one opening, and the innermost object
        // prints empty. Each closing carries its entry's trailing comma.
        std::string expected = "{\"d\":";
        for (int i = 0; i < depth; ++i)
            expected += type == ObjType::Map ? "{\"k\":" : "[";
        expected += type == ObjType::Map ? "{}" : "[]";
        for (int i = 0; i < depth; ++i)
            expected += type == ObjType::Map ? ",}" : ",]";
        expected += ",}";
        EXPECT_EQ(doc.canonical_dump(), expected);

        // Saving, loading, applying changes and merging all walk the whole tree.
        auto loaded = Document::load(doc.save());
        ASSERT_TRUE(loaded) << loaded.error().message;
        EXPECT_EQ(loaded->canonical_dump(), expected);
        EXPECT_EQ(loaded->get_changes(), doc.get_changes());
        Document replica(actor(2));
        ok(replica.apply_changes(doc.get_changes()));
        EXPECT_EQ(replica.canonical_dump(), expected);
        Document merged(actor(3));
        ok(merged.merge(doc));
        EXPECT_EQ(merged.canonical_dump(), expected);

        // A second deep chain is built in an open transaction and then rolled back. Deleting d
        // afterwards drops the first chain, leaving root printed as "{}".
        nest(must(doc.put_object(root, "e", type)));
        doc.rollback();
        ok(doc.delete_key(root, "d"));
        doc.commit();
        EXPECT_EQ(doc.canonical_dump(), "{}");
    }
}

} // namespace
} // namespace crdt
