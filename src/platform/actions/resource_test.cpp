/*
 * Checks resource and action-spec construction and the merging of action contexts. The tests show
 * that the const& builders leave the original untouched and that invoke returns the stored payload
 * or runs the shared builder on its arguments. They also show that enforce_operation_type types
 * only the named kind, that the destructive mark spreads through a whole tree by id, and how
 * enriched_by combines an action's own context with the host's.
 */
#include "platform/actions/action_context.h"
#include "platform/actions/resource.h"

#include <gtest/gtest.h>

namespace {

using namespace ruvo_actions;
using resource::ActionSpec;
using resource::Invocation;
using resource::OperationType;
using resource::Resource;

// An untyped spec whose payload names the id: fixed("a") carries {"a":1} under kind test.kind with
// label "Label a".
ActionSpec fixed(std::string id)
{
    return ActionSpec::with_payload(id, "Label " + id,
                                    resource::untyped({"test.kind", "{\"" + id + "\":1}"}));
}

TEST(Resource, ActionsAndChildrenAppendInOrderWithoutTouchingTheOriginal)
{
    const Resource root{"t:root", "t", "Root", {}, {}};
    // root is const, so both calls take the copying overload and root keeps no actions.
    Resource grown = root.with_action(fixed("a")).with_action(fixed("b"));
    // The moving overload appends in place; the next line uses the copying one on a non-const
    // value.
    grown = std::move(grown).with_child(Resource{"t:c1", "t", "C1", {}, {}});
    grown = grown.with_child(Resource{"t:c2", "t", "C2", {}, {}});

    EXPECT_TRUE(root.actions.empty());
    ASSERT_EQ(grown.actions.size(), 2u);
    EXPECT_EQ(grown.actions[0].id(), "a");
    EXPECT_EQ(grown.actions[1].id(), "b");
    ASSERT_EQ(grown.children.size(), 2u);
    EXPECT_EQ(grown.children[1].address, "t:c2");
    EXPECT_EQ(grown.action("b")->label(), "Label b");
    EXPECT_EQ(grown.action("c"), nullptr);
}

TEST(ActionSpec, DestructiveMarkReadsBackOnTheCopyOnly)
{
    const ActionSpec plain = fixed("delete");
    const ActionSpec marked = plain.destructive();
    EXPECT_FALSE(plain.is_destructive());
    EXPECT_TRUE(marked.is_destructive());
    // Marking an already marked spec keeps it marked.
    EXPECT_TRUE(marked.destructive().is_destructive());
}

TEST(ActionSpec, InvokeUsesThePayloadOrRunsTheBuilderWithTheArguments)
{
    const ActionSpec ready = fixed("a");
    EXPECT_EQ(ready.invoke({}).encoded.json, "{\"a\":1}");
    EXPECT_EQ(ready.operation_type(), std::nullopt);

    const ActionSpec typed = ActionSpec::with_text_parameter(
        "name", "Name", {"Name", "name…"}, [](const params::ActionArgs& args) {
            // With no text under the key the builder falls back to "<absent>", as the first invoke
            // below shows.
            std::string value(args.text(params::value_key).value_or("<absent>"));
            return resource::untyped({"test.kind", value});
        });
    ASSERT_TRUE(typed.parameter());
    EXPECT_EQ(typed.parameter()->placeholder, "name…");
    EXPECT_FALSE(typed.payload());
    EXPECT_EQ(typed.invoke({}).encoded.json, "<absent>");
    // Two texts under "value" reach the builder's lookup of params::value_key, and the later one,
    // "y", is what it reads.
    EXPECT_EQ(typed.invoke(params::ActionArgs{}.with_text("value", "x").with_text("value", "y"))
                  .encoded.json,
              "y");
    // A copy shares the builder and keeps working after the original is gone.
    auto copy = std::make_unique<ActionSpec>(typed);
    const ActionSpec kept = *copy;
    // The original is destroyed here; kept still invokes because it holds its own reference to the
    // shared builder.
    copy.reset();
    EXPECT_EQ(kept.invoke(params::ActionArgs{}.with_text("value", "z")).encoded.json, "z");
}

TEST(ActionSpec, EnforceOperationTypeTypesOnlyPayloadsOfTheOperationKind)
{
    auto operation = resource::enforce_operation_type({"chat.operation", "{}"}, "chat.operation",
                                                      OperationType::Effect);
    EXPECT_EQ(operation.operation_type, OperationType::Effect);
    auto other = resource::enforce_operation_type({"chat.action", "{}"}, "chat.operation",
                                                  OperationType::Effect);
    EXPECT_EQ(other.operation_type, std::nullopt);
    EXPECT_EQ(other.encoded.kind, "chat.action");

    const ActionSpec open = ActionSpec::with_payload("open", "Open", operation);
    EXPECT_EQ(open.operation_type(), OperationType::Effect);
}

TEST(Resource, MarkDestructiveReachesEveryDepthAndOnlyTheNamedId)
{
    Resource root =
        Resource{"t:r", "t", "R", {}, {}}.with_action(fixed("delete")).with_action(fixed("open"));
    Resource grandchild = Resource{"t:g", "t", "G", {}, {}}.with_action(fixed("delete"));
    // The grandchild sits two levels down, under a child that has no actions of its own.
    root = std::move(root).with_child(Resource{"t:c", "t", "C", {}, {}}.with_child(grandchild));

    resource::mark_destructive_in_subtree(root, "delete");
    EXPECT_TRUE(root.action("delete")->is_destructive());
    EXPECT_FALSE(root.action("open")->is_destructive());
    EXPECT_TRUE(root.children[0].children[0].action("delete")->is_destructive());
}

TEST(ActionContext, EnrichedByFillsGapsFromTheHostAndRemembersIt)
{
    const context::ActionContext host{"org.host.app", "Palette", "Command search", "", "", {}};
    const context::ActionContext own{"org.chat.act",    "Chat",    "Delete message",
                                     "chat.message:m1", "Message", {}};

    // own has every field set, so the result keeps them all and records the host once in via.
    auto merged = own.enriched_by(host);
    EXPECT_EQ(merged.app_id, "org.chat.act");
    EXPECT_EQ(merged.label, "Delete message");
    ASSERT_EQ(merged.via.size(), 1u);
    EXPECT_EQ(merged.via[0].app_name, "Palette");

    context::ActionContext bare;
    bare.label = "Open";
    // bare has only a label, so the host supplies its app id while the label stays "Open".
    auto filled = bare.enriched_by(host);
    EXPECT_EQ(filled.app_id, "org.host.app");
    EXPECT_EQ(filled.label, "Open");

    // Enriching by an empty context changes nothing.
    EXPECT_EQ(own.enriched_by({}), own);
    // The display joins app name and label with a colon and puts the chat.message:m1 field in
    // parentheses.
    EXPECT_EQ(own.display(), "Chat: Delete message (chat.message:m1)");
}

} // namespace
