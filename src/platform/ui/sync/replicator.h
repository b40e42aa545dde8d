#pragma once
// Shares the document with the instance's members, peer to peer.
//
// The replicator owns a QUIC endpoint (ALPN "ruvo-doc-sync/0") on two worker threads. It keeps
// one long-lived connection to every member it can reach: it dials each member it is not
// connected to, again and again with growing pauses, and accepts connections from members (and
// from holders of an open invitation, who become members). A connection from anyone else is
// refused before a byte of the document is sent.
//
// The document never leaves the UI thread. Each connected member has a sync state there;
// `pump`, called between frames, applies the sync messages that arrived (handed over through a
// bounded queue), then makes the next message for every member whose view of the document may
// be out of date. A local commit is therefore on its way to every member at the next pump. The
// sync state outlives a connection: a reconnect starts a new session from the heads both sides
// last shared, and those heads are kept in the member store for the next start.
//
// Blobs that messages name follow on request through the blob fetcher, which the content store
// asks when it lacks one.
//
// Threads: construction, `pump` and the queries belong to one thread (the UI thread); `wake` is
// called from the network threads whenever `pump` has something to do.

#include "platform/blobstore/blob_store.h"
#include "platform/crdt/document.h"
#include "platform/p2p/endpoint.h"
#include "platform/ui/sync/invitation.h"
#include "platform/ui/sync/member_store.h"
#include "platform/util/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvo_ui::sync {

inline constexpr std::string_view sync_alpn = "ruvo-doc-sync/0";

class BlobFetcher;
struct Network;
struct Link;

struct ReplicatorOptions {
    std::unique_ptr<MemberStore> members;
    // Port 0 picks one; the caller usually passes the port the member store remembers.
    asio::ip::udp::endpoint bind{asio::ip::address_v4::any(), 0};
    // The content store blobs are served from and fetched into; none turns blob exchange off.
    std::shared_ptr<blobstore::BlobStore> blobs;
    // Called on a network thread when `pump` has work.
    std::function<void()> wake;
    p2p::QuicSettings quic = default_quic();
    // Pauses between dials of an unreachable member: doubling from the first to the last.
    std::chrono::milliseconds first_retry{250};
    std::chrono::milliseconds last_retry{30'000};
    // After a session that ended because one side broke a rule (a frame or change over the
    // limits, a message that does not apply), the two leave each other alone this long.
    std::chrono::milliseconds fault_pause{60'000};
    // Whether to dial the stored members at start.
    bool dial_members = true;

    // A dead peer is noticed within a few seconds; the handshake gives up sooner than a media
    // call's, since dials repeat.
    static p2p::QuicSettings default_quic()
    {
        p2p::QuicSettings quic;
        quic.idle_timeout = std::chrono::seconds(10);
        quic.handshake_timeout = std::chrono::seconds(5);
        return quic;
    }
};

struct ReplicatorStats {
    std::uint64_t sync_messages_sent = 0;
    std::uint64_t sync_messages_received = 0;
    std::uint64_t sync_bytes_sent = 0; // frames carrying sync messages, headers included
    std::uint64_t sync_bytes_received = 0;
    std::uint64_t udp_bytes_sent = 0; // everything the endpoint put on the wire
    std::uint64_t udp_bytes_received = 0;
    std::uint64_t blobs_served = 0;
    std::uint64_t blobs_fetched = 0;
    // Sessions that ended because the peer broke a rule (it was told why), and because the peer
    // said we did.
    std::uint64_t peers_refused = 0;
    std::uint64_t refused_by_peers = 0;
    // Changes the members asked for that stay here: each larger than a change may be to
    // replicate (crdt::max_change_bytes), or made on top of one that is.
    std::uint64_t changes_held_back = 0;
};

struct PeerStatus {
    p2p::EndpointId id;
    bool connected = false;
    bool in_sync = false; // connected, and its last message named exactly our heads
};

class Replicator {
  public:
    static util::Result<std::unique_ptr<Replicator>> start(p2p::SecretKey key,
                                                           ReplicatorOptions options);
    // Remembers the heads shared with each member, says goodbye to the peers and stops the
    // network threads.
    ~Replicator();
    Replicator(const Replicator&) = delete;
    Replicator& operator=(const Replicator&) = delete;

    // UI thread, between frames.
    void pump(crdt::Document& doc);

    p2p::EndpointId id() const;
    p2p::EndpointAddr addr() const;
    std::vector<PeerStatus> peers(const crdt::Document& doc) const;
    bool in_sync_with(const p2p::EndpointId& peer, const crdt::Document& doc) const;

    // How many of the document's changes wait for a change it lacks that no member could supply,
    // as of the last pump: the count of `doc.queued_changes()` once the members had their say,
    // else 0. They had it when at least one member is connected and every connected member has
    // told us heads we hold (so it has nothing we lack, and asking it again would not help), or
    // when the instance has no members at all. While a member that may still supply them is
    // connecting or syncing, and while members exist but none is connected, it reads 0. The
    // count falls back to 0 when a member supplies them later. Meant for a one-time notice:
    // the changes are kept, and apply as soon as what they wait for arrives.
    std::size_t stranded_changes() const;

    // Asks the inviter to admit this instance. The answer arrives through `pump`, then
    // `join_result` has it; on success the inviter is a member and its session runs.
    void join(const Invitation& invitation);
    std::optional<util::Result<p2p::EndpointId>> join_result();

    // Offline drops every connection and stops dialing; online dials the members again at once.
    void set_online(bool online);
    // Dials members added to the store by someone else (another process, a test).
    void refresh_members();

    ReplicatorStats stats() const;
    // The content store's remote source; nothing when blob exchange is off.
    std::shared_ptr<BlobFetcher> blob_fetcher() const;

  private:
    Replicator();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace ruvo_ui::sync
