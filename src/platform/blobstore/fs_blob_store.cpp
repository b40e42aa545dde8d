/*
 * Stores blobs as files under a root directory, in one subfolder per first two hex digits of the
 * id. Writes go through store, which checks and reserves room in a lazily scanned usage tally
 * under the mutex and marks the id as being written. It then writes the file outside the lock and
 * settles the tally. get rehashes what it reads, and state reports Loading while an id is in
 * m_writing. Eviction removes unreferenced blobs and stray temporary files, skips ids under way,
 * and drops the tally so the next write rescans the disk.
 */
#include "platform/blobstore/fs_blob_store.h"

#include "platform/identity/xdg.h"
#include "platform/util/file.h"
#include "platform/util/sha256.h"

#include <system_error>
#include <unistd.h>

namespace blobstore {

namespace fs = std::filesystem;

bool is_blob_id(std::string_view id)
{
    if (id.size() != 64)
        return false;
    for (char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

FsBlobStore::FsBlobStore(fs::path root, std::uint64_t max_blob_bytes, std::uint64_t max_total_bytes,
                         std::uint64_t max_blobs, std::uint64_t sniff_window)
    : FsBlobStore(std::move(root), Limits{max_blob_bytes, max_total_bytes, max_blobs, sniff_window})
{
}

FsBlobStore::FsBlobStore(fs::path root, Limits limits) : m_root(std::move(root)), m_limits(limits)
{
}

fs::path FsBlobStore::default_root()
{
    // Without a data home, a per-user folder in the temporary directory is used, suffixed with the
    // numeric user id.
    if (auto data_home = identity::xdg::dirs().effective_data_home())
        return *data_home / "ruvo" / "blobs";
    return fs::temp_directory_path() / ("ruvo-blobs-" + std::to_string(::getuid()));
}

fs::path FsBlobStore::path_of(std::string_view id) const
{
    // For an id beginning "3f" the file is root/3f/<id>; callers validate the id first, so it
    // always has two leading characters.
    return m_root / std::string(id.substr(0, 2)) / std::string(id);
}

util::Result<Bytes> FsBlobStore::get(std::string_view id)
{
    if (!is_blob_id(id))
        return util::fail("not a content identifier: \"{}\"", id);
    auto bytes = util::read_file(path_of(id), m_limits.max_blob_bytes);
    if (!bytes)
        return util::fail("blob {} is unavailable: {}", id, bytes.error().message);
    // The bytes are hashed again on every read, so a file altered on disk is reported corrupt
    // rather than returned.
    if (util::sha256_hex(*bytes) != id)
        return util::fail("blob {} is corrupt: its bytes no longer match its identifier", id);
    return bytes;
}

util::Result<BlobId> FsBlobStore::put(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() > m_limits.max_blob_bytes)
        return util::fail("blob of {} bytes is larger than the {}-byte limit", bytes.size(),
                          m_limits.max_blob_bytes);
    // The id is derived from the bytes here, so put needs no identifier check of its own.
    return store(bytes, util::sha256_hex(bytes));
}

util::Result<BlobId> FsBlobStore::put_checked(std::span<const std::uint8_t> bytes,
                                              std::string_view expected_id)
{
    if (!is_blob_id(expected_id))
        return util::fail("not a content identifier: \"{}\"", expected_id);
    if (bytes.size() > m_limits.max_blob_bytes)
        return util::fail("blob of {} bytes is larger than the {}-byte limit", bytes.size(),
                          m_limits.max_blob_bytes);
    auto id = util::sha256_hex(bytes);
    if (id != expected_id)
        return util::fail("content does not match its identifier {}", expected_id);
    return store(bytes, std::move(id));
}

util::Result<BlobId> FsBlobStore::store(std::span<const std::uint8_t> bytes, BlobId id)
{
    auto path = path_of(id);
    bool account = true;
    {
        std::lock_guard lock(m_mutex);
        std::error_code ec;
        // A file of the same size at the id's path is taken as the blob already stored: no
        // rewrite, no recount and no change notice.
        if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) == bytes.size())
            return id;
        // The tally is built from disk on first use and again after each eviction resets it.
        if (!m_usage) {
            auto usage = scan_usage();
            if (!usage)
                return std::unexpected(usage.error());
            m_usage = *usage;
        }
        // When this holds, this call neither reserves room nor later clears the id from m_writing;
        // the first writer does both.
        if (m_writing.contains(id)) {
            // Another thread is writing the same bytes; write our copy too, but let it count them.
            account = false;
        } else {
            // With max_blobs 3 and three stored, 3 + 1 > 3 refuses; the byte check likewise
            // refuses when this blob would take the total past max_total_bytes.
            if (m_usage->blobs + 1 > m_limits.max_blobs)
                return util::fail("content store is full: it holds its limit of {} blobs",
                                  m_limits.max_blobs);
            if (m_usage->bytes + bytes.size() > m_limits.max_total_bytes)
                return util::fail(
                    "content store is full: {} more bytes would exceed its {}-byte limit",
                    bytes.size(), m_limits.max_total_bytes);
            // Checked and reserved under one lock, so two concurrent puts of different blobs
            // cannot both claim the last free room.
            m_usage->blobs += 1;
            m_usage->bytes += bytes.size();
            m_writing.insert(id);
        }
    }
    if (account)
        note_change(); // now Loading

    // Attachments are the user's own: their folders are closed to others, like the files.
    auto folder = util::create_private_directories(path.parent_path());
    // The write runs without the lock, so state and other puts are not held up meanwhile; state
    // reports Loading for this id until it ends.
    auto written = folder ? util::write_file_atomic(path, bytes) : std::unexpected(folder.error());

    {
        std::lock_guard lock(m_mutex);
        // Only the reserving writer clears the id and, on failure, gives back the reserved count
        // and bytes.
        if (account) {
            m_writing.erase(id);
            if (!written) {
                m_usage->blobs -= 1;
                m_usage->bytes -= bytes.size();
            }
        }
    }
    // Sent by every writer, whether its write succeeded or not.
    note_change(); // readable now, or Unavailable again
    if (!written)
        return util::fail("cannot store blob {}: {}", id, written.error().message);
    return id;
}

util::Result<FsBlobStore::Usage> FsBlobStore::scan_usage() const
{
    Usage usage;
    std::error_code ec;
    if (!fs::exists(m_root, ec))
        return usage;
    // Only folders directly under the root are looked into; any error ends both loops and is
    // reported after them.
    for (fs::directory_iterator shard(m_root, ec), end; !ec && shard != end; shard.increment(ec)) {
        if (!shard->is_directory(ec))
            continue;
        for (fs::directory_iterator entry(shard->path(), ec); !ec && entry != end;
             entry.increment(ec)) {
            // Temporary files and other names that are not blob ids are not counted.
            if (!is_blob_id(entry->path().filename().string()) || !entry->is_regular_file(ec))
                continue;
            usage.blobs += 1;
            usage.bytes += entry->file_size(ec);
        }
    }
    if (ec)
        return util::fail("cannot read the content store at {}: {}", m_root.string(), ec.message());
    return usage;
}

util::Result<EvictionReport>
FsBlobStore::evict_unreferenced(const std::unordered_set<std::string>& referenced)
{
    auto report = remove_unreferenced(referenced);
    // A pass that removed no blob does not move the generation, even if it removed temporary
    // files.
    if (report && report->removed > 0)
        note_change();
    return report;
}

util::Result<EvictionReport>
FsBlobStore::remove_unreferenced(const std::unordered_set<std::string>& referenced)
{
    std::lock_guard lock(m_mutex);
    EvictionReport report;
    std::error_code ec;
    if (!fs::exists(m_root, ec))
        return report;
    for (fs::directory_iterator shard(m_root, ec), end; !ec && shard != end; shard.increment(ec)) {
        if (!shard->is_directory(ec))
            continue;
        for (fs::directory_iterator entry(shard->path(), ec); !ec && entry != end;
             entry.increment(ec)) {
            auto name = entry->path().filename().string();
            // Names containing ".tmp-" are taken as leftovers of a write and are removed whatever
            // the reference set says.
            bool leftover_temp = name.find(".tmp-") != std::string::npos;
            if (!leftover_temp &&
                (!is_blob_id(name) || referenced.contains(name) || m_writing.contains(name)))
                continue;
            // Except when the id before ".tmp-" is still being written, since the file may belong
            // to that write.
            if (leftover_temp && m_writing.contains(name.substr(0, name.find(".tmp-"))))
                continue;
            auto size = entry->file_size(ec);
            // Removed temporary files are left out of the report's counts.
            if (fs::remove(entry->path(), ec) && !leftover_temp) {
                report.removed += 1;
                report.freed_bytes += size;
            }
        }
    }
    if (ec)
        return util::fail("cannot clean the content store at {}: {}", m_root.string(),
                          ec.message());
    // Reset even when nothing was removed.
    m_usage.reset(); // rescanned on the next put
    return report;
}

bool FsBlobStore::has(std::string_view id)
{
    if (!is_blob_id(id))
        return false;
    std::error_code ec;
    return fs::is_regular_file(path_of(id), ec);
}

BlobState FsBlobStore::state(std::string_view id)
{
    if (!is_blob_id(id))
        return BlobState::Unavailable;
    {
        std::lock_guard lock(m_mutex);
        // Checked before the file, since an id is in m_writing while its file may not exist yet.
        if (m_writing.contains(std::string(id)))
            return BlobState::Loading;
    }
    // has validates the id again and checks the file without taking the lock.
    return has(id) ? BlobState::Decoding : BlobState::Unavailable;
}

} // namespace blobstore
