// Saved files altered behind a valid checksum, as a hostile writer could make them. A load reads
// the state and leaves the history for later; whatever loads must hold up when its history is
// read and replayed, and a history that would not replay is refused when first needed, with an
// error naming it, while the loaded state stays usable and saves as it was.

#include "platform/crdt/bytes.h"
#include "platform/crdt/compress.h"
#include "platform/crdt/document.h"
#include "platform/crdt/sync.h"
#include "platform/util/sha256.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace crdt {
namespace {

ActorId actor(std::uint8_t n)
{
    ActorId a{};
    a.fill(n);
    return a;
}

// One map, list and text, each written by several operations over two changes, so every kind of
// reference (object, key, element, deleted range) appears in the history columns.
Document small_document()
{
    Document doc(actor(1));
    auto map = doc.put_object(root, "m", ObjType::Map).value();
    auto list = doc.put_object(root, "l", ObjType::List).value();
    auto text = doc.put_object(root, "t", ObjType::Text).value();
    (void)doc.put(map, "k", std::int64_t{1});
    (void)doc.insert(list, 0, std::int64_t{2});
    (void)doc.insert(list, 1, std::int64_t{3});
    (void)doc.splice_text(text, 0, 0, "abc");
    doc.commit(1);
    (void)doc.set(list, 1, std::int64_t{4});
    (void)doc.splice_text(text, 1, 1, "");
    (void)doc.put(map, "k", std::int64_t{5});
    doc.commit(2);
    return doc;
}

Bytes body_of(Document& doc)
{
    Bytes saved = doc.save();
    ByteReader r(std::span<const std::uint8_t>(saved).subspan(6));
    auto body_len = r.uleb();
    auto stored = r.raw(r.count(0));
    auto body =
        saved[5] == 0 ? Bytes(stored.begin(), stored.end()) : decompress(stored, body_len).value();
    return body;
}

Bytes wrap_body(std::span<const std::uint8_t> body)
{
    ByteWriter w;
    w.raw(std::string_view("RVCD"));
    w.u8(4);
    w.u8(0);
    w.uleb(body.size());
    w.bytes(body);
    w.raw(util::sha256(w.out()));
    return w.take();
}

// A change by an actor of its own, on top of `heads`, writing into an object nobody made: it
// decodes, fails to apply, and makes the document recompute its state from its history.
constexpr std::uint8_t change_format = 1;

// With `puts` > 0, the change first writes that many root keys, so that it spans more than the
// history the log keeps unpacked and taking it back must unpack some.
Bytes failing_change(std::vector<ChangeHash> heads, std::size_t puts = 0)
{
    std::sort(heads.begin(), heads.end());
    constexpr std::uint64_t start = std::uint64_t{1} << 40;
    ByteWriter change;
    change.u8(change_format);
    for (std::uint8_t b : actor(0xee)) // byte by byte: g++ 12 misjudges a range insert here
        change.u8(b);
    change.uleb(1);
    change.uleb(start);
    change.sleb(0);
    change.str("");
    change.uleb(heads.size());
    for (const auto& h : heads)
        change.raw(h);
    change.uleb(0);
    change.uleb(puts + 1);
    for (std::size_t i = 0; i < puts; ++i) {
        change.u8(0); // put into a root key
        change.uleb(0);
        change.str("p" + std::to_string(i));
        change.uleb(0);
        change.u8(0);
    }
    change.u8(0); // put into a map key
    change.uleb(start - 1);
    change.uleb(0);
    change.str("k");
    change.uleb(0);
    change.u8(0);
    ByteWriter out;
    out.bytes(change.out());
    return out.take();
}

// Whether the error of a failed change says the history could not be read to recompute the state.
bool history_unreadable(const util::Error& e)
{
    return e.message.find("could not be recomputed") != std::string::npos;
}

// What a loaded document must survive: a recompute of its state from history after a peer's
// change fails, its changes replayed by a fresh replica, a save and a load.
// A file altered behind its checksum may show values its history does not make until that
// recompute, or hold a history that cannot be read: then nothing that needs the history
// pretends to have it, and the rest works. An unaltered file (`unaltered`) must look the same
// after the recompute.
void expect_history_holds_up(Document& doc, std::size_t puts = 0, bool unaltered = false)
{
    auto before = doc.canonical_dump();
    auto failed = doc.apply_changes(failing_change(doc.get_heads(), puts));
    ASSERT_FALSE(failed);
    if (unaltered) {
        EXPECT_FALSE(history_unreadable(failed.error())) << failed.error().message;
        EXPECT_EQ(doc.canonical_dump(), before);
    }
    if (history_unreadable(failed.error())) {
        EXPECT_EQ(doc.canonical_dump(), before);
        EXPECT_TRUE(doc.get_changes().empty());
        EXPECT_TRUE(doc.get_change_graph().empty());
        for (const auto& head : doc.get_heads())
            EXPECT_FALSE(doc.get_change(head));
    } else {
        Document replica(actor(2));
        auto applied = replica.apply_changes(doc.get_changes());
        ASSERT_TRUE(applied) << applied.error().message;
        EXPECT_EQ(replica.get_heads(), doc.get_heads());
    }
    (void)doc.put(root, "after", true);
    doc.commit();
    auto again = Document::load(doc.save());
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->canonical_dump(), doc.canonical_dump());
}

// Thousands of small changes, as typing makes them: most of the history is kept packed, and a
// failed change, the replica, the reload and a fork all read it back.
TEST(LoadHostile, ALongHistoryHoldsUp)
{
    Document doc(actor(1));
    auto text = doc.put_object(root, "t", ObjType::Text).value();
    auto list = doc.put_object(root, "l", ObjType::List).value();
    std::string model;
    for (int i = 0; i < 3000; ++i) {
        std::size_t pos = (static_cast<std::size_t>(i) * 7919) % (model.size() + 1);
        if (i % 5 == 4 && pos < model.size()) {
            ASSERT_TRUE(doc.splice_text(text, pos, 1, ""));
            model.erase(pos, 1);
        } else {
            ASSERT_TRUE(doc.splice_text(text, pos, 0, i % 3 ? "x" : "yz"));
            model.insert(pos, i % 3 ? "x" : "yz");
        }
        if (i % 50 == 0) {
            ASSERT_TRUE(doc.insert(list, 0, std::int64_t{i}));
        }
        if (i % 97 == 0) {
            ASSERT_TRUE(doc.put(root, "k" + std::to_string(i % 7), std::int64_t{i}));
        }
        doc.commit(i);
    }
    ASSERT_EQ(doc.text(text), model);
    for (std::size_t puts : {0u, 300u}) {
        SCOPED_TRACE(puts);
        expect_history_holds_up(doc, puts, true);
        auto loaded = Document::load(doc.save());
        ASSERT_TRUE(loaded) << loaded.error().message;
        expect_history_holds_up(*loaded, puts, true);
        Document forked = loaded->fork(actor(3));
        EXPECT_EQ(forked.canonical_dump(), loaded->canonical_dump());
        EXPECT_EQ(forked.get_changes(), loaded->get_changes());
    }
}

TEST(LoadHostile, TheUnalteredFileHoldsUp)
{
    Document doc = small_document();
    auto loaded = Document::load(wrap_body(body_of(doc)));
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->canonical_dump(), doc.canonical_dump());
    expect_history_holds_up(*loaded);
}

// Where the parts of a body with one segment lie: the history's columns, after the actors,
// keys, sizes, the summary of each actor and the segment's header; then the state.
struct BodyLayout {
    std::size_t history = 0;
    std::size_t state = 0;
    std::size_t state_size = 0;
};

BodyLayout layout_of(std::span<const std::uint8_t> body)
{
    ByteReader r(body);
    auto actors = r.uleb();
    r.raw(actors * 16);
    for (auto keys = r.uleb(); keys > 0; --keys)
        r.str();
    r.uleb(); // changes
    r.uleb(); // operations
    for (std::uint64_t a = 0; a < actors; ++a) {
        r.uleb();
        r.uleb();
    }
    EXPECT_EQ(r.uleb(), 1u); // segments
    r.uleb();                // changes of the segment
    r.uleb();                // its operations
    auto history_size = r.uleb();
    BodyLayout out;
    out.history = r.position();
    r.raw(history_size);
    out.state_size = r.uleb();
    out.state = r.position();
    EXPECT_TRUE(r.ok());
    return out;
}

// Each alteration keeps the state section valid but makes one overwritten or deleting operation
// of the history point elsewhere. Such a file loads, since the state is sound; the history is
// refused when it is first needed, and the loaded document keeps working without it.
TEST(LoadHostile, HistoryThatWouldNotReplayIsRefused)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::size_t, int>> edits; // body offset, added to the byte
        const char* error;
    };
    // Offsets from the start of the history's columns.
    const Case cases[] = {
        {"deleted range past the text's elements",
         {{63, -1}},
         "deletion of an unknown text element"},
        {"element counter of a deletion", {{94, 4}}, "deletion of an unknown text element"},
        {"map put moved to a missing object", {{45, 2}, {46, 2}}, "operation on an unknown object"},
        {"map put moved onto a list", {{45, 1}, {46, -1}}, "sequence operation on a map"},
        {"list write moved onto a text", {{45, -2}, {46, -2}}, "operation does not fit its object"},
        {"list write naming a missing element",
         {{59, 2}, {60, -2}},
         "operation refers to an unknown element"},
    };
    Document doc = small_document();
    const Bytes body = body_of(doc);
    const std::size_t start = layout_of(body).history;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes altered = body;
        for (auto [offset, delta] : c.edits) {
            ASSERT_LT(start + offset, altered.size());
            altered[start + offset] = static_cast<std::uint8_t>(altered[start + offset] + delta);
        }
        auto loaded = Document::load(wrap_body(altered));
        ASSERT_TRUE(loaded) << loaded.error().message;
        EXPECT_EQ(loaded->canonical_dump(), doc.canonical_dump());
        auto failed = loaded->apply_changes(failing_change(loaded->get_heads()));
        ASSERT_FALSE(failed);
        EXPECT_NE(failed.error().message.find("inconsistent history"), std::string::npos)
            << failed.error().message;
        EXPECT_NE(failed.error().message.find(c.error), std::string::npos)
            << failed.error().message;
        // What does not need the history still works, and a save keeps the history as it was.
        EXPECT_TRUE(loaded->get_changes().empty());
        ASSERT_TRUE(loaded->put(root, "later", true));
        loaded->commit();
        // A replica at the saved heads takes the new change, which needs nothing older.
        Document peer = doc.fork(actor(4));
        auto applied = peer.apply_changes(loaded->get_changes(doc.get_heads()));
        ASSERT_TRUE(applied) << applied.error().message;
        EXPECT_EQ(peer.get_heads(), loaded->get_heads());
        auto again = Document::load(loaded->save());
        ASSERT_TRUE(again) << again.error().message;
        EXPECT_EQ(again->canonical_dump(), loaded->canonical_dump());
        auto refused = again->apply_changes(failing_change(again->get_heads()));
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().message.find(c.error), std::string::npos)
            << refused.error().message;
    }
}

// A state its history did not make: the value of a key differs. It loads and shows the state's
// value; reading the history finds the difference and refuses it.
TEST(LoadHostile, AStateItsHistoryDidNotMakeIsRefusedWhenTheHistoryIsRead)
{
    auto make = [](std::int64_t value) {
        Document doc(actor(1));
        auto map = doc.put_object(root, "m", ObjType::Map).value();
        (void)doc.put(map, "k", value);
        doc.commit(1);
        return doc;
    };
    Document five = make(5);
    Document six = make(6);
    Bytes body = body_of(five);
    const Bytes other = body_of(six);
    const BodyLayout at = layout_of(body);
    const BodyLayout from = layout_of(other);
    ASSERT_EQ(at.state_size, from.state_size);
    std::copy_n(other.begin() + static_cast<std::ptrdiff_t>(from.state), from.state_size,
                body.begin() + static_cast<std::ptrdiff_t>(at.state));
    ASSERT_NE(body, body_of(five));
    auto loaded = Document::load(wrap_body(body));
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->canonical_dump(), six.canonical_dump());
    auto failed = loaded->apply_changes(failing_change(loaded->get_heads()));
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message.find("a value of the state"), std::string::npos)
        << failed.error().message;
    EXPECT_EQ(loaded->canonical_dump(), six.canonical_dump());
}

// Two replicas that shared their heads when one of them saved meet again, each with new changes.
// The one just loaded syncs on top of its saved heads and never needs its history: here it
// cannot be read at all, and the two still converge.
TEST(LoadHostile, SyncOnTopOfTheSavedHeadsLeavesTheHistoryUnread)
{
    Document doc = small_document();
    Bytes body = body_of(doc);
    const std::size_t start = layout_of(body).history;
    body[start + 63] = static_cast<std::uint8_t>(body[start + 63] - 1); // a deletion past the text
    auto loaded = Document::load(wrap_body(body));
    ASSERT_TRUE(loaded) << loaded.error().message;
    Document peer = doc.fork(actor(5));
    ASSERT_TRUE(peer.put(root, "theirs", std::int64_t{1}));
    peer.commit();
    ASSERT_TRUE(loaded->put(root, "ours", std::int64_t{2}));
    loaded->commit();

    SyncState ours;
    SyncState theirs;
    ours.shared_heads = theirs.shared_heads = doc.get_heads();
    for (int round = 0; round < 10; ++round) {
        auto to_peer = generate_sync_message(*loaded, ours);
        if (to_peer) {
            ASSERT_TRUE(receive_sync_message(peer, theirs, *to_peer));
        }
        auto to_us = generate_sync_message(peer, theirs);
        if (to_us) {
            ASSERT_TRUE(receive_sync_message(*loaded, ours, *to_us));
        }
        if (!to_peer && !to_us)
            break;
    }
    EXPECT_EQ(loaded->get_heads(), peer.get_heads());
    EXPECT_EQ(loaded->canonical_dump(), peer.canonical_dump());
    // The history is as unreadable as it was.
    auto failed = loaded->apply_changes(failing_change(loaded->get_heads()));
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message.find("inconsistent history"), std::string::npos)
        << failed.error().message;
}

// Every single-byte alteration of the body: whatever still loads holds up afterwards.
TEST(LoadHostile, AnyAlteredFileThatLoadsHoldsUp)
{
    Document doc = small_document();
    const Bytes body = body_of(doc);
    for (std::size_t i = 0; i < body.size(); ++i) {
        for (int delta : {1, -1, 2, 0x80}) {
            SCOPED_TRACE(testing::Message() << "byte " << i << " + " << delta);
            Bytes altered = body;
            altered[i] = static_cast<std::uint8_t>(altered[i] + delta);
            auto loaded = Document::load(wrap_body(altered));
            if (loaded)
                expect_history_holds_up(*loaded);
        }
    }
}

} // namespace
} // namespace crdt
