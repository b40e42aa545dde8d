#pragma once
// The network side of the replicator: sessions with members, dialing, the handshake, frames in
// and out, and the blob exchange. Everything here runs on the endpoint's strand; the UI thread
// reaches it only through the event queue, the outboxes and posted work.

#include "platform/p2p/endpoint.h"
#include "platform/ui/sync/blob_fetcher.h"
#include "platform/ui/sync/event_queue.h"
#include "platform/ui/sync/invitation.h"
#include "platform/ui/sync/member_store.h"
#include "platform/ui/sync/outbox.h"
#include "platform/ui/sync/sync_frames.h"

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace ruvo_ui::sync {

struct Session {
    Session(std::uint64_t id_, p2p::EndpointId peer_, bool outgoing_, p2p::Connection conn_,
            std::int64_t out_, std::int64_t in_, const p2p::Strand& strand)
        : id(id_), peer(peer_), outgoing(outgoing_), conn(std::move(conn_)), out(out_), in(in_),
          wake(strand), closed(strand, asio::steady_timer::time_point::max())
    {
    }

    std::uint64_t id;
    p2p::EndpointId peer;
    bool outgoing; // we dialed it
    p2p::Connection conn;
    std::int64_t out;
    std::int64_t in;
    std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>();
    std::deque<Bytes> control; // frames of the network side (blob requests and answers)
    std::deque<Bytes> pieces;  // the rest of a sync message cut into pieces, written in turn
    SyncPieces incoming;       // the pieces of the peer's sync message so far
    std::size_t incoming_bytes = 0;
    // Set when the peer broke a rule: the writer tells it why, then ends the session.
    std::optional<std::string> refusal;
    asio::steady_timer wake;   // the writer waits on it
    asio::steady_timer closed; // cancelled when the session ends
    std::deque<BlobHash> wants;
    bool serving = false;
    bool ended = false;
    std::chrono::steady_clock::time_point opened = std::chrono::steady_clock::now();
};

struct Counters {
    std::atomic<std::uint64_t> sync_sent{0}, sync_received{0}, sync_bytes_sent{0},
        sync_bytes_received{0};
    std::atomic<std::uint64_t> blobs_served{0}, blobs_fetched{0};
    std::atomic<std::uint64_t> peers_refused{0}, refused_by_peers{0};
    std::atomic<std::size_t> members{0}; // members the store listed when last looked at
};

// Why reading a frame failed: the connection went away, or the peer's bytes broke a rule (it is
// told so before the connection closes).
struct FrameError {
    std::string message;
    bool peer_fault = false;
};

struct Network : std::enable_shared_from_this<Network> {
    struct Settings {
        std::chrono::milliseconds first_retry{250};
        std::chrono::milliseconds last_retry{30'000};
        std::chrono::seconds handshake_deadline{10};
        // After a session that ended because one side broke a rule, neither dials the other
        // for this long (doubling on every fault in a row, up to the last), and a dial from
        // the other is refused meanwhile.
        std::chrono::milliseconds first_fault_pause{60'000};
        std::chrono::milliseconds last_fault_pause{15 * 60'000};
    };

    Network(asio::io_context& io_, p2p::EndpointRef endpoint_, p2p::EndpointId self_,
            std::unique_ptr<MemberStore> members_, std::shared_ptr<EventQueue> events_,
            std::function<void()> wake_ui_, Settings settings_)
        : io(io_), endpoint(std::move(endpoint_)), strand(endpoint.executor()), self(self_),
          members(std::move(members_)), events(std::move(events_)), wake_ui(std::move(wake_ui_)),
          settings(settings_)
    {
    }

    asio::io_context& io;
    p2p::EndpointRef endpoint;
    p2p::Strand strand;
    p2p::EndpointId self;
    std::string ticket; // our own, as peers should dial us
    std::unique_ptr<MemberStore> members;
    std::shared_ptr<EventQueue> events;
    std::function<void()> wake_ui;
    std::shared_ptr<BlobFetcher> fetcher;
    Settings settings;
    Counters counters;

    // Strand only.
    struct Dialer {
        std::unique_ptr<asio::steady_timer> timer;
        std::chrono::milliseconds pause{0};
    };
    struct Fetch {
        std::vector<p2p::EndpointId> untried;
        std::optional<p2p::EndpointId> asking;
        std::chrono::steady_clock::time_point asked;
    };
    struct Fault {
        std::chrono::steady_clock::time_point until;
        std::chrono::milliseconds pause{0};
        std::string reason;
    };
    std::map<p2p::EndpointId, std::shared_ptr<Session>> current;
    std::map<p2p::EndpointId, Dialer> dialers;
    std::map<p2p::EndpointId, Fault> faults;
    std::map<BlobHash, Fetch> fetches;
    std::uint64_t next_session = 1;
    bool online = true;
    bool stopping = false;

    void emit(NetEvent event);

    // Dialing and accepting.
    void ensure_dialer(const p2p::EndpointId& peer);
    void wake_dialers();
    asio::awaitable<void> dial_loop(p2p::EndpointId peer);
    asio::awaitable<void> dial(p2p::EndpointAddr addr, std::optional<Token> token,
                               std::function<void(util::Result<p2p::EndpointId>)> on_handshake);
    asio::awaitable<util::Result<void>> accept(p2p::Connection conn);
    // Why a peer that said hello may not sync, or nothing when it may (new members are recorded).
    std::optional<std::string> refusal_for(const p2p::EndpointId& peer, const Hello& hello);
    void join(Invitation invitation);

    // Sessions.
    asio::awaitable<void> run_session(p2p::Connection conn, p2p::EndpointId peer, bool outgoing,
                                      std::int64_t out, std::int64_t in);
    bool register_session(const std::shared_ptr<Session>& session);
    void end_session(std::shared_ptr<Session> session, std::string_view reason);
    asio::awaitable<void> write_loop(std::shared_ptr<Session> session);
    void send_control(Session& session, const Frame& frame);
    void drop_all(std::string_view reason);
    // The peer broke a rule: it is told why once, the session ends, and the two pause.
    void refuse(const std::shared_ptr<Session>& session, std::string reason);
    void pause_after_fault(const Session& session, std::string reason);
    // Until when the peer is not dialed nor admitted after a fault; nothing when it may be.
    const Fault* pausing(const p2p::EndpointId& peer) const;
    void count_members();

    // Blobs.
    void start_fetch(const BlobHash& id);
    void ask_next(const BlobHash& id);
    asio::awaitable<void> serve_blobs(std::shared_ptr<Session> session);
    asio::awaitable<void> accept_blobs(std::shared_ptr<Session> session);
    asio::awaitable<void> receive_blob(std::shared_ptr<Session> session, std::int64_t stream);
    asio::awaitable<void> watch_fetches();
};

// The first ten hexadecimal digits of an id, for log lines.
std::string short_id(const p2p::EndpointId& id);

// Reads exactly `length` bytes into `out`, growing it as they arrive.
asio::awaitable<util::Result<void>> read_bytes(p2p::Connection& conn, std::int64_t stream,
                                               Bytes& out, std::size_t length);

// Reads one frame of at most `limit` bytes; nothing when the peer ended the stream cleanly.
asio::awaitable<std::expected<std::optional<Frame>, FrameError>>
read_frame(p2p::Connection& conn, std::int64_t stream, std::uint32_t limit = max_frame_bytes);

} // namespace ruvo_ui::sync
