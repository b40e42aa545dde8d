// Three replicators on loopback QUIC edit at random while links go up and down; once every
// replica is back online they all hold the same document.

#include "platform/ui/sync/replica_fixture.h"

#include <gtest/gtest.h>
#include <random>

namespace ruvo_ui::sync {
namespace {

using namespace std::chrono_literals;
using testing::Replica;

const char* const keys[] = {"a", "b", "c", "d"};

// One random edit: a scalar, a list insertion or deletion, or a text splice, in a few shared
// containers that the first replica created before the others joined.
void random_edit(crdt::Document& doc, std::mt19937& random)
{
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto list = doc.get(crdt::root, "list")->object()->id;
    auto text = doc.get(crdt::root, "text")->object()->id;
    switch (pick(4)) {
    case 0:
        (void)doc.put(crdt::root, keys[pick(4)], std::int64_t{pick(1000)});
        break;
    case 1:
        (void)doc.insert(list,
                         static_cast<std::size_t>(pick(static_cast<int>(doc.length(list)) + 1)),
                         std::string(1, static_cast<char>('a' + pick(26))));
        break;
    case 2:
        if (doc.length(list) > 0)
            (void)doc.delete_index(
                list, static_cast<std::size_t>(pick(static_cast<int>(doc.length(list)))));
        break;
    default: {
        auto len = doc.length(text);
        auto pos = static_cast<std::size_t>(pick(static_cast<int>(len) + 1));
        auto cut = pos < len ? static_cast<std::size_t>(pick(2)) : 0;
        (void)doc.splice_text(text, pos, cut, pick(2) ? "xy" : "\xc3\xa9");
    }
    }
    doc.commit();
}

TEST(ReplicationProperty, ThreeReplicasConvergeAfterRandomEditsAndDisconnects)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        Replica a, b, c;
        std::vector<Replica*> all{&a, &b, &c};
        (void)a.doc.put_object(crdt::root, "list", crdt::ObjType::List);
        (void)a.doc.put_object(crdt::root, "text", crdt::ObjType::Text);
        a.doc.commit();
        ASSERT_TRUE(testing::join(b, a, a.invite()));
        ASSERT_TRUE(testing::join(c, b, b.invite()));
        ASSERT_TRUE(testing::pump_until(all, [&] { return testing::converged(all); }));

        std::vector<bool> online(3, true);
        for (int step = 0; step < 150; ++step) {
            auto who = random() % 3;
            if (random() % 10 == 0) {
                online[who] = !online[who];
                all[who]->sync->set_online(online[who]);
            }
            random_edit(all[who]->doc, random);
            for (auto* r : all)
                r->pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 3));
        }
        for (auto* r : all)
            r->sync->set_online(true);
        ASSERT_TRUE(testing::pump_until(
            all, [&] { return testing::converged(all); }, 60s));
        EXPECT_EQ(a.doc.canonical_dump(), b.doc.canonical_dump());
        EXPECT_EQ(a.doc.canonical_dump(), c.doc.canonical_dump());
    }
}

} // namespace
} // namespace ruvo_ui::sync
