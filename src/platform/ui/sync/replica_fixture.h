#pragma once
// A replica for tests: a document, its member store and content store in a temporary folder,
// and a replicator on loopback with quick retries. Tests pump every replica in turn, as each
// one's UI thread would between frames.

#include "platform/blobstore/fs_blob_store.h"
#include "platform/crdt/document.h"
#include "platform/ui/sync/replicator.h"
#include "platform/ui/sync/sync_key.h"
#include "platform/util/random.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace ruvo_ui::sync::testing {

struct Replica {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("replica-" + util::uuid_v4_hex());
    crdt::Document doc;
    std::shared_ptr<blobstore::FsBlobStore> blobs;
    std::unique_ptr<Replicator> sync;
    asio::ip::udp::endpoint bind{asio::ip::make_address_v4("127.0.0.1"), 0};

    // Loopback only, unless another address to listen on is given (every interface: 0.0.0.0).
    explicit Replica(std::optional<asio::ip::udp::endpoint> listen = std::nullopt)
    {
        if (listen)
            bind = *listen;
        std::filesystem::create_directories(dir);
        blobs =
            std::make_shared<blobstore::FsBlobStore>(dir / "blobs", 1u << 20, 8u << 20, 64, 16'384);
        start();
    }
    ~Replica()
    {
        sync.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::filesystem::path members_path() const { return dir / "members.sqlite"; }

    // Starts (or restarts) the replicator with the replica's stored key and members.
    void start()
    {
        sync.reset();
        auto key = load_or_create_key(dir / "sync-key");
        auto members = MemberStore::open(members_path());
        if (!key || !members)
            throw std::runtime_error("replica setup failed");
        ReplicatorOptions options;
        options.members = std::move(*members);
        options.bind = bind;
        options.blobs = blobs;
        options.first_retry = std::chrono::milliseconds(20);
        options.last_retry = std::chrono::milliseconds(200);
        auto started = Replicator::start(std::move(*key), std::move(options));
        if (!started)
            throw std::runtime_error(started.error().message);
        sync = std::move(*started);
    }

    // An invitation made the way the command line makes it: through a second connection to the
    // member store, while the replicator runs.
    Invitation invite(bool reusable = false) const
    {
        auto members = MemberStore::open(members_path());
        auto token = (*members)->create_invitation(reusable);
        return Invitation{sync->addr(), *token};
    }

    void pump() { sync->pump(doc); }
};

// Pumps every replica until `done` holds or `limit` passes; whether it held.
inline bool pump_until(const std::vector<Replica*>& replicas, const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        for (auto* r : replicas)
            r->pump();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Joins `joiner` to `inviter` and waits for the answer.
inline util::Result<p2p::EndpointId> join(Replica& joiner, Replica& inviter,
                                          const Invitation& invitation)
{
    joiner.sync->join(invitation);
    std::optional<util::Result<p2p::EndpointId>> result;
    pump_until({&joiner, &inviter}, [&] {
        if (!result)
            result = joiner.sync->join_result();
        return result.has_value();
    });
    if (!result)
        return util::fail("no answer to the join");
    return *result;
}

inline bool converged(const std::vector<Replica*>& replicas)
{
    for (auto* r : replicas) {
        if (r->doc.get_heads() != replicas.front()->doc.get_heads())
            return false;
        if (r->doc.queued_changes() != 0)
            return false;
    }
    return true;
}

} // namespace ruvo_ui::sync::testing
