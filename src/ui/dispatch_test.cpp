/*
 * Exercises dispatch on a demo chat. A sent message appears in the projection and is recorded once
 * by the tracker with its context. A refused delete still returns true and adds no record, and
 * dispatch works without a tracker. An empty registry makes dispatch fail, log a warning and leave
 * the document dump and the selection unchanged.
 */
#include "doc/queries.h"
#include "ui/action_test_support.h"
#include "ui/dispatch.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <sstream>

namespace {

using namespace chat;
using ruvo_actions::bound_dispatch::TypedActionTracker;
using ui::testing::DemoChat;

// Captures what the default logger writes while it lives.
class LogCapture {
  public:
    // m_out is declared before m_previous, so the stream exists before the sink writes to it. The
    // pattern "%l %v" writes the level then the message, so a warning reads "warning …".
    LogCapture() : m_previous(spdlog::default_logger())
    {
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(m_out);
        sink->set_pattern("%l %v");
        spdlog::set_default_logger(std::make_shared<spdlog::logger>("capture", sink));
    }
    // Restores the previous logger before m_out is destroyed, so nothing is written into a dead
    // stream.
    ~LogCapture() { spdlog::set_default_logger(m_previous); }
    std::string text() const { return m_out.str(); }

  private:
    std::ostringstream m_out;
    std::shared_ptr<spdlog::logger> m_previous;
};

TEST(Dispatch, AppliesReportsTheTypedActionAndRefreshesTheView)
{
    DemoChat chat;
    TypedActionTracker tracker;
    chat.state.typed_actions = &tracker;
    // Stands for a host that launches the action; its app name must show up in the typed action's
    // via list.
    ruvo_actions::context::ActionContext palette;
    palette.app_name = "Command search";
    chat.state.host_context = &palette;
    const auto heads_before = chat.doc.get_heads();

    actions::SendMessage send{"c_general", "m_new", "u_me", 42, "hello"};
    ASSERT_TRUE(ui::dispatch(chat.state, send));

    const auto& messages = chat.state.projection().messages;
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().id, "m_new");
    ASSERT_EQ(tracker.recent().size(), 1u);
    const auto& typed = tracker.recent()[0];
    EXPECT_EQ(typed.heads_before, heads_before);
    EXPECT_EQ(typed.heads_after, chat.doc.get_heads());
    EXPECT_EQ(typed.context.label, "Send message");
    EXPECT_EQ(typed.context.subject_address, "chat.message:m_new");
    EXPECT_EQ(typed.context.app_name, "Chat");
    ASSERT_EQ(typed.context.via.size(), 1u);
    EXPECT_EQ(typed.context.via[0].app_name, "Command search");

    // A refused action is applied (it changes nothing) and leaves no typed action behind.
    ASSERT_TRUE(ui::dispatch(chat.state, actions::DeleteMessage{"c_general", "m_gone"}));
    EXPECT_EQ(tracker.recent().size(), 1u);

    // Without a tracker the dispatch still runs.
    chat.state.typed_actions = nullptr;
    ASSERT_TRUE(ui::dispatch(chat.state, actions::DeleteMessage{"c_general", "m_new"}));
    EXPECT_NE(chat.state.projection().messages.back().id, "m_new");
}

TEST(Dispatch, AFailureIsLoggedAsAWarningAndChangesNothing)
{
    DemoChat chat;
    // An empty registry has no handler for any action, which produces the "no handler" error
    // checked below.
    ruvo_actions::ActionRegistry empty;
    chat.state.registry = &empty;
    const auto dump = chat.doc.canonical_dump();
    const auto selection = chat.state.selection;

    LogCapture log;
    EXPECT_FALSE(ui::dispatch(chat.state, actions::DeleteMessage{"c_crit", "m_concept"}));
    EXPECT_EQ(chat.doc.canonical_dump(), dump);
    EXPECT_EQ(chat.state.selection, selection);
    const auto text = log.text();
    EXPECT_TRUE(text.starts_with("warning action dispatch failed")) << text;
    EXPECT_NE(text.find("Delete message"), std::string::npos) << text;
    EXPECT_NE(text.find("no handler"), std::string::npos) << text;
}

} // namespace
