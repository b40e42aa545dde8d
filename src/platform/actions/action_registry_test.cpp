/*
 * Tests that the registry routes by kind with the last registration replacing earlier ones, and
 * that the executor's dispatch passes handler results through and turns an unknown kind into an
 * error.
 */
#include "platform/actions/action_registry.h"
#include "platform/actions/executor.h"
#include "platform/crdt/document.h"

#include <gtest/gtest.h>

namespace {

using ruvo_actions::action::ActionError;

// Records the last payload it got through a caller-owned string and fails only on "bad".
class RecordingHandler final : public ruvo_actions::ActionHandler {
  public:
    explicit RecordingHandler(std::string* seen) : m_seen(seen) {}
    std::expected<void, ActionError> apply(std::string_view json, crdt::Document&) override
    {
        *m_seen = json;
        if (json == "bad")
            return std::unexpected(ActionError{"test", "cannot decode"});
        return {};
    }

  private:
    std::string* m_seen;
};

TEST(ActionRegistry, RoutesByKindAndTheLatestRegistrationWins)
{
    ruvo_actions::ActionRegistry registry;
    std::string first, second;
    registry.register_handler("chat.action", std::make_unique<RecordingHandler>(&first));
    registry.register_handler("chat.action", std::make_unique<RecordingHandler>(&second));
    EXPECT_EQ(registry.handler("chat.operation"), nullptr);
    ASSERT_NE(registry.handler("chat.action"), nullptr);

    crdt::Document doc;
    EXPECT_TRUE(registry.handler("chat.action")->apply("{}", doc));
    // The replaced handler was never called.
    EXPECT_EQ(first, "");
    EXPECT_EQ(second, "{}");
    auto error = registry.handler("chat.action")->apply("bad", doc);
    ASSERT_FALSE(error);
    // The error's display joins kind and message with ": ".
    EXPECT_EQ(error.error().display(), "test: cannot decode");
    EXPECT_EQ(registry.kinds(), std::vector<std::string>{"chat.action"});
}

} // namespace

namespace {

TEST(Executor, DispatchReachesTheHandlerOfTheKindAndRefusesUnknownKinds)
{
    ruvo_actions::ActionRegistry registry;
    std::string seen;
    registry.register_handler("chat.action", std::make_unique<RecordingHandler>(&seen));
    crdt::Document doc;

    EXPECT_TRUE(ruvo_actions::executor::dispatch_by(registry, {"chat.action", "{\"a\":1}"}, doc));
    EXPECT_EQ(seen, "{\"a\":1}");

    // A handler's error reaches the caller with its own kind.
    auto failed = ruvo_actions::executor::dispatch_by(registry, {"chat.action", "bad"}, doc);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, "test");

    // With no handler for the kind, the error's kind is the payload's kind.
    auto unknown = ruvo_actions::executor::dispatch_by(registry, {"chat.search", "{}"}, doc);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind, "chat.search");
}

} // namespace
