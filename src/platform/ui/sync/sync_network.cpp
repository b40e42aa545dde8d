/*
 * Runs the peer-to-peer transport for sync. It dials members and accepts connections. A handshake
 * runs under a deadline: the caller sends Hello, and the other side answers Welcome or Refused.
 * After that, each peer has one session, which reads frames, hands sync messages to the UI through
 * a bounded event queue, serves blob requests, and writes queued frames in priority order. The
 * dialers, current sessions, faults and fetches all live on one strand, and every coroutine holds
 * shared_from_this so the Network outlives it. A peer that breaks the protocol is told why, its
 * session is closed after a linger, and it is not dialed again for a doubling pause.
 */
#include "platform/ui/sync/sync_network.h"

#include "platform/ui/sync/invitation.h"
#include "platform/ui/sync/replicator.h"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <random>
#include <spdlog/spdlog.h>

namespace ruvo_ui::sync {

namespace {

// Awaited operations return an error code with their result instead of throwing, so a cancelled
// timer simply returns.
constexpr auto await_tuple = asio::experimental::as_tuple(asio::use_awaitable);
using Clock = std::chrono::steady_clock;

// Frames grow as their bytes arrive, so a peer that announces a large one and stalls holds no
// more memory than it actually sent.
constexpr std::size_t read_chunk = 256 * 1024;
// A handshake frame is a ticket and a token; nothing bigger is read before the peer is known.
constexpr std::uint32_t max_handshake_frame = max_ticket_bytes + max_reason_bytes + 64;
// At most this many blob requests wait per session; any more are answered straight away with
// BlobGone.
constexpr std::size_t max_wanted_blobs = 256;
// A session that lasted this long proves the address good: the next dial after it comes at once.
// One that ended sooner leaves the dialer to its growing pause, so a peer that drops every
// session straight away is not dialed in a loop.
constexpr auto stable_session = std::chrono::seconds(10);
// A peer told why it is refused has this long to read it before the connection closes anyway.
constexpr auto refusal_linger = std::chrono::seconds(2);

// The bytes a sync frame took on its stream, header included.
std::size_t encode_size(const SyncBytes& f)
{
    // The header, one type byte, then the message.
    return frame_header_bytes + 1 + f.message.size();
}
std::size_t encode_size(const SyncPacked& f)
{
    // The header, a type byte, four bytes of unpacked size, then the compressed stream.
    return frame_header_bytes + 5 + f.packed.size();
}
// Other frame kinds add nothing to the sync byte counters; pieces are totalled separately as they
// arrive.
template <typename T> std::size_t encode_size(const T&)
{
    return 0;
}

// g++ 12 destroys some temporaries of a co_await expression twice (an aggregate converted to a
// variant, a lambda converted to std::function): frames are encoded, and callbacks named, in
// statements of their own before any co_await that uses them.

// Closes the connection unless the handshake is done by the deadline: keep-alive packets would
// otherwise hold a silent peer's connection open for ever.
struct HandshakeGuard {
    // Set once the handshake ends either way, so that when the timer fires it leaves the
    // connection alone.
    bool done = false;
};

// Starts a detached coroutine on the strand that sleeps for the deadline and then closes the
// connection unless guard->done has been set. The guard is shared so the caller can mark the
// handshake finished after this returns. The lambda holds its own copy of the connection handle,
// so it can still close it after the caller has moved on.
std::shared_ptr<HandshakeGuard> arm_deadline(const p2p::Strand& strand, p2p::Connection conn,
                                             std::chrono::seconds deadline)
{
    auto guard = std::make_shared<HandshakeGuard>();
    asio::co_spawn(
        strand,
        [guard, conn, strand, deadline]() mutable -> asio::awaitable<void> {
            asio::steady_timer timer(strand, deadline);
            co_await timer.async_wait(await_tuple);
            if (!guard->done)
                conn.close("handshake timed out");
        },
        asio::detached);
    return guard;
}

// Picks a pause uniformly between 80% and 120% of the given one, so dialers that started together
// do not retry in step. For example, 1000 ms becomes anything from 800 to 1200 ms. The generator
// is per thread and seeded once per thread.
std::chrono::milliseconds jittered(std::chrono::milliseconds pause)
{
    thread_local std::minstd_rand random(std::random_device{}());
    std::uniform_int_distribution<long> spread(pause.count() * 8 / 10, pause.count() * 12 / 10);
    return std::chrono::milliseconds(spread(random));
}

} // namespace

// The first ten characters of the id's text, used in log lines and in messages to peers.
std::string short_id(const p2p::EndpointId& id)
{
    return id.to_string().substr(0, 10);
}

// Fills out with exactly length bytes, growing it by at most read_chunk per read. For example, a
// 600 KiB body is read as 256, 256 and then 88 KiB. If a read fails, out keeps the bytes already
// read and the error is returned.
asio::awaitable<util::Result<void>> read_bytes(p2p::Connection& conn, std::int64_t stream,
                                               Bytes& out, std::size_t length)
{
    out.clear();
    while (out.size() < length) {
        std::size_t const have = out.size();
        out.resize(have + std::min(length - have, read_chunk));
        if (auto read = co_await conn.read_exact(stream, std::span(out).subspan(have)); !read)
            co_return std::unexpected(read.error());
    }
    co_return util::Result<void>{};
}

// Reads one frame. A stream that ends cleanly before a header gives an empty optional. Otherwise
// it reads the header, checks the length is between 1 and limit, reads the body and decodes it. A
// bad length or a body that will not decode sets peer_fault to true, and the caller treats that as
// a protocol breach. A transport failure sets it to false.
asio::awaitable<std::expected<std::optional<Frame>, FrameError>>
read_frame(p2p::Connection& conn, std::int64_t stream, std::uint32_t limit)
{
    auto lost = [](const util::Error& error) {
        return std::unexpected(FrameError{error.message, false});
    };
    auto more = co_await conn.wait_readable(stream);
    if (!more)
        co_return lost(more.error());
    // The stream ended between frames, which is a normal close and not an error.
    if (!*more)
        co_return std::optional<Frame>();
    std::array<std::uint8_t, frame_header_bytes> header{};
    if (auto read = co_await conn.read_exact(stream, header); !read)
        co_return lost(read.error());
    std::uint32_t const length = decode_frame_length(header);
    // The length is checked before any body byte is read, so announcing an oversized frame costs
    // no memory.
    if (length == 0 || length > limit)
        co_return std::unexpected(
            FrameError{fmt::format("a frame of {} bytes is outside 1 to {}", length, limit), true});
    Bytes body;
    if (auto read = co_await read_bytes(conn, stream, body, length); !read)
        co_return lost(read.error());
    auto frame = decode_frame_body(body);
    if (!frame)
        co_return std::unexpected(FrameError{frame.error().message, true});
    co_return std::optional<Frame>(std::move(*frame));
}

// The UI is woken even if the push found the queue full.
void Network::emit(NetEvent event)
{
    // Only sync messages can find the queue full, and their readers wait for room instead.
    (void)events->try_push(event);
    if (wake_ui)
        wake_ui();
}

// ---------------------------------------------------------------------------------------------
// Dialing and accepting

void Network::ensure_dialer(const p2p::EndpointId& peer)
{
    // There is only ever one dialer per peer. Self, shutdown and an existing dialer all return
    // early, so this can be called after every handshake.
    if (peer == self || stopping || dialers.contains(peer))
        return;
    auto& dialer = dialers[peer];
    // The timer belongs to the map entry; wake_dialers and end_session cancel it to cut a pause
    // short.
    dialer.timer = std::make_unique<asio::steady_timer>(strand);
    dialer.pause = settings.first_retry;
    asio::co_spawn(strand, dial_loop(peer), asio::detached);
    count_members();
}

void Network::count_members()
{
    counters.members = dialers.size();
}

// Resets every pause to first_retry and cancels each timer, so every dial loop wakes and dials
// again at once. A loop waiting out a fault pause finds the fault still active and goes back to
// waiting.
void Network::wake_dialers()
{
    for (auto& [peer, dialer] : dialers) {
        dialer.pause = settings.first_retry;
        dialer.timer->cancel();
    }
}

// The dial loop for one peer, on the strand. While a fault pause holds, it sleeps until the pause
// expires. Otherwise, if the network is online and there is no session with this peer, it looks up
// the member and dials its address; the dial returns only when the session it led to has ended. It
// then sleeps the current pause and doubles it, capped at last_retry. A peer that is no longer a
// member ends the loop and loses its dialer. The dialer entry is looked up again after every
// await, and the loop ends if the entry has gone.
asio::awaitable<void> Network::dial_loop(p2p::EndpointId peer)
{
    auto self_ref = shared_from_this();
    // Remembers that the last dial failed, so a run of failures is logged only once.
    bool failing = false;
    while (!stopping) {
        if (auto* fault = pausing(peer)) {
            auto it = dialers.find(peer);
            if (it == dialers.end())
                co_return;
            it->second.timer->expires_at(fault->until);
            co_await it->second.timer->async_wait(await_tuple);
            continue;
        }
        // A peer with a live session is not dialed; the loop just goes back to sleeping its pause.
        if (online && !current.contains(peer)) {
            auto member = members->find(peer);
            if (!member) {
                spdlog::warn("sync: cannot read member {}: {}", short_id(peer),
                             member.error().message);
            } else if (!*member) {
                dialers.erase(peer); // no longer a member
                count_members();
                co_return;
            } else {
                bool reached = false;
                // The callback captures by reference. That is valid because this frame stays
                // suspended until dial returns, and reached is read only after that.
                std::function<void(util::Result<p2p::EndpointId>)> report =
                    [&](util::Result<p2p::EndpointId> outcome) {
                        reached = outcome.has_value();
                        if (!outcome && !failing)
                            spdlog::info("sync: {}", outcome.error().message);
                    };
                auto addr = (*member)->addr;
                co_await dial(std::move(addr), std::nullopt, std::move(report));
                failing = !reached;
            }
        }
        if (stopping)
            break;
        auto it = dialers.find(peer);
        if (it == dialers.end())
            co_return;
        auto pause = it->second.pause;
        // Doubling is capped at last_retry: a 1 s pause would be followed by 2, 4 and 8 s, each
        // with jitter, until the cap is reached.
        it->second.pause = std::min(pause * 2, settings.last_retry);
        it->second.timer->expires_after(jittered(pause));
        co_await it->second.timer->async_wait(await_tuple);
    }
}

// The dialing side of the handshake. It connects, sends Hello with our ticket and any invitation
// token on a new unidirectional stream, and reads the answer from the stream the peer opens. On
// every failure path it marks the guard done, closes the connection and reports the error through
// on_handshake once. On success it reports the peer's id, records the peer's latest address,
// starts a dialer for it, and runs the session until it ends.
asio::awaitable<void> Network::dial(p2p::EndpointAddr addr, std::optional<Token> token,
                                    std::function<void(util::Result<p2p::EndpointId>)> on_handshake)
{
    auto self_ref = shared_from_this();
    auto who = short_id(addr.id);
    std::string alpn(sync_alpn);
    auto conn = co_await endpoint.connect(addr, std::move(alpn));
    if (!conn) {
        on_handshake(util::fail("cannot reach {}: {}", who, conn.error().message));
        co_return;
    }
    auto guard = arm_deadline(strand, *conn, settings.handshake_deadline);
    auto fail_with = [&](std::string message) {
        guard->done = true;
        conn->close("handshake failed");
        on_handshake(util::fail(std::move(message)));
    };
    // A dial that was on its way when the peer broke a rule goes no further.
    if (pausing(addr.id)) {
        fail_with(fmt::format("{} is paused after an error", who));
        co_return;
    }
    auto out = co_await conn->open_uni();
    if (!out) {
        fail_with(fmt::format("{}: {}", who, out.error().message));
        co_return;
    }
    auto hello = encode_frame(Hello{protocol_version, ticket, token});
    auto sent = co_await conn->write(*out, std::move(hello));
    if (!sent) {
        fail_with(fmt::format("{}: {}", who, sent.error().message));
        co_return;
    }
    auto in = co_await conn->accept_uni();
    if (!in) {
        fail_with(fmt::format("{} did not answer: {}", who, in.error().message));
        co_return;
    }
    auto answer = co_await read_frame(*conn, *in, max_handshake_frame);
    if (!answer) {
        fail_with(fmt::format("{} did not answer: {}", who, answer.error().message));
        co_return;
    }
    if (!*answer) {
        fail_with(fmt::format("{} ended the connection without answering", who));
        co_return;
    }
    if (auto* refused = std::get_if<Refused>(&**answer)) {
        fail_with(fmt::format("{} refused: {}", who, refused->reason));
        co_return;
    }
    auto* welcome = std::get_if<Welcome>(&**answer);
    if (!welcome) {
        fail_with(fmt::format("{} answered with something other than a welcome", who));
        co_return;
    }
    guard->done = true;
    // The peer's own ticket lists where it listens now; keep the one we dialed when it does not
    // parse or names another key.
    auto latest = p2p::parse_ticket(welcome->ticket);
    auto remembered = members->remember(latest && latest->id == addr.id ? *latest : addr);
    if (!remembered) {
        fail_with(fmt::format("cannot remember {}: {}", who, remembered.error().message));
        co_return;
    }
    // Reported before the session runs, so a join learns of success without waiting for the
    // session to end.
    on_handshake(addr.id);
    // From here on the peer is redialed on its own, for example after joining through an
    // invitation.
    ensure_dialer(addr.id);
    co_await run_session(std::move(*conn), addr.id, true, *out, *in);
}

// Decides the answer to a Hello: nullopt admits the peer, and a string is the reason sent back in
// Refused. The checks run in this order: shutdown, whether the ticket names the connecting key,
// any fault pause, known members, and finally strangers, who need a token the member store admits.
// Storage errors are logged here, and the peer gets only a short reason.
std::optional<std::string> Network::refusal_for(const p2p::EndpointId& peer, const Hello& hello)
{
    auto addr = p2p::parse_ticket(hello.ticket);
    if (stopping)
        return "shutting down";
    if (!addr || addr->id != peer)
        return "the hello's ticket does not name the key that connected";
    if (auto* fault = pausing(peer)) {
        // Rounded up, so a pause with 0.3 s left reads as 1 s rather than 0.
        auto left = std::chrono::ceil<std::chrono::seconds>(fault->until - Clock::now());
        return fmt::format("paused for {} s after an error: {}", left.count(), fault->reason);
    }
    auto member = members->find(peer);
    if (!member) {
        spdlog::warn("sync: {}", member.error().message);
        return "cannot read the members";
    }
    // A known member is admitted even if storing the address from its ticket fails.
    if (*member) {
        (void)members->remember(*addr);
        return std::nullopt;
    }
    if (!hello.token)
        return "not a member: ask a member for an invitation";
    auto admitted = members->admit(*hello.token, *addr);
    if (!admitted) {
        spdlog::warn("sync: {}", admitted.error().message);
        return "cannot record the new member";
    }
    if (*admitted != Admission::Admitted)
        return "the invitation is unknown or used up";
    spdlog::info("sync: {} joined with an invitation", short_id(peer));
    return std::nullopt;
}

// The accepting side of the handshake. It reads the Hello from the first stream the peer opens and
// answers on a stream of its own with Welcome or Refused. After a refusal it finishes the stream
// and returns. After a welcome it starts the peer's dialer and runs the session. Errors are
// returned to the caller, and the deadline guard closes a peer that never sends its Hello.
asio::awaitable<util::Result<void>> Network::accept(p2p::Connection conn)
{
    auto self_ref = shared_from_this();
    auto peer = conn.remote_id();
    auto guard = arm_deadline(strand, conn, settings.handshake_deadline);
    auto in = co_await conn.accept_uni();
    if (!in)
        co_return std::unexpected(in.error());
    auto frame = co_await read_frame(conn, *in, max_handshake_frame);
    if (!frame)
        co_return util::fail(frame.error().message);
    auto* hello = *frame ? std::get_if<Hello>(&**frame) : nullptr;
    if (!hello)
        co_return util::fail("{} opened without a hello", short_id(peer));
    auto refusal = refusal_for(peer, *hello);
    auto out = co_await conn.open_uni();
    if (!out)
        co_return std::unexpected(out.error());
    guard->done = true;
    auto answer = encode_frame(refusal ? Frame(Refused{*refusal}) : Frame(Welcome{ticket}));
    auto sent = co_await conn.write(*out, std::move(answer));
    if (!sent)
        co_return std::unexpected(sent.error());
    if (refusal) {
        spdlog::info("sync: refused {}: {}", short_id(peer), *refusal);
        (void)co_await conn.finish(*out);
        co_return util::Result<void>{};
    }
    ensure_dialer(peer);
    co_await run_session(conn, peer, false, *out, *in);
    co_return util::Result<void>{};
}

// Dials the inviter with the invitation's token and emits one JoinFinished. It comes from the
// handshake callback, or, if dial returned without calling the callback, it is a failure emitted
// here.
void Network::join(Invitation invitation)
{
    auto peer = invitation.inviter.id;
    if (peer == self) {
        emit(JoinFinished{util::fail("this invitation is this instance's own")});
        return;
    }
    asio::co_spawn(
        strand,
        [self_ref = shared_from_this(),
         invitation = std::move(invitation)]() -> asio::awaitable<void> {
            // Shared between the callback and this coroutine, so the coroutine can tell afterwards
            // whether the callback ran.
            auto reported = std::make_shared<bool>(false);
            std::function<void(util::Result<p2p::EndpointId>)> report =
                [self_ref, reported](util::Result<p2p::EndpointId> outcome) {
                    *reported = true;
                    self_ref->emit(JoinFinished{std::move(outcome)});
                };
            auto inviter = invitation.inviter;
            co_await self_ref->dial(std::move(inviter), invitation.token, std::move(report));
            if (!*reported)
                self_ref->emit(
                    JoinFinished{util::fail("the join ended before the inviter answered")});
        },
        asio::detached);
}

// ---------------------------------------------------------------------------------------------
// Sessions

bool Network::register_session(const std::shared_ptr<Session>& session)
{
    // Makes this session the current one for its peer, or returns false if shutdown is under way
    // or an existing session wins. A new session is announced with SessionOpened and the member's
    // shared heads.
    if (stopping)
        return false;
    if (auto it = current.find(session->peer); it != current.end()) {
        // Both sides dialed at once: both keep the connection dialed by the smaller key, so they
        // agree without a word. Two dialed by the same side: the newer replaces a stale one.
        auto dialer = [&](const Session& s) { return s.outgoing ? self : s.peer; };
        auto old = it->second;
        // For example, if our key is smaller, our outgoing session's dialer is self and the peer's
        // incoming one's dialer is the peer. Both sides then keep the session dialed from our
        // side. When both sessions have the same dialer, the new one wins.
        bool keep_new = dialer(*old) == dialer(*session) || dialer(*session) < dialer(*old);
        if (!keep_new)
            return false;
        end_session(old, "replaced by a newer connection");
    }
    current[session->peer] = session;
    std::vector<util::Sha256> heads;
    if (auto member = members->find(session->peer); member && *member)
        heads = (*member)->shared_heads;
    emit(SessionOpened{session->peer, session->id, session->outbox, std::move(heads)});
    if (fetcher)
        fetcher->forget_unavailable();
    return true;
}

// Does nothing after the first call for a session. It ends the outbox, cancels wake and closed so
// the writer and reader wake up, and closes the connection. Only when the session is still its
// peer's current one does it also drop it from current, emit SessionClosed, re-ask the fetches
// that were waiting on it, and possibly reset the dialer.
void Network::end_session(std::shared_ptr<Session> session, std::string_view reason)
{
    if (session->ended)
        return;
    session->ended = true;
    session->outbox->end();
    session->wake.cancel();
    session->closed.cancel();
    session->conn.close(reason);
    auto it = current.find(session->peer);
    if (it == current.end() || it->second != session)
        return;
    current.erase(it);
    emit(SessionClosed{session->peer, session->id});
    // What was asked of this session is asked again of the session that replaces it, if one
    // does (it registers before the posted question runs), else of the next member.
    for (auto& [id, fetch] : fetches) {
        if (fetch.asking != session->peer)
            continue;
        fetch.untried.push_back(session->peer);
        asio::post(strand, [self_ref = shared_from_this(), id = id] { self_ref->ask_next(id); });
    }
    // A session of 30 s resets the pause and wakes the dialer at once. A session of 3 s leaves the
    // doubled pause as it is.
    if (auto dialer = dialers.find(session->peer);
        dialer != dialers.end() && Clock::now() - session->opened >= stable_session) {
        dialer->second.pause = settings.first_retry;
        dialer->second.timer->cancel();
    }
}

// Acts only once per session. It pauses the peer, counts and logs the breach, stores the reason
// cut to max_reason_bytes, and drops queued pieces and control frames so the writer's next frame
// is Refused. It then wakes the writer and arms a timer that ends the session after
// refusal_linger.
void Network::refuse(const std::shared_ptr<Session>& session, std::string reason)
{
    if (session->ended || session->refusal)
        return;
    pause_after_fault(*session, reason);
    counters.peers_refused++;
    spdlog::warn("sync: {} broke the protocol ({}); it is told so and not dialed for {} s",
                 short_id(session->peer), reason,
                 std::chrono::ceil<std::chrono::seconds>(faults[session->peer].pause).count());
    if (reason.size() > max_reason_bytes)
        reason.resize(max_reason_bytes);
    session->refusal = std::move(reason);
    session->pieces.clear();
    session->control.clear();
    session->wake.cancel();
    // A peer that does not read what it is told (or a writer stuck behind its flow control) is
    // closed anyway.
    asio::co_spawn(
        strand,
        [self_ref = shared_from_this(), session]() -> asio::awaitable<void> {
            asio::steady_timer linger(self_ref->strand, refusal_linger);
            co_await linger.async_wait(await_tuple);
            self_ref->end_session(session, *session->refusal);
        },
        asio::detached);
}

// A fault in a session shorter than stable_session, when a pause was already recorded, doubles
// that pause up to last_fault_pause. Otherwise the pause restarts at first_fault_pause. With a
// first pause of 30 s, faults in short sessions give 30, 60 and then 120 s, and a fault after a
// long session gives 30 s again.
void Network::pause_after_fault(const Session& session, std::string reason)
{
    auto& fault = faults[session.peer];
    bool again = fault.pause.count() > 0 && Clock::now() - session.opened < stable_session;
    fault.pause =
        again ? std::min(fault.pause * 2, settings.last_fault_pause) : settings.first_fault_pause;
    fault.until = Clock::now() + fault.pause;
    fault.reason = std::move(reason);
}

// A fault counts only while its until is in the future; an expired entry stays in the map but
// pauses nothing.
const Network::Fault* Network::pausing(const p2p::EndpointId& peer) const
{
    auto it = faults.find(peer);
    return it != faults.end() && it->second.until > Clock::now() ? &it->second : nullptr;
}

// Iterates over a copy because end_session erases from current.
void Network::drop_all(std::string_view reason)
{
    auto sessions = current;
    for (auto& [peer, session] : sessions)
        end_session(session, reason);
}

// Creates and registers the session, closing the connection if it loses to an existing one. It
// then starts the writer and the blob acceptor and reads frames until the stream ends, a read
// fails, or the peer is refused. Pieces are collected into whole sync messages. Packed ones are
// unpacked off the strand, and each message is pushed to the UI queue, waiting for room if needed.
// BlobWant, BlobGone and Refused are handled here; any other frame is a breach.
asio::awaitable<void> Network::run_session(p2p::Connection conn, p2p::EndpointId peer,
                                           bool outgoing, std::int64_t out, std::int64_t in)
{
    auto self_ref = shared_from_this();
    // next_session gives each session its own id; SessionOpened and SessionClosed both carry it.
    auto session = std::make_shared<Session>(next_session++, peer, outgoing, conn, out, in, strand);
    // With no expiry, a wait on wake lasts until something cancels the timer.
    session->wake.expires_at(asio::steady_timer::time_point::max());
    if (!register_session(session)) {
        conn.close("a connection to this peer is already open");
        co_return;
    }
    // The waker posts to the strand and holds only a weak pointer, so a waker called after the
    // session is gone does nothing.
    session->outbox->set_waker([strand = strand, weak = std::weak_ptr<Session>(session)] {
        asio::post(strand, [weak] {
            if (auto s = weak.lock())
                s->wake.cancel();
        });
    });
    asio::co_spawn(strand, write_loop(session), asio::detached);
    asio::co_spawn(strand, accept_blobs(session), asio::detached);

    std::string reason = "session ended";
    while (!session->ended && !session->refusal) {
        auto read = co_await read_frame(session->conn, in);
        if (!read) {
            if (read.error().peer_fault)
                refuse(session, read.error().message);
            reason = read.error().message;
            break;
        }
        if (!*read)
            break;
        Frame frame = std::move(**read);
        // The wire size of a single sync frame; for pieces, the running total below takes its
        // place.
        std::size_t size = std::visit([](const auto& f) { return encode_size(f); }, frame);
        if (auto* piece = std::get_if<SyncPiece>(&frame)) {
            // Each piece's wire size is added, so a message that came in pieces is counted at what
            // it cost on the stream.
            session->incoming_bytes += frame_header_bytes + 2 + piece->bytes.size();
            auto whole = session->incoming.add(std::move(*piece));
            if (!whole) {
                refuse(session, whole.error().message);
                break;
            }
            if (!*whole)
                continue;
            frame = std::move(**whole);
            // Takes the total for this message and resets it for the next one.
            size = std::exchange(session->incoming_bytes, 0);
        } else if (session->incoming.pending()) {
            if (std::holds_alternative<SyncBytes>(frame) ||
                std::holds_alternative<SyncPacked>(frame)) {
                refuse(session, "a sync message began before the pieces of the last one ended");
                break;
            }
        }
        if (std::holds_alternative<SyncBytes>(frame) || std::holds_alternative<SyncPacked>(frame)) {
            Bytes message;
            if (auto* packed = std::get_if<SyncPacked>(&frame)) {
                // unpack runs on the io executor, off the strand, and the coroutine hops back to
                // the strand before it touches session state.
                co_await asio::post(io.get_executor(), asio::use_awaitable);
                auto unpacked = unpack(*packed);
                co_await asio::post(strand, asio::use_awaitable);
                if (!unpacked) {
                    refuse(session, unpacked.error().message);
                    break;
                }
                message = std::move(*unpacked);
            } else {
                message = std::move(std::get<SyncBytes>(frame).message);
            }
            NetEvent event = SyncArrived{peer, session->id, std::move(message)};
            // Wait for room: the UI thread drains the queue between frames.
            asio::steady_timer pause(strand);
            // Retries every 2 ms, waking the UI each time, until the queue accepts the event or
            // the session ends. Reading from the peer waits meanwhile.
            while (!session->ended && !events->try_push(event)) {
                if (wake_ui)
                    wake_ui();
                pause.expires_after(std::chrono::milliseconds(2));
                co_await pause.async_wait(await_tuple);
            }
            counters.sync_received++;
            counters.sync_bytes_received += size;
            if (wake_ui)
                wake_ui();
        } else if (auto* want = std::get_if<BlobWant>(&frame)) {
            // If there is no fetcher, or this session's request queue is full, the peer is told at
            // once that the blob is gone.
            if (!fetcher || session->wants.size() >= max_wanted_blobs) {
                send_control(*session, BlobGone{want->id});
            } else {
                session->wants.push_back(want->id);
                // Only one serving coroutine drains the wants per session; a new one starts only
                // when serving is not set.
                if (!session->serving)
                    asio::co_spawn(strand, serve_blobs(session), asio::detached);
            }
        } else if (auto* gone = std::get_if<BlobGone>(&frame)) {
            auto it = fetches.find(gone->id);
            // Only the peer currently being asked can move a fetch on; a BlobGone from anyone else
            // is ignored.
            if (it != fetches.end() && it->second.asking == peer)
                ask_next(gone->id);
        } else if (auto* refused = std::get_if<Refused>(&frame)) {
            // The peer found fault with what we sent; dialing it again at once would only repeat
            // it.
            counters.refused_by_peers++;
            // The peer is paused as if it had broken the protocol, so its refusal is not repeated
            // in a tight loop.
            pause_after_fault(*session, "the peer refused: " + refused->reason);
            spdlog::warn("sync: {} refused this instance's messages: {}", short_id(peer),
                         refused->reason);
            reason = "refused by the peer";
            break;
        } else {
            refuse(session, "unexpected frame");
            break;
        }
    }
    // A refused peer's session ends once it has been told why; the connection stays open until
    // then.
    while (session->refusal && !session->ended)
        co_await session->closed.async_wait(await_tuple);
    // A refused session was already ended with the refusal as its reason, so nothing more is
    // logged or ended here.
    if (session->refusal)
        co_return;
    if (!session->ended)
        spdlog::info("sync: session with {} ended: {}", short_id(peer), reason);
    end_session(session, reason);
}

// Writes frames in this order of priority. A pending refusal comes first: it is sent, the stream
// is finished and the session is ended. Then control frames, then queued pieces of a large
// message, then the next outbox message, and then an outbox close request, which becomes a
// refusal. With nothing to do, it sleeps until wake is cancelled. Any failed write ends the
// session.
asio::awaitable<void> Network::write_loop(std::shared_ptr<Session> session)
{
    auto self_ref = shared_from_this();
    while (!session->ended) {
        util::Result<void> wrote;
        if (session->refusal) {
            auto refused = encode_frame(Refused{*session->refusal});
            if (co_await session->conn.write(session->out, std::move(refused)))
                (void)co_await session->conn.finish(session->out);
            end_session(session, *session->refusal);
            co_return;
        } else if (!session->control.empty()) {
            auto frame = std::move(session->control.front());
            session->control.pop_front();
            wrote = co_await session->conn.write(session->out, std::move(frame));
        } else if (!session->pieces.empty()) {
            auto frame = std::move(session->pieces.front());
            session->pieces.pop_front();
            wrote = co_await session->conn.write(session->out, std::move(frame));
        } else if (bool was_full = false; auto message = session->outbox->pop(was_full)) {
            std::vector<Bytes> frames;
            // Messages of pack_threshold bytes or more may be compressed and split, so they are
            // encoded off the strand; smaller ones go as one SyncBytes frame.
            if (message->size() >= pack_threshold) {
                // Compressing a few megabytes on the strand would stall every connection.
                co_await asio::post(io.get_executor(), asio::use_awaitable);
                frames = encode_sync_frames(std::move(*message));
                co_await asio::post(strand, asio::use_awaitable);
                // The session may have ended or been refused while encoding ran. A refusal drops
                // the encoded message and loops back to send Refused.
                if (session->ended)
                    co_return;
                if (session->refusal)
                    continue; // the peer is told why instead
            } else {
                frames.push_back(encode_frame(SyncBytes{std::move(*message)}));
            }
            counters.sync_sent++;
            for (const auto& frame : frames)
                counters.sync_bytes_sent += frame.size();
            // Control frames may go between the pieces of a large message.
            auto first = std::move(frames.front());
            session->pieces.insert(session->pieces.end(),
                                   std::make_move_iterator(frames.begin() + 1),
                                   std::make_move_iterator(frames.end()));
            wrote = co_await session->conn.write(session->out, std::move(first));
            if (was_full && wake_ui)
                wake_ui(); // the UI thread may be holding a message back for room
        } else if (session->outbox->close_requested()) {
            refuse(session, session->outbox->close_reason());
            continue;
        } else {
            // Sleeps until the outbox waker, send_control, refuse or end_session cancels the
            // timer.
            session->wake.expires_at(asio::steady_timer::time_point::max());
            co_await session->wake.async_wait(await_tuple);
            continue;
        }
        if (!wrote) {
            end_session(session, wrote.error().message);
            co_return;
        }
    }
}

// Puts the encoded frame on the control queue, which the writer sends before pieces and messages,
// and wakes the writer. Does nothing once the session has ended.
void Network::send_control(Session& session, const Frame& frame)
{
    if (session.ended)
        return;
    session.control.push_back(encode_frame(frame));
    session.wake.cancel();
}

} // namespace ruvo_ui::sync
