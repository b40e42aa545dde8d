/*
 * Implements the sync commands for making an invitation, joining with one and listing members.
 * run_join parses the invitation, takes the instance lock and starts a replicator. It then pumps a
 * fresh, empty document, first until the inviter answers and then until the inviter is in sync
 * with it. Only after that does it open the local document store. There it merges the shared
 * document, or, when the two clash at the root, writes the local one to a timestamped backup and
 * replaces it. pump_while bounds each wait by a quiet period that restarts whenever the document's
 * version changes.
 */
#include "platform/ui/sync/sync_commands.h"

#include "platform/ui/sync/instance_lock.h"
#include "platform/ui/sync/member_store.h"
#include "platform/util/file.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace ruvo_ui::sync {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Passed to pump_while, so it counts from the last document change; the empty document does not
// change while the answer is awaited, so this acts as a plain 30 s deadline.
constexpr auto join_answer_limit = 30s;
// The whole document must arrive within this long; progress keeps it going.
constexpr auto sync_quiet_limit = 30s;

// Formats Unix seconds as a UTC timestamp: 86400 gives "1970-01-02T00:00:00Z", and zero or less
// gives "-". The 20 characters fit the 32-byte buffer.
std::string when(std::int64_t seconds)
{
    if (seconds <= 0)
        return "-";
    std::time_t t = seconds;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// Writes message and a newline to stderr and returns exit status 1, so commands can return
// fail(...) directly.
int fail(std::string_view message)
{
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    return 1;
}

// Pumps until `done` holds, or `limit` passes without the document changing.
bool pump_while(Replicator& replicator, crdt::Document& doc, const std::function<bool()>& done,
                std::chrono::seconds limit)
{
    // `done` is checked before each pump, so a condition that already holds returns true without
    // pumping. With a 30 s limit, a document that gains a change every 10 s keeps the loop going
    // however long the transfer takes.
    auto version = doc.version();
    auto quiet_since = Clock::now();
    while (!done()) {
        replicator.pump(doc);
        if (doc.version() != version) {
            version = doc.version();
            quiet_since = Clock::now();
        }
        if (Clock::now() - quiet_since > limit)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

} // namespace

// For each root key both documents hold, the two values must both be non-objects or both be
// objects with the same id. A key held by only one side, or scalars on both sides, passes. Both
// mapping a key to objects with different ids gives false.
bool documents_can_merge(const crdt::Document& ours, const crdt::Document& theirs)
{
    for (const auto& key : ours.keys(crdt::root)) {
        auto mine = ours.get(crdt::root, key);
        auto other = theirs.get(crdt::root, key);
        if (!mine || !other)
            continue;
        auto* a = mine->object();
        auto* b = other->object();
        if ((a || b) && !(a && b && a->id == b->id))
            return false;
    }
    return true;
}

int run_invite(const InstancePaths& paths, bool reusable, std::FILE* out)
{
    auto addr = instance_addr(paths);
    if (!addr)
        return fail("cannot make an invitation: " + addr.error().message);
    auto members = open_members(paths);
    if (!members)
        return fail("cannot make an invitation: " + members.error().message);
    // `reusable` goes to the store, which issues the token; the printed line encodes this
    // instance's address together with that token.
    auto token = (*members)->create_invitation(reusable);
    if (!token)
        return fail("cannot make an invitation: " + token.error().message);
    std::fprintf(out, "%s\n", encode_invitation(Invitation{*addr, *token}).c_str());
    return 0;
}

int run_join(const InstancePaths& paths, std::string_view text, const OpenStore& open_store,
             std::shared_ptr<blobstore::BlobStore> blobs, std::FILE* out)
{
    auto invitation = parse_invitation(text);
    if (!invitation)
        return fail("not an invitation: " + invitation.error().message);
    // The lock is held until return, so a running instance cannot touch the same folder while the
    // document is fetched and stored.
    auto lock = InstanceLock::try_acquire(paths.folder);
    if (!lock)
        return fail("ruvo is running with this data folder; close it, then join again");

    auto replicator = start_instance(paths, std::move(blobs), nullptr, false);
    if (!replicator)
        return fail("cannot start syncing: " + replicator.error().message);
    auto& sync = **replicator;
    // Starts empty, so everything it holds at the end came from the inviter.
    crdt::Document shared;
    sync.join(*invitation);
    std::optional<util::Result<p2p::EndpointId>> answer;
    // The predicate stores the result as it checks it, so `answer` holds a value whenever
    // pump_while returns true.
    auto answered = pump_while(
        sync, shared, [&] { return (answer = sync.join_result()).has_value(); },
        std::chrono::duration_cast<std::chrono::seconds>(join_answer_limit));
    if (!answered)
        return fail("the inviter did not answer: is ruvo running there?");
    if (!*answer)
        return fail("cannot join: " + answer->error().message);
    auto inviter = **answer;
    std::fprintf(out, "joined %s; fetching the shared document…\n",
                 inviter.to_string().substr(0, 10).c_str());
    std::fflush(out);
    if (!pump_while(
            sync, shared, [&] { return sync.in_sync_with(inviter, shared); }, sync_quiet_limit))
        return fail("the shared document stopped arriving; start ruvo to fetch the rest");

    // The local store is opened only once the shared document is complete, so a failed join leaves
    // it untouched.
    auto store = open_store(paths.folder, "document");
    if (!store)
        return fail("cannot open the document store: " + store.error().message);
    auto& local = (*store)->document();
    if (documents_can_merge(local, shared)) {
        if (auto merged = local.merge(shared); !merged)
            return fail("cannot take the shared document: " + merged.error().message);
        (*store)->save_committed();
    } else {
        auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
        auto backup = paths.folder / ("document-before-join-" + std::to_string(stamp) + ".crdt");
        // The backup is written before replace, so a failed write returns with the local document
        // still in place.
        if (auto saved = util::write_file_atomic(backup, local.save()); !saved)
            return fail("cannot keep the earlier document: " + saved.error().message);
        (*store)->replace(std::move(shared));
        std::fprintf(out, "this instance's earlier document was saved to %s\n", backup.c_str());
    }
    if (auto flushed = (*store)->flush(); !flushed)
        return fail("cannot store the shared document: " + flushed.error().message);
    std::fprintf(out, "the shared document is here; start ruvo to open it\n");
    return 0;
}

int run_members(const InstancePaths& paths, std::FILE* out)
{
    auto members = open_members(paths);
    if (!members)
        return fail(members.error().message);
    auto list = (*members)->members();
    if (!list)
        return fail(list.error().message);
    if (list->empty())
        std::fprintf(out, "no members yet: invite someone with --invite\n");
    for (const auto& m : *list) {
        std::string addrs;
        // Only IP socket addresses are listed, joined by spaces; addresses of any other kind are
        // skipped.
        for (const auto& a : m.addr.addrs)
            if (const auto* ip = std::get_if<p2p::IpAddr>(&a))
                addrs += (addrs.empty() ? "" : " ") + p2p::format_socket_addr(ip->endpoint);
        std::fprintf(out, "%s joined=%s seen=%s %s\n", m.addr.id.to_string().c_str(),
                     when(m.joined).c_str(), when(m.seen).c_str(), addrs.c_str());
    }
    return 0;
}

} // namespace ruvo_ui::sync
