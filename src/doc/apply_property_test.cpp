// Replicas that apply actions on different messages and then merge end up where one replica
// applying all of them would be: no write is lost through the document layer.

#include "doc/apply.h"
#include "doc/seed.h"

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

namespace {

using namespace chat::doc;
using namespace chat::actions;

// Six messages, split between the two sides by action_for.
constexpr int message_count = 6;

std::string message_id(int i)
{
    return "m_p" + std::to_string(i);
}

Document base_document()
{
    Document doc;
    // The demo seed plus six messages in c_random, committed once, is the common ancestor every
    // fork starts from.
    seed_demo(doc);
    for (int i = 0; i < message_count; ++i) {
        SendMessage send{
            "c_random", message_id(i), "u_me", 1, "text " + std::to_string(i), {}, {}, {}, {}};
        apply_action(doc, send);
    }
    doc.commit();
    return doc;
}

// An action on message `i` (or on something owned by side `side` alone).
rc::Gen<ChatAction> action_for(int side)
{
    using rc::gen::element;
    // Side 0 draws k from 0 to 2 and gets messages 0, 2 and 4; side 1 gets 1, 3 and 5, so the two
    // sides never act on the same message.
    const auto msg = rc::gen::map(rc::gen::inRange(0, message_count / 2),
                                  [side](int k) { return message_id(2 * k + side); });
    // Users and channels are split by side too, so the reactions, read marks and call states of
    // the two sides never touch the same key.
    const auto user = side == 0 ? std::string("u_hana") : std::string("u_tomas");
    const auto channel = side == 0 ? std::string("c_ideas") : std::string("c_music");
    return rc::gen::oneOf(
        rc::gen::map(rc::gen::pair(msg, element<std::string>("a", "héllo", "", "text 1 more")),
                     [](auto p) {
                         return ChatAction{EditMessage{"c_random", p.first, p.second, 5}};
                     }),
        rc::gen::map(rc::gen::pair(msg, element<std::string>("👍", "🎉")),
                     [user](auto p) {
                         return ChatAction{AddReaction{"c_random", p.first, p.second, user}};
                     }),
        rc::gen::map(rc::gen::pair(msg, element<std::string>("👍", "🎉")),
                     [user](auto p) {
                         return ChatAction{RemoveReaction{"c_random", p.first, p.second, user}};
                     }),
        rc::gen::map(rc::gen::pair(msg, rc::gen::arbitrary<bool>()),
                     [](auto p) {
                         return ChatAction{PinMessage{"c_random", p.first, p.second}};
                     }),
        rc::gen::
            map(rc::gen::pair(msg, rc::gen::inRange(0, 3)),
                [](auto p) {
                    AgentWork work{work_state::Done{"step"}, p.second, std::nullopt, {}};
                    for (int s = 0; s < p.second; ++s) {
                        std::string name = "s";
                        name += std::to_string(s); // g++ 12 warns falsely about "s" + std::string
                        work.trace.push_back(AgentStep{name, std::uint64_t(s), "r", "l", step_outcome::Applied{}});
                    }
                    return ChatAction{SetAgentWork{"c_random", p.first, work, std::string("said")}};
                }),
        rc::gen::map(rc::gen::inRange(0, 1000),
                     [channel](int n) {
                         // The new id carries the number and the side's channel, so a send from
                         // one side cannot collide with one from the other.
                         return ChatAction{SendMessage{channel,
                                                       "m_new" + std::to_string(n) + channel,
                                                       "u_me",
                                                       n,
                                                       "new",
                                                       {},
                                                       {},
                                                       {},
                                                       {}}};
                     }),
        rc::gen::map(rc::gen::inRange(0, 20),
                     [user](int n) {
                         return ChatAction{MarkRead{"c_random", user, n}};
                     }),
        rc::gen::map(rc::gen::arbitrary<bool>(), [user](bool muted) {
            return ChatAction{SetCallState{"c_standup", user, false, muted, false, false}};
        }));
}

RC_GTEST_PROP(ApplyProperty, ForksOnDifferentMessagesMergeToTheSequentialResult, ())
{
    // Each run draws independent action lists for the two sides, either of which may be empty.
    const auto left_actions = *rc::gen::container<std::vector<ChatAction>>(action_for(0));
    const auto right_actions = *rc::gen::container<std::vector<ChatAction>>(action_for(1));

    Document base = base_document();
    Document left = base.fork();
    Document right = base.fork();
    // The sequential replica applies every left action, then every right one, committing after
    // each, as a single replica would.
    Document sequential = base.fork();
    // Each replica has its own applier, as separate replicas would.
    ActionApplier left_applier, right_applier, sequential_applier;
    for (const auto& action : left_actions) {
        left_applier.apply(left, action);
        left.commit();
        sequential_applier.apply(sequential, action);
        sequential.commit();
    }
    for (const auto& action : right_actions) {
        right_applier.apply(right, action);
        right.commit();
        sequential_applier.apply(sequential, action);
        sequential.commit();
    }
    // Merging must succeed in both directions, and both results are compared with the sequential
    // replica rather than only with each other.
    RC_ASSERT(left.merge(right).has_value());
    RC_ASSERT(right.merge(left).has_value());
    RC_ASSERT(left.canonical_dump() == sequential.canonical_dump());
    RC_ASSERT(right.canonical_dump() == sequential.canonical_dump());
}

} // namespace
