#pragma once
// The content store: immutable byte strings ("blobs") addressed by the SHA-256 of their bytes,
// written as 64 lower-case hexadecimal digits. Implementations are safe to call from any thread.

#include "platform/util/result.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace blobstore {

using Bytes = std::vector<std::uint8_t>;
using BlobId = std::string;

// What a reader of a blob can expect right now.
enum class BlobState {
    Decoding,    // the bytes are stored here and can be read and decoded
    Loading,     // the bytes are being written into the store
    Unavailable, // the store does not have the bytes
};

struct EvictionReport {
    std::uint64_t removed = 0;
    std::uint64_t freed_bytes = 0;
};

class BlobStore {
  public:
    virtual ~BlobStore() = default;

    // The stored bytes, verified against their identifier; an error when the blob is missing,
    // unreadable or no longer hashes to its name.
    virtual util::Result<Bytes> get(std::string_view id) = 0;

    // Stores the bytes and returns their identifier. Storing bytes that are already there is
    // cheap and returns the same identifier.
    virtual util::Result<BlobId> put(std::span<const std::uint8_t> bytes) = 0;

    // As put, but refuses bytes that do not hash to `expected_id` (content received from a peer).
    virtual util::Result<BlobId> put_checked(std::span<const std::uint8_t> bytes,
                                             std::string_view expected_id) = 0;

    // Removes every blob whose identifier is not in `referenced`.
    virtual util::Result<EvictionReport>
    evict_unreferenced(const std::unordered_set<std::string>& referenced) = 0;

    virtual bool has(std::string_view id) = 0;

    virtual BlobState state(std::string_view id) = 0;

    // How many leading bytes of a blob are enough to find an image's pixel size.
    virtual std::uint64_t sniff_window() const { return 16'384; }

    // Counts the changes of any blob's state (a write begun or ended, blobs removed, content
    // arriving from elsewhere). A reader that found a blob missing need look again only once
    // the count has moved.
    std::uint64_t generation() const { return m_generation.load(std::memory_order_acquire); }

    // Called after every change that generation() counts, on the thread that made it, with no
    // lock of the store held; so an interface waiting for content can be woken instead of
    // polling. Replaces the previous listener.
    void set_change_listener(std::function<void()> listener);

  protected:
    // Implementations call this after each change of a blob's state.
    void note_change();

  private:
    std::atomic<std::uint64_t> m_generation = 0;
    std::mutex m_listener_mutex;
    std::function<void()> m_listener;
};

// True for exactly 64 lower-case hexadecimal digits.
bool is_blob_id(std::string_view id);

} // namespace blobstore
