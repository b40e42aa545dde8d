/*
 * Connects a document owned by the UI thread to a QUIC endpoint served by two worker threads
 * running one io_context. The network side reports session openings and closings, arriving sync
 * messages and join answers through a shared EventQueue, which pump drains on the UI thread. Pump
 * then writes each due peer's next message into that session's Outbox. Work for the network side
 * is posted to its strand. Start binds the endpoint, builds the Network and only then fills the
 * slot the sync handler reads; destruction saves shared heads, drops every session, shuts the
 * endpoint and joins the workers.
 */
#include "platform/ui/sync/replicator.h"

#include "platform/crdt/sync.h"
#include "platform/ui/sync/blob_fetcher.h"
#include "platform/ui/sync/sync_network.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <future>
#include <map>
#include <set>
#include <spdlog/spdlog.h>
#include <thread>

namespace ruvo_ui::sync {

namespace {

using Clock = std::chrono::steady_clock;

// One pump applies messages for at most this long; the rest wait for the next frame, which
// the pump asks for, so a large first sync never freezes the window for long.
constexpr auto pump_budget = std::chrono::milliseconds(12);
constexpr auto shutdown_linger = std::chrono::milliseconds(300);

// Takes connections on the sync ALPN and passes them to the Network, reaching it through a shared
// slot. The slot holds no Network until start has built one, or after it is gone; connections
// arriving then fail with "not ready".
class SyncProtocol final : public p2p::ProtocolHandler {
  public:
    explicit SyncProtocol(std::shared_ptr<std::weak_ptr<Network>> network)
        : m_network(std::move(network))
    {
    }

    asio::awaitable<util::Result<void>> handle(p2p::Connection connection) override
    {
        auto network = m_network->lock();
        if (!network)
            co_return util::fail("not ready");
        co_return co_await network->accept(std::move(connection));
    }

  private:
    // Filled once the network exists; the router is built before the endpoint it serves.
    std::shared_ptr<std::weak_ptr<Network>> m_network;
};

} // namespace

// What the UI thread knows of one member.
struct Link {
    crdt::SyncState state;
    std::uint64_t session = 0; // 0 while not connected
    // The current session's outbox; reset when the session closes or one of its messages fails to
    // apply.
    std::shared_ptr<Outbox> outbox;
    bool due = false; // the peer may lack something, or waits for an answer
};

struct Replicator::Impl {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{asio::make_work_guard(io)};
    // Two workers run io; the Network's strand keeps their work on it in order.
    std::vector<std::thread> threads;
    std::unique_ptr<p2p::Endpoint> endpoint;
    std::shared_ptr<Network> network;
    // The network side pushes events; only pump pops them, on the UI thread.
    std::shared_ptr<EventQueue> events = std::make_shared<EventQueue>();
    // Called when pump stops early with events still waiting, so the next frame comes soon.
    std::function<void()> wake;
    // Listed when the endpoint was bound: the interfaces are those of the network namespace the
    // replicator started in, whichever thread asks later.
    p2p::EndpointAddr addr;

    // UI thread.
    std::map<p2p::EndpointId, Link> links;
    // The document version at the last pump; any difference marks every link due.
    std::uint64_t seen_version = 0;
    // Set by JoinFinished, cleared by join, and handed out once by join_result.
    std::optional<util::Result<p2p::EndpointId>> join_result;
    // Changes held back from some member, each logged once.
    std::set<crdt::ChangeHash> held_back;
    // The result of count_stranded at the end of the last pump.
    std::size_t stranded = 0;

    void note_held_back(const Link& link);
    std::size_t count_stranded(const crdt::Document& doc) const;

    // Does not wait; the posted lambda holds its own shared_ptr, so the Network outlives the call.
    template <typename F> void on_network(F&& f)
    {
        asio::post(network->strand,
                   [network = network, f = std::forward<F>(f)]() mutable { f(*network); });
    }

    // Runs `f` on the strand and waits for it; only for start and shutdown, never per frame.
    template <typename F> void on_network_and_wait(F&& f)
    {
        // The posted lambda captures f and the promise by reference; that is why this waits on the
        // future before returning.
        std::promise<void> done;
        auto future = done.get_future();
        asio::post(network->strand, [&] {
            f(*network);
            done.set_value();
        });
        future.wait();
    }

    void handle(crdt::Document& doc, NetEvent& event);
    // Writes the shared heads to the member store on the strand. An empty list is never written,
    // so stored heads are not overwritten with nothing.
    void save_heads(const p2p::EndpointId& peer, const Link& link)
    {
        if (link.state.shared_heads.empty())
            return;
        on_network([peer, heads = link.state.shared_heads](Network& net) {
            if (auto saved = net.members->set_shared_heads(peer, heads); !saved)
                spdlog::warn("sync: {}", saved.error().message);
        });
    }
};

Replicator::Replicator() : m_impl(std::make_unique<Impl>()) {}

util::Result<std::unique_ptr<Replicator>> Replicator::start(p2p::SecretKey key,
                                                            ReplicatorOptions options)
{
    if (!options.members)
        return util::fail("the replicator needs a member store");
    std::unique_ptr<Replicator> self(new Replicator());
    auto& impl = *self->m_impl;
    impl.wake = options.wake;
    auto id = key.public_id();

    // Empty until the Network exists further down; the router and endpoint must be built first,
    // because the Network takes the endpoint's ref.
    auto slot = std::make_shared<std::weak_ptr<Network>>();
    p2p::Router router;
    router.add(std::string(sync_alpn), std::make_unique<SyncProtocol>(slot));
    router.set_error_observer([](std::string_view, const util::Error& error) {
        spdlog::info("sync: connection ended: {}", error.message);
    });
    p2p::EndpointOptions endpoint_options;
    endpoint_options.bind = options.bind;
    endpoint_options.quic = options.quic;
    auto endpoint =
        p2p::Endpoint::bind(impl.io, std::move(key), std::move(router), endpoint_options);
    if (!endpoint)
        return std::unexpected(endpoint.error());
    impl.endpoint = std::move(*endpoint);

    Network::Settings settings;
    settings.first_retry = options.first_retry;
    settings.last_retry = options.last_retry;
    settings.first_fault_pause = options.fault_pause;
    // Keeps the last fault pause at least as long as the first.
    settings.last_fault_pause = std::max(options.fault_pause, settings.last_fault_pause);
    impl.network =
        std::make_shared<Network>(impl.io, impl.endpoint->ref(), id, std::move(options.members),
                                  impl.events, options.wake, settings);
    // Read once here and returned by addr afterwards.
    impl.addr = impl.endpoint->addr();
    impl.network->ticket = p2p::encode_ticket(impl.addr);
    if (options.blobs) {
        // The fetcher reaches the Network through a weak pointer and starts each fetch on the
        // strand, so the fetcher never keeps the Network alive.
        impl.network->fetcher = std::make_shared<BlobFetcher>(
            std::move(options.blobs),
            [weak = std::weak_ptr<Network>(impl.network)](const BlobHash& hash) {
                if (auto net = weak.lock())
                    asio::post(net->strand, [net, hash] { net->start_fetch(hash); });
            });
    }
    *slot = impl.network;

    // std::thread reports failure only by throwing; this is the one place it becomes a value.
    try {
        for (int i = 0; i < 2; ++i)
            impl.threads.emplace_back([io = &impl.io] { io->run(); });
    } catch (const std::system_error& error) {
        return util::fail("start sync workers: {}", error.what());
    }
    // Runs on the strand before start returns. If the member list cannot be read, it only logs,
    // leaving the member count and dialers untouched.
    bool dial = options.dial_members;
    impl.on_network_and_wait([dial](Network& net) {
        asio::co_spawn(net.strand, net.watch_fetches(), asio::detached);
        auto members = net.members->members();
        if (!members) {
            spdlog::warn("sync: {}", members.error().message);
            return;
        }
        net.counters.members = members->size();
        if (!dial)
            return;
        for (const auto& member : *members)
            net.ensure_dialer(member.addr.id);
    });
    return self;
}

Replicator::~Replicator()
{
    auto& impl = *m_impl;
    // Start failed before the Network was made, so there is nothing to stop.
    if (!impl.network)
        return;
    // Posted before the drop below, so the strand stores these heads first.
    for (const auto& [peer, link] : impl.links)
        impl.save_heads(peer, link);
    impl.on_network_and_wait([](Network& net) {
        net.stopping = true;
        net.drop_all("shutting down");
        for (auto& [peer, dialer] : net.dialers)
            dialer.timer->cancel();
    });
    impl.endpoint->shutdown(shutdown_linger);
    impl.endpoint.reset();
    impl.work.reset();
    impl.io.stop();
    for (auto& thread : impl.threads)
        thread.join();
}

void Replicator::Impl::handle(crdt::Document& doc, NetEvent& event)
{
    if (auto* opened = std::get_if<SessionOpened>(&event)) {
        // The first session with a peer creates its link.
        auto& link = links[opened->peer];
        link.session = opened->session;
        link.outbox = opened->outbox;
        // A lost message of the last session is said again in this one.
        link.state.reset_session();
        // Stored heads seed the state only when it has none in memory, which happens on a peer's
        // first session since start.
        if (link.state.shared_heads.empty())
            link.state.shared_heads = opened->shared_heads;
        link.due = true;
    } else if (auto* closed = std::get_if<SessionClosed>(&event)) {
        auto it = links.find(closed->peer);
        // A close from an older session is ignored, so a session opened since stays up.
        if (it == links.end() || it->second.session != closed->session)
            return;
        it->second.session = 0;
        it->second.outbox.reset();
        save_heads(closed->peer, it->second);
    } else if (auto* arrived = std::get_if<SyncArrived>(&event)) {
        auto it = links.find(arrived->peer);
        if (it == links.end() || it->second.session != arrived->session)
            return; // from a session that has ended since
        auto& link = it->second;
        if (auto received = crdt::receive_sync_message(doc, link.state, arrived->message);
            !received) {
            spdlog::warn("sync: a message from {} does not apply: {}",
                         arrived->peer.to_string().substr(0, 10), received.error().message);
            // Clearing the session here stops further messages both ways. Any later close for that
            // session number no longer matches, so its heads are not saved.
            link.outbox->request_close(received.error().message);
            link.session = 0;
            link.outbox.reset();
            return;
        }
        link.due = true;
    } else if (auto* joined = std::get_if<JoinFinished>(&event)) {
        join_result = std::move(joined->inviter);
    }
}

void Replicator::pump(crdt::Document& doc)
{
    auto& impl = *m_impl;
    // Events are checked against the deadline after each is handled, so every pump handles at
    // least one waiting event. Example: 500 queued events at 0.1 ms each stop after about 120, and
    // wake asks for another frame.
    auto deadline = Clock::now() + pump_budget;
    while (auto event = impl.events->try_pop()) {
        impl.handle(doc, *event);
        if (Clock::now() > deadline) {
            if (impl.wake)
                impl.wake();
            break;
        }
    }
    // Anything that changed the document (a local commit, changes from one member) may be news
    // to the others.
    if (doc.pending_ops() > 0)
        doc.commit();
    if (doc.version() != impl.seen_version) {
        impl.seen_version = doc.version();
        for (auto& [peer, link] : impl.links)
            link.due = true;
    }
    for (auto& [peer, link] : impl.links) {
        // A link without outbox room stays due. It gets its message on a later pump, built from
        // the document as it is then, so nothing is lost.
        if (!link.due || link.session == 0 || !link.outbox->has_room())
            continue;
        link.due = false;
        // When the peer needs nothing, no message is made, yet the link is no longer due.
        if (auto message = crdt::generate_sync_message(doc, link.state))
            link.outbox->push(std::move(*message));
        impl.note_held_back(link);
    }
    // Cheap while nothing waits, which is nearly always.
    impl.stranded = impl.count_stranded(doc);
}

// Logs only hashes new to the replicator-wide set. A change held back from several members counts
// once, and the same change seen again logs nothing.
void Replicator::Impl::note_held_back(const Link& link)
{
    std::size_t fresh = 0;
    for (const auto& h : link.state.held_back)
        fresh += held_back.insert(h).second ? 1 : 0;
    if (fresh > 0)
        spdlog::warn("sync: {} more changes stay on this machine ({} in all): one is larger than "
                     "the {} bytes a change may take to replicate, the others were made on top "
                     "of it",
                     fresh, held_back.size(), crdt::max_change_bytes);
}

// Returns the queued count when there are no members at all, or when every connected member has
// told its heads and all of them are in the document. Example: 17 queued, one connected peer whose
// heads are all present gives 17. Unread events, a connected peer with unknown or missing heads,
// or no connected peer give 0.
std::size_t Replicator::Impl::count_stranded(const crdt::Document& doc) const
{
    std::size_t waiting = doc.queued_changes();
    if (waiting == 0)
        return 0;
    if (network->counters.members == 0)
        return waiting;
    if (!events->empty())
        return 0; // a member's latest word has not been read yet
    bool connected = false;
    for (const auto& [peer, link] : links) {
        if (link.session == 0)
            continue;
        connected = true;
        // A member has nothing we lack when we hold every head it told us of: it holds only
        // their history.
        const auto& heads = link.state.their_heads;
        if (!heads || !std::all_of(heads->begin(), heads->end(),
                                   [&](const crdt::ChangeHash& h) { return doc.has_change(h); }))
            return 0;
    }
    return connected ? waiting : 0;
}

std::size_t Replicator::stranded_changes() const
{
    return m_impl->stranded;
}

p2p::EndpointId Replicator::id() const
{
    return m_impl->endpoint->id();
}

p2p::EndpointAddr Replicator::addr() const
{
    return m_impl->addr;
}

std::vector<PeerStatus> Replicator::peers(const crdt::Document& doc) const
{
    std::vector<PeerStatus> out;
    for (const auto& [peer, link] : m_impl->links)
        out.push_back({peer, link.session != 0, in_sync_with(peer, doc)});
    return out;
}

// True only for a connected link that is not due, whose last heads equal ours, with nothing
// queued.
bool Replicator::in_sync_with(const p2p::EndpointId& peer, const crdt::Document& doc) const
{
    auto it = m_impl->links.find(peer);
    if (it == m_impl->links.end() || it->second.session == 0 || it->second.due)
        return false;
    return it->second.state.their_heads == doc.get_heads() && doc.queued_changes() == 0;
}

void Replicator::join(const Invitation& invitation)
{
    // Drops any answer not yet taken before the new join is posted.
    m_impl->join_result.reset();
    m_impl->on_network([invitation](Network& net) { net.join(invitation); });
}

std::optional<util::Result<p2p::EndpointId>> Replicator::join_result()
{
    // Each answer is returned once; later calls give nullopt until another arrives.
    return std::exchange(m_impl->join_result, std::nullopt);
}

void Replicator::set_online(bool online)
{
    // Going offline drops every session; coming back wakes the dialers.
    m_impl->on_network([online](Network& net) {
        net.online = online;
        if (online)
            net.wake_dialers();
        else
            net.drop_all("going offline");
    });
}

void Replicator::refresh_members()
{
    // Adds a dialer for each member listed now, such as one added through another connection to
    // the store. If the list cannot be read, it is skipped, and the dialers are woken all the
    // same.
    m_impl->on_network([](Network& net) {
        if (auto members = net.members->members(); members) {
            for (const auto& member : *members)
                net.ensure_dialer(member.addr.id);
        }
        net.wake_dialers();
    });
}

ReplicatorStats Replicator::stats() const
{
    const auto& c = m_impl->network->counters;
    auto udp = m_impl->endpoint->stats();
    ReplicatorStats out;
    out.sync_messages_sent = c.sync_sent;
    out.sync_messages_received = c.sync_received;
    out.sync_bytes_sent = c.sync_bytes_sent;
    out.sync_bytes_received = c.sync_bytes_received;
    out.udp_bytes_sent = udp.bytes_sent;
    out.udp_bytes_received = udp.bytes_received;
    out.blobs_served = c.blobs_served;
    out.blobs_fetched = c.blobs_fetched;
    out.peers_refused = c.peers_refused;
    out.refused_by_peers = c.refused_by_peers;
    // Counts distinct held-back changes across all links.
    out.changes_held_back = m_impl->held_back.size();
    return out;
}

std::shared_ptr<BlobFetcher> Replicator::blob_fetcher() const
{
    return m_impl->network->fetcher;
}

} // namespace ruvo_ui::sync
