/*
 * Exercises the typed-action tracker and the context-carrying dispatch. The tracker tests take a
 * marker before a change, through typed_action_before or TypedActionTracker::begin. They then
 * change the document, hand the marker and the new heads to report, and read the kept records
 * through recent(). The executor test registers a WritingHandler and dispatches once against a
 * transport captured from the document. It then shows the same call refused before the handler
 * runs when the transport is stale, comes from another document or names an unregistered kind.
 */
#include "platform/actions/bound_dispatch.h"
#include "platform/actions/executor.h"

#include <gtest/gtest.h>

namespace {

using namespace ruvo_actions;
using bound_dispatch::TypedActionTracker;

// Writes one key per dispatch and remembers the context it was given.
class WritingHandler final : public ActionHandler {
  public:
    // An empty payload succeeds without a commit, so the heads stay put; any other payload becomes
    // a key set to 1 and committed, which moves the heads.
    std::expected<void, action::ActionError> apply(std::string_view json,
                                                   crdt::Document& doc) override
    {
        if (json.empty())
            return {}; // changes nothing
        (void)doc.put(crdt::Document::root(), json, crdt::Scalar{std::int64_t{1}});
        doc.commit();
        return {};
    }
    std::expected<void, action::ActionError>
    apply_in_context(std::string_view json, crdt::Document& doc,
                     const context::ActionContext& context) override
    {
        // Kept so a test can tell whether dispatch reached the handler: a refused dispatch leaves
        // it as the test reset it.
        last_context = context;
        return apply(json, doc);
    }
    context::ActionContext last_context;
};

TEST(TypedActionTracker, RecordsAnActionThatMovedTheHeads)
{
    crdt::Document doc;
    TypedActionTracker tracker;
    context::ActionContext context;
    context.label = "Write";

    // The marker is taken while the fresh document has no commits, which is why heads_before reads
    // empty below.
    auto marker = bound_dispatch::typed_action_before(&tracker, doc, context);
    ASSERT_TRUE(marker);
    (void)doc.put(crdt::Document::root(), "k", crdt::Scalar{std::int64_t{1}});
    doc.commit();
    EXPECT_TRUE(bound_dispatch::report_typed_action(&tracker, *marker, doc.get_heads()));
    ASSERT_EQ(tracker.recent().size(), 1u);
    EXPECT_EQ(tracker.recent()[0].context.label, "Write");
    EXPECT_EQ(tracker.recent()[0].heads_after, doc.get_heads());
    EXPECT_TRUE(tracker.recent()[0].heads_before.empty());

    // Reported once only.
    EXPECT_FALSE(bound_dispatch::report_typed_action(&tracker, *marker, doc.get_heads()));
}

TEST(TypedActionTracker, RefusesMarkersItCannotTrust)
{
    crdt::Document doc;
    TypedActionTracker tracker(2);
    TypedActionTracker other;
    auto write = [&](std::string_view key) {
        (void)doc.put(crdt::Document::root(), key, crdt::Scalar{std::int64_t{1}});
        doc.commit();
    };

    // An abandoned marker (a newer one was issued since) is stale.
    auto abandoned = tracker.begin(doc.get_heads(), {});
    // Both markers start from the same heads; only the one issued last is accepted by report.
    auto latest = tracker.begin(doc.get_heads(), {});
    write("a");
    EXPECT_FALSE(tracker.report(abandoned, doc.get_heads()));
    EXPECT_TRUE(tracker.report(latest, doc.get_heads()));

    // A marker of another tracker.
    auto foreign = other.begin(doc.get_heads(), {});
    write("b");
    EXPECT_FALSE(tracker.report(foreign, doc.get_heads()));

    // An action that changed nothing is not recorded.
    auto idle = tracker.begin(doc.get_heads(), {});
    // The heads have not moved since begin, so there is nothing to record.
    EXPECT_FALSE(tracker.report(idle, doc.get_heads()));

    // Without a tracker there is no marker, and reports go nowhere.
    EXPECT_FALSE(bound_dispatch::typed_action_before(nullptr, doc, {}));
    EXPECT_FALSE(bound_dispatch::report_typed_action(nullptr, latest, doc.get_heads()));

    // The history is bounded; the oldest goes first.
    for (int i = 0; i < 3; ++i) {
        auto marker = tracker.begin(doc.get_heads(), {});
        write(std::string(1, static_cast<char>('c' + i)));
        EXPECT_TRUE(tracker.report(marker, doc.get_heads()));
    }
    ASSERT_EQ(tracker.recent().size(), 2u);
    EXPECT_LT(tracker.recent()[0].sequence, tracker.recent()[1].sequence);
}

TEST(Executor, DispatchWithContextHandsTheContextOverAndRefusesAStaleBase)
{
    ActionRegistry registry;
    auto handler = std::make_unique<WritingHandler>();
    auto* seen = handler.get();
    registry.register_handler("test.write", std::move(handler));
    crdt::Document doc;
    context::ActionContext context;
    context.label = "Write a";

    // Captured before the first dispatch; that dispatch commits key "a", so this snapshot's heads
    // no longer match and it serves as the stale case below.
    auto base = executor::local_transport(doc);
    ASSERT_TRUE(
        executor::dispatch_by_with_context(registry, {"test.write", "a"}, doc, base, context));
    EXPECT_EQ(seen->last_context.label, "Write a");
    EXPECT_TRUE(doc.get(crdt::Document::root(), "a"));

    struct Case {
        const char* name;
        executor::LocalTransport transport;
        const char* kind;
    };
    crdt::Document elsewhere;
    // The handler lookup runs first, so the unknown kind fails even with a fresh transport; every
    // case reports the kind it was given in its error.
    const Case cases[] = {
        {"heads the document moved past", base, "test.write"},
        {"another replica's actor", executor::local_transport(elsewhere), "test.write"},
        {"a kind nobody handles", executor::local_transport(doc), "test.other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seen->last_context = {};
        auto failed =
            executor::dispatch_by_with_context(registry, {c.kind, "b"}, doc, c.transport, context);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().kind, c.kind);
        EXPECT_FALSE(doc.get(crdt::Document::root(), "b"));
        // A context still empty shows the handler was never called.
        EXPECT_TRUE(seen->last_context.empty());
    }
}

} // namespace
