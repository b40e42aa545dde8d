// The cached projection reads only what changed; whatever the edits between two refreshes, it
// must equal a projection read from scratch, and repair the selection the same way.

#include "doc/apply.h"
#include "doc/projection.h"
#include "doc/queries.h"
#include "doc/seed.h"

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

namespace {

using namespace chat::doc;
using namespace chat::actions;
using rc::gen::element;

// Includes c_new, the id that CreateChannel always uses below, so channels appear and disappear
// across steps.
const std::vector<std::string> channels = {"c_general", "c_crit",   "c_random",
                                           "c_kernel",  "c_huddle", "c_new"};
const std::vector<std::string> workspaces = {"ws_acme", "ws_ruvo", "ws_jam", "ws_gone"};
// u_old is also the earlier id the identity step may give the local person, so records under it
// exercise is_me.
const std::vector<std::string> users = {"u_me", "u_hana", "u_tomas", "u_old", "u_new", ""};

std::string pick(const std::vector<std::string>& pool)
{
    // Dereferencing a generator inside a property draws a value and lets rapidcheck shrink it.
    return *rc::gen::elementOf(pool);
}

// An existing message of `channel` when there is one, so that edits mostly hit something.
std::string pick_message(const Document& doc, const std::string& channel)
{
    auto messages = load_messages(doc, channel);
    // Returns an id no message has whenever the channel is empty and, otherwise, when a draw from
    // 0..4 gives 0, about one time in five.
    if (messages.empty() || *rc::gen::inRange(0, 5) == 0)
        return "m_missing";
    // The upper bound of inRange is exclusive, so the index is always valid.
    return messages[static_cast<std::size_t>(*rc::gen::inRange<std::size_t>(0, messages.size()))]
        .id;
}

ChatAction random_action(const Document& doc, int& next_id)
{
    auto channel = pick(channels);
    switch (*rc::gen::inRange(0, 12)) {
    case 0:
    case 1: {
        SendMessage send{
            channel, "m_r" + std::to_string(next_id++), pick(users), next_id, "hello", {}, {}, {},
            {}};
        // One send in three is a reply, which changes top-level counts and so unread numbers.
        if (*rc::gen::inRange(0, 3) == 0)
            send.parent = pick_message(doc, channel);
        if (*rc::gen::arbitrary<bool>())
            send.mentions.push_back(Mention{pick(users), 0, 2, false});
        return send;
    }
    case 2:
        // The empty emoji makes an entry that read_reactions skips, so the reader must ignore it
        // the same way on both paths.
        return AddReaction{channel, pick_message(doc, channel), *element<std::string>("👍", "🎉", ""),
                           pick(users)};
    case 3:
        return RemoveReaction{channel, pick_message(doc, channel), *element<std::string>("👍", "🎉"),
                              pick(users)};
    case 4:
        return EditMessage{channel, pick_message(doc, channel),
                           *element<std::string>("edited", "é"), 7};
    case 5:
        return DeleteMessage{channel, pick_message(doc, channel)};
    case 6:
        // Read marks range from -1 to 5; read_count clamps the negative one to 0.
        return MarkRead{channel, *element<std::string>("u_me", "u_old", "u_hana"),
                        *rc::gen::inRange(-1, 6)};
    case 7:
        // The workspace may not exist, leaving a channel whose workspace has no record.
        return CreateChannel{pick(workspaces), "cat_acme_main", "c_new", "new",
                             *element(ChannelKind::Text, ChannelKind::Voice)};
    case 8:
        return ArchiveChannel{channel, *rc::gen::arbitrary<bool>()};
    case 9:
        if (*rc::gen::arbitrary<bool>())
            return DeleteChannel{channel};
        return RenameChannel{channel, "renamed"};
    case 10:
        // c_standup and c_warroom are not in the channel pool, so the voice map holds channels
        // that are never listed.
        return JoinCall{*element<std::string>("c_huddle", "c_standup", "c_warroom"), pick(users)};
    default:
        return LeaveCall{*element<std::string>("c_huddle", "c_standup"), pick(users)};
    }
}

// Writes outside the actions: renamed people, workspaces that move or vanish, and a message list
// replaced by another object, as another peer might write them.
void random_direct_write(Document& doc)
{
    // Draws from 0..4; the last value falls through to default.
    switch (*rc::gen::inRange(0, 5)) {
    case 0: {
        // May create a users record or give a person an empty name, which moves them in the sorted
        // people list.
        auto person = ensure_map(doc, ensure_map(doc, crdt::root, "users"), pick(users));
        (void)put_str(doc, person, "name", *element<std::string>("Ada", "Zed", ""));
        break;
    }
    case 1:
        (void)put_i64(doc,
                      ensure_map(doc, ensure_map(doc, crdt::root, "workspaces"), pick(workspaces)),
                      "order", *rc::gen::inRange(0, 4));
        break;
    case 2:
        (void)delete_key(doc, ensure_map(doc, crdt::root, "workspaces"), pick(workspaces));
        break;
    case 3:
        (void)put_object(doc, ensure_map(doc, crdt::root, "messages"), pick(channels),
                         crdt::ObjType::List);
        break;
    default: {
        auto list = ensure_list(doc, ensure_map(doc, crdt::root, "messages"), pick(channels));
        (void)doc.insert(list, 0, crdt::Scalar{std::string("not a message")});
        break;
    }
    }
}

void expect_equal_to_fresh(ProjectionCache& cache, const Document& doc, Selection& selection,
                           const LocalPerson& me)
{
    // The fresh read repairs a copy, so both paths start from the same selection; their repairs
    // must then match.
    Selection fresh_selection = selection;
    Projection fresh;
    refresh_projection(doc, fresh_selection, me, fresh);
    cache.refresh(doc, selection, me);
    RC_ASSERT(selection == fresh_selection);
    // The narrower checks run before the whole-projection check so a failure points at the part
    // that differs.
    RC_ASSERT(cache.projection().channels == fresh.channels);
    RC_ASSERT(cache.projection().messages == fresh.messages);
    RC_ASSERT(cache.projection().people == fresh.people);
    RC_ASSERT(cache.projection() == fresh);
}

RC_GTEST_PROP(ProjectionCache, EqualsAFreshRefreshAfterRandomEdits, ())
{
    Document doc;
    seed_demo(doc);
    doc.commit();
    // The fork starts with the same content and then takes its own edits, which are merged back.
    Document replica = doc.fork();
    ProjectionCache cache;
    Selection selection{"ws_acme", "ws_acme", "c_crit", std::nullopt};
    LocalPerson me{"u_me", {}, "Me", "ME", 1};
    int next_id = 0;

    const int steps = *rc::gen::inRange(1, 40);
    for (int step = 0; step < steps; ++step) {
        // Draws from 0..9: four values apply an action and default commits.
        switch (*rc::gen::inRange(0, 10)) {
        case 0:
        case 1:
        case 2:
        case 3:
            apply_action(doc, random_action(doc, next_id));
            break;
        case 4:
            random_direct_write(doc);
            break;
        case 5:
            // Another replica edits concurrently; its changes arrive merged.
            apply_action(replica, random_action(replica, next_id));
            replica.commit();
            // Merging must succeed; merging back only sometimes leaves the replica behind the
            // local document.
            RC_ASSERT(doc.merge(replica).has_value());
            if (*rc::gen::arbitrary<bool>())
                RC_ASSERT(replica.merge(doc).has_value());
            break;
        case 6:
            apply_action(doc, random_action(doc, next_id));
            // An action that is rolled back must leave the cached projection equal to a fresh read
            // of what remains.
            doc.rollback();
            break;
        case 7:
            // Any pair may be drawn, including a channel of another workspace or a missing thread
            // root, so repair is exercised on both paths.
            selection.channel = pick(channels);
            selection.workspace = pick(workspaces);
            selection.thread_open =
                *rc::gen::arbitrary<bool>()
                    ? std::optional<std::string>(pick_message(doc, selection.channel))
                    : std::nullopt;
            break;
        case 8:
            // A new identity or earlier id must make the cache read again, since people and drafts
            // depend on it.
            me.earlier_ids = *rc::gen::arbitrary<bool>() ? std::vector<std::string>{"u_old"}
                                                         : std::vector<std::string>{};
            me.id = *element<std::string>("u_me", "u_new");
            break;
        default:
            doc.commit();
            break;
        }
        // Comparing only at random steps lets several edits pile up between two cache refreshes.
        if (*rc::gen::arbitrary<bool>())
            expect_equal_to_fresh(cache, doc, selection, me);
    }
    // The last state is always compared.
    expect_equal_to_fresh(cache, doc, selection, me);
}

} // namespace
