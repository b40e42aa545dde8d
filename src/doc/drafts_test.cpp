/*
 * Tests the per-person draft keys and the drafts stored under them. It covers how keys are built,
 * escaped and parsed, and that people and devices keep or merge their own text. It also covers how
 * adopt_shared_drafts takes the older shared drafts over once per person, in batches, and across
 * forks. The helpers build documents in the older shared form and read those shared texts back.
 * The last test puts values of the wrong kind where drafts live and expects reads to see no draft
 * and the next write to succeed and survive a save and load.
 */
#include "doc/access.h"
#include "doc/drafts.h"
#include "doc/schema.h"

#include <gtest/gtest.h>

namespace {

using namespace chat::doc;
using crdt::Document;

// A document as older versions left it: the seeded "drafts" map holding shared drafts.
Document with_shared_drafts(std::initializer_list<std::pair<const char*, const char*>> drafts)
{
    Document doc;
    auto map = ensure_map(doc, crdt::root, key::drafts);
    for (auto [composer, text] : drafts)
        EXPECT_TRUE(replace_text(doc, ensure_text(doc, map, composer), text));
    doc.commit();
    return doc;
}

// The text under the composer key itself, in the shared form; nullopt when there is no drafts map
// or no text under that key.
std::optional<std::string> shared(const Document& doc, std::string_view composer)
{
    auto map = get_map(doc, crdt::root, key::drafts);
    return map ? get_text(doc, *map, composer) : std::nullopt;
}

TEST(DraftKeys, EachPersonHasKeysOfTheirOwnThatReadBack)
{
    struct Case {
        const char* name;
        std::string person;
        std::string composer;
        std::string key;
    };
    // "%" becomes "%25" and "/" becomes "%2F", so "u/a%2F" turns into "u%2Fa%252F". The composer
    // is kept as it is, slashes included, because only the first "/" splits the key.
    const Case cases[] = {
        {"main composer", "u_0123456789abcdef", "c_crit", "@u_0123456789abcdef/c_crit"},
        {"thread composer", "u_me", key::thread_draft("c_crit", "m_concept"),
         "@u_me/c_crit::t::m_concept"},
        {"a person id with the separator and escapes", "u/a%2F", "c/x", "@u%2Fa%252F/c/x"},
        {"empty composer", "u_me", "", "@u_me/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto key = person_draft_key(c.person, c.composer);
        EXPECT_EQ(key, c.key);
        EXPECT_TRUE(is_person_key(key));
        // Every key must parse back to exactly its person and composer.
        EXPECT_EQ(parse_person_draft_key(key), (PersonDraftKey{c.person, c.composer}));
    }
    // Ids and composers that split differently never share a key.
    EXPECT_NE(person_draft_key("u_a/b", "c"), person_draft_key("u_a", "b/c"));
    // If "%" were not escaped, "u_a%2F" would give the same key "@u_a%2F/c" as "u_a/"; escaped, it
    // becomes "@u_a%252F/c".
    EXPECT_NE(person_draft_key("u_a%2F", "c"), person_draft_key("u_a/", "c"));
}

TEST(DraftKeys, KeysOfTheSharedFormAndMarksAreNoPersonsDraft)
{
    // Every id this application makes, and the thread keys built on them.
    for (const char* key : {"c_crit", "c_0123456789abcdef0123456789abcdef", "c_crit::t::m_concept",
                            "cat_x", "m_1", "u_me", "ws_acme", ""}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(is_person_key(key));
        EXPECT_FALSE(parse_person_draft_key(key));
    }
    // These keys begin with "@" yet hold no draft. The bare adoption mark has no "/", "%zz" is no
    // known escape, and "%2" stops short of a two-character code.
    for (const char* key : {"@u_me", "@u%zz/c_1", "@u%2/c_1"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(is_person_key(key));
        EXPECT_FALSE(parse_person_draft_key(key));
    }
}

TEST(Drafts, TwoPeopleTypingInOneComposerKeepTheirOwnText)
{
    Document doc;
    ASSERT_TRUE(write_draft(doc, "u_a", "c_1", "AAAA"));
    ASSERT_TRUE(write_draft(doc, "u_b", "c_1", "BBBB"));
    ASSERT_TRUE(write_draft(doc, "u_a", "c_1", "AAAAA"));
    EXPECT_EQ(draft(doc, "u_a", "c_1"), "AAAAA");
    EXPECT_EQ(draft(doc, "u_b", "c_1"), "BBBB");
    // Someone who never typed reads empty, and per-person writes create no shared-form key.
    EXPECT_EQ(draft(doc, "u_c", "c_1"), "");
    EXPECT_EQ(shared(doc, "c_1"), std::nullopt);
    // Clearing one person's draft leaves another person's untouched.
    ASSERT_TRUE(write_draft(doc, "u_b", "c_1", ""));
    EXPECT_EQ(draft(doc, "u_a", "c_1"), "AAAAA");
}

TEST(Drafts, OnePersonsDraftEditedOnTwoDevicesMerges)
{
    Document laptop;
    ASSERT_TRUE(write_draft(laptop, "u_a", "c_1", "the cat sat"));
    laptop.commit();
    // Both copies hold the same draft text before each edits it, so the splices insert "black "
    // and " down" into one text and the merge keeps both.
    Document phone = laptop.fork();
    ASSERT_TRUE(write_draft(laptop, "u_a", "c_1", "the black cat sat"));
    ASSERT_TRUE(write_draft(phone, "u_a", "c_1", "the cat sat down"));
    ASSERT_TRUE(laptop.merge(phone));
    EXPECT_EQ(draft(laptop, "u_a", "c_1"), "the black cat sat down");
}

TEST(AdoptingSharedDrafts, TheFirstPersonTakesThemOverAndNobodyElse)
{
    // Two non-empty shared drafts, one of them a thread draft, and an empty one with nothing to
    // take.
    auto doc =
        with_shared_drafts({{"c_1", "half a sentence"}, {"c_1::t::m_9", "a reply"}, {"c_2", ""}});
    // u_a takes both non-empty drafts, their shared keys disappear, and the loop finishes, so u_a
    // is marked done.
    auto first = adopt_shared_drafts(doc, "u_a");
    EXPECT_EQ(first.adopted, 2u);
    EXPECT_TRUE(first.done);
    EXPECT_EQ(draft(doc, "u_a", "c_1"), "half a sentence");
    EXPECT_EQ(draft(doc, "u_a", "c_1::t::m_9"), "a reply");
    EXPECT_EQ(shared(doc, "c_1"), std::nullopt);
    EXPECT_EQ(shared(doc, "c_1::t::m_9"), std::nullopt);
    EXPECT_EQ(shared(doc, "c_2"), ""); // nothing to take: left as it was

    // u_b finds nothing left to take but still completes and is marked; the drafts stay u_a's.
    auto second = adopt_shared_drafts(doc, "u_b");
    EXPECT_EQ(second.adopted, 0u);
    EXPECT_TRUE(second.done);
    EXPECT_EQ(draft(doc, "u_b", "c_1"), "");
    EXPECT_EQ(draft(doc, "u_a", "c_1"), "half a sentence");
}

TEST(AdoptingSharedDrafts, HappensOncePerPersonEvenIfOlderVersionsWriteMore)
{
    auto doc = with_shared_drafts({{"c_1", "mine"}});
    ASSERT_TRUE(adopt_shared_drafts(doc, "u_a").done);
    ASSERT_TRUE(write_draft(doc, "u_a", "c_1", ""));
    doc.commit();

    // An older version, run by someone else, types into the shared draft again.
    auto map = *get_map(doc, crdt::root, key::drafts);
    ASSERT_TRUE(replace_text(doc, ensure_text(doc, map, "c_1"), "theirs"));
    doc.commit();
    // A repeated adoption returns at the mark before writing anything, so the document version
    // must stay the same.
    auto version = doc.version();
    auto again = adopt_shared_drafts(doc, "u_a");
    EXPECT_TRUE(again.done);
    EXPECT_EQ(again.adopted, 0u);
    EXPECT_EQ(doc.version(), version);
    EXPECT_EQ(draft(doc, "u_a", "c_1"), "");
    EXPECT_EQ(shared(doc, "c_1"), "theirs");

    // The mark travels with the document: a restart (a load) does not adopt again either.
    auto loaded = Document::load(doc.save());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(adopt_shared_drafts(*loaded, "u_a").adopted, 0u);
    EXPECT_EQ(shared(*loaded, "c_1"), "theirs");
}

TEST(AdoptingSharedDrafts, KeepsWhatIsNewerOrNoDraftAtAll)
{
    auto doc = with_shared_drafts({{"c_1", "older"}, {"c_2", "plain"}});
    ASSERT_TRUE(write_draft(doc, "u_a", "c_1", "typed since"));
    auto map = *get_map(doc, crdt::root, key::drafts);
    ASSERT_TRUE(put_str(doc, map, "c_3", "a scalar, not a draft"));
    // A text under a "@" key belongs to the per-person form and must be skipped, as must the
    // scalar under c_3, which is no text.
    ASSERT_TRUE(replace_text(doc, ensure_text(doc, map, "@odd"), "in the per-person form"));

    auto adoption = adopt_shared_drafts(doc, "u_a");
    // Only c_2 is adopted: c_1 already holds u_a's newer draft, so its shared text stays.
    EXPECT_EQ(adoption.adopted, 1u);
    EXPECT_EQ(draft(doc, "u_a", "c_1"), "typed since");
    EXPECT_EQ(shared(doc, "c_1"), "older"); // not lost: left where it was
    EXPECT_EQ(draft(doc, "u_a", "c_2"), "plain");
    EXPECT_EQ(get_str(doc, map, "c_3"), "a scalar, not a draft");
    EXPECT_EQ(draft(doc, "u_a", "c_3"), "");
    EXPECT_EQ(shared(doc, "@odd"), "in the per-person form");
    EXPECT_EQ(draft(doc, "u_a", "@odd"), "");
}

// Without a "drafts" map, adoption reports nothing adopted and not done, and writes neither a map
// nor a mark, so the version and pending operations stay unchanged.
TEST(AdoptingSharedDrafts, ADocumentWithoutDraftsIsLeftUntouched)
{
    Document doc;
    ASSERT_TRUE(put_bool(doc, crdt::root, key::seeded, true));
    doc.commit();
    auto version = doc.version();
    auto adoption = adopt_shared_drafts(doc, "u_a");
    EXPECT_FALSE(adoption.done);
    EXPECT_EQ(doc.version(), version);
    EXPECT_EQ(doc.pending_ops(), 0u);
}

// A limit of 2 with three drafts: the first call adopts two, meets the third with the limit
// reached and stops without the mark; the second call adopts the last one and marks u_a done.
TEST(AdoptingSharedDrafts, ManyDraftsAreTakenOverAcrossCallsAndOnlyThenMarked)
{
    auto doc = with_shared_drafts({{"c_1", "one"}, {"c_2", "two"}, {"c_3", "three"}});
    auto first = adopt_shared_drafts(doc, "u_a", {.drafts = 2});
    EXPECT_EQ(first.adopted, 2u);
    EXPECT_FALSE(first.done);
    auto second = adopt_shared_drafts(doc, "u_a", {.drafts = 2});
    EXPECT_EQ(second.adopted, 1u);
    EXPECT_TRUE(second.done);
    for (auto [composer, text] : {std::pair{"c_1", "one"}, {"c_2", "two"}, {"c_3", "three"}}) {
        EXPECT_EQ(draft(doc, "u_a", composer), text);
        EXPECT_EQ(shared(doc, composer), std::nullopt);
    }
}

// Laptop and phone each adopt the same shared draft before syncing. After merging both ways, both
// must show the draft once and no shared key, and their contents must be identical.
TEST(AdoptingSharedDrafts, TwoDevicesOfOnePersonAdoptingAtOnceAgree)
{
    auto laptop = with_shared_drafts({{"c_1", "half a sentence"}});
    auto phone = laptop.fork();
    ASSERT_TRUE(adopt_shared_drafts(laptop, "u_a").done);
    ASSERT_TRUE(adopt_shared_drafts(phone, "u_a").done);
    ASSERT_TRUE(laptop.merge(phone));
    ASSERT_TRUE(phone.merge(laptop));
    for (auto* doc : {&laptop, &phone}) {
        EXPECT_EQ(draft(*doc, "u_a", "c_1"), "half a sentence");
        EXPECT_EQ(shared(*doc, "c_1"), std::nullopt);
    }
    EXPECT_EQ(laptop.canonical_dump(), phone.canonical_dump());
}

} // namespace

// Each case puts a value of the wrong kind where the drafts map, a draft or the mark should be, or
// adds odd "@" keys. Reads must give no draft, adoption must adopt nothing, deleting the channel's
// drafts must go through, and write_draft must still succeed and be read back, including after a
// save and load.
TEST(Drafts, WhateverAPeerPutsThereReadsAsNoDraftAndTheNextWriteRepairsIt)
{
    struct Case {
        const char* name;
        void (*corrupt)(Document&);
    };
    const Case cases[] = {
        {"drafts is a string",
         [](Document& doc) { (void)put_str(doc, crdt::root, key::drafts, "x"); }},
        {"drafts is a list", [](Document& doc) { ensure_list(doc, crdt::root, key::drafts); }},
        {"the draft is a map",
         [](Document& doc) {
             ensure_map(doc, ensure_map(doc, crdt::root, key::drafts),
                        person_draft_key("u_a", "c_1"));
         }},
        {"the draft is a number",
         [](Document& doc) {
             (void)put_i64(doc, ensure_map(doc, crdt::root, key::drafts),
                           person_draft_key("u_a", "c_1"), 7);
         }},
        {"the mark is a string and odd per-person keys",
         [](Document& doc) {
             // A string mark does not count as adopted, and every odd key begins with "@", so
             // adoption skips them all.
             auto drafts = ensure_map(doc, crdt::root, key::drafts);
             (void)put_str(doc, drafts, "@u_a", "yes");
             for (const char* key : {"@", "@/", "@%/c_1", "@u_a/"})
                 (void)replace_text(doc, ensure_text(doc, drafts, key), "odd");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc;
        c.corrupt(doc);
        EXPECT_EQ(draft(doc, "u_a", "c_1"), "");
        auto adoption = adopt_shared_drafts(doc, "u_a");
        EXPECT_EQ(adoption.adopted, 0u);
        delete_channel_drafts(doc, "c_1");
        ASSERT_TRUE(write_draft(doc, "u_a", "c_1", "typed"));
        EXPECT_EQ(draft(doc, "u_a", "c_1"), "typed");
        auto loaded = Document::load(doc.save());
        ASSERT_TRUE(loaded);
        EXPECT_EQ(draft(*loaded, "u_a", "c_1"), "typed");
    }
}
