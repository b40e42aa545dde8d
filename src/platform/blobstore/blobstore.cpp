/*
 * Keeps the process-wide store and remote source behind one mutex and forwards the free functions
 * to them. Each call copies the shared pointer under the lock and calls through the copy after
 * releasing it. A store replaced meanwhile thus stays alive until the call returns, and no store
 * call runs under installed_mutex. Also implements the change count and listener of BlobStore.
 */
#include "platform/blobstore/blobstore.h"

#include <mutex>

namespace blobstore {

namespace {

std::mutex installed_mutex;
std::shared_ptr<BlobStore> installed;
std::shared_ptr<RemoteSource> remote;

constexpr const char* no_store = "no content store is installed";

} // namespace

void BlobStore::set_change_listener(std::function<void()> listener)
{
    std::lock_guard lock(m_listener_mutex);
    m_listener = std::move(listener);
}

void BlobStore::note_change()
{
    // Counted before the listener runs, so a woken reader that calls generation() already sees the
    // new count.
    m_generation.fetch_add(1, std::memory_order_acq_rel);
    std::function<void()> listener;
    {
        std::lock_guard lock(m_listener_mutex);
        // Copied under the lock and called after it is released, so a listener that calls
        // set_change_listener does not deadlock on this mutex.
        listener = m_listener;
    }
    if (listener)
        listener();
}

void set_store(std::shared_ptr<BlobStore> store)
{
    std::lock_guard lock(installed_mutex);
    installed = std::move(store);
}

std::shared_ptr<BlobStore> installed_store()
{
    std::lock_guard lock(installed_mutex);
    return installed;
}

util::Result<Bytes> get(std::string_view id)
{
    auto store = installed_store();
    return store ? store->get(id) : util::fail(no_store);
}

util::Result<BlobId> put(std::span<const std::uint8_t> bytes)
{
    auto store = installed_store();
    return store ? store->put(bytes) : util::fail(no_store);
}

util::Result<BlobId> put_checked(std::span<const std::uint8_t> bytes, std::string_view expected_id)
{
    auto store = installed_store();
    return store ? store->put_checked(bytes, expected_id) : util::fail(no_store);
}

bool has(std::string_view id)
{
    auto store = installed_store();
    return store && store->has(id);
}

BlobState state(std::string_view id)
{
    auto store = installed_store();
    auto local = store ? store->state(id) : BlobState::Unavailable;
    // The remote source is asked only when the local answer is Unavailable and the id is well
    // formed; a malformed id stays Unavailable.
    if (local != BlobState::Unavailable || !is_blob_id(id))
        return local;
    std::shared_ptr<RemoteSource> source;
    {
        std::lock_guard lock(installed_mutex);
        source = remote;
    }
    return source ? source->state(id) : local;
}

void set_remote_source(std::shared_ptr<RemoteSource> source)
{
    std::lock_guard lock(installed_mutex);
    remote = std::move(source);
}

std::uint64_t generation()
{
    auto store = installed_store();
    std::shared_ptr<RemoteSource> source;
    {
        std::lock_guard lock(installed_mutex);
        source = remote;
    }
    // A missing store or source counts 0; a store count of 5 and a remote count of 3 give 8, and a
    // change in just one of them changes the sum.
    return (store ? store->generation() : 0) + (source ? source->generation() : 0);
}

ImageSize sniff(std::span<const std::uint8_t> bytes)
{
    auto store = installed_store();
    // Without a store, sniff_image is called with its own default window.
    return store ? sniff_image(bytes, store->sniff_window()) : sniff_image(bytes);
}

} // namespace blobstore
