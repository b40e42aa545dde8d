/*
 * Tracks fetches of blobs the local store lacks. state() reports Decoding when the store already
 * has the blob; otherwise it records an entry as Loading and calls the start callback outside the
 * mutex. The network side later erases the entry on success or marks it Unavailable, and each
 * Unavailable result bumps the generation so readers ask again.
 */
#include "platform/ui/sync/blob_fetcher.h"

#include "platform/util/hex.h"

#include <algorithm>

namespace ruvo_ui::sync {

std::optional<BlobHash> blob_hash_of(std::string_view id)
{
    if (!blobstore::is_blob_id(id))
        return std::nullopt;
    auto bytes = util::from_hex(id);
    // Ids that decode from hex but not to exactly 32 bytes are rejected.
    if (!bytes || bytes->size() != 32)
        return std::nullopt;
    BlobHash out;
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return out;
}

std::string blob_id_of(const BlobHash& hash)
{
    return util::to_hex(hash);
}

BlobFetcher::BlobFetcher(std::shared_ptr<blobstore::BlobStore> store,
                         std::function<void(const BlobHash&)> start)
    : m_store(std::move(store)), m_start(std::move(start))
{
}

blobstore::BlobState BlobFetcher::state(std::string_view id)
{
    auto hash = blob_hash_of(id);
    if (!hash)
        return blobstore::BlobState::Unavailable;
    if (m_store->has(id))
        return blobstore::BlobState::Decoding;
    {
        std::lock_guard lock(m_mutex);
        auto [it, fresh] = m_entries.try_emplace(std::string(id));
        auto& entry = it->second;
        if (!fresh) {
            // A known entry just returns its state, except an Unavailable one at least retry_after
            // (60 s) old, which starts a new fetch.
            bool retry = entry.state == blobstore::BlobState::Unavailable &&
                         Clock::now() - entry.since >= retry_after;
            if (!retry)
                return entry.state;
        }
        entry.state = blobstore::BlobState::Loading;
        entry.since = Clock::now();
    }
    // Called after the lock is released, so the callback may call finish_* on this object without
    // deadlocking on the non-recursive mutex.
    m_start(*hash);
    return blobstore::BlobState::Loading;
}

void BlobFetcher::finish_stored(const BlobHash& id)
{
    std::lock_guard lock(m_mutex);
    m_entries.erase(blob_id_of(id));
}

void BlobFetcher::finish_unavailable(const BlobHash& id)
{
    {
        std::lock_guard lock(m_mutex);
        auto& entry = m_entries[blob_id_of(id)];
        entry.state = blobstore::BlobState::Unavailable;
        entry.since = Clock::now();
    }
    m_generation.fetch_add(1, std::memory_order_acq_rel);
}

void BlobFetcher::forget_unavailable()
{
    std::size_t forgotten;
    {
        std::lock_guard lock(m_mutex);
        forgotten = std::erase_if(m_entries, [](const auto& item) {
            return item.second.state == blobstore::BlobState::Unavailable;
        });
    }
    // Readers that saw Unavailable look again, which starts a new fetch.
    if (forgotten > 0)
        m_generation.fetch_add(1, std::memory_order_acq_rel);
}

} // namespace ruvo_ui::sync
