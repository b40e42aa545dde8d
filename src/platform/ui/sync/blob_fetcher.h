#pragma once
// The content store's remote source while replication runs: a blob that a message names but
// the local store lacks is asked of the connected members one after another, verified against
// its name when it arrives, and stored. Meanwhile its state reads Loading; once every member
// said it does not have it (or none is connected) it reads Unavailable, until a member connects
// or a minute has passed, when the next question starts over.
//
// Threads: `state` from any thread (it never blocks: a start is handed to the network side);
// the rest from the network side.

#include "platform/blobstore/blobstore.h"
#include "platform/ui/sync/sync_frames.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace ruvo_ui::sync {

class BlobFetcher final : public blobstore::RemoteSource {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds retry_after{60};

    // `start` is called (on the caller's thread, outside the lock) when a fetch should begin.
    BlobFetcher(std::shared_ptr<blobstore::BlobStore> store,
                std::function<void(const BlobHash&)> start);

    blobstore::BlobState state(std::string_view id) override;
    std::uint64_t generation() const override
    {
        return m_generation.load(std::memory_order_acquire);
    }

    // Network side: how a fetch ended.
    void finish_stored(const BlobHash& id);
    void finish_unavailable(const BlobHash& id);
    // A member connected: what nobody had may be there now.
    void forget_unavailable();

    blobstore::BlobStore& store() { return *m_store; }

  private:
    struct Entry {
        blobstore::BlobState state = blobstore::BlobState::Loading;
        Clock::time_point since;
    };
    std::shared_ptr<blobstore::BlobStore> m_store;
    std::function<void(const BlobHash&)> m_start;
    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
    std::atomic<std::uint64_t> m_generation = 0;
};

// 64 lower-case hexadecimal digits to the 32 bytes, or nothing.
std::optional<BlobHash> blob_hash_of(std::string_view id);
std::string blob_id_of(const BlobHash& hash);

} // namespace ruvo_ui::sync
