#pragma once
// The process-wide content store. set_store installs it once at start-up; every other part of
// the program reaches it through these free functions, from any thread. Before a store is
// installed, every call reports an error (or Unavailable / false).

#include "platform/blobstore/blob_store.h"
#include "platform/blobstore/sniff.h"

#include <memory>

namespace blobstore {

void set_store(std::shared_ptr<BlobStore> store);
std::shared_ptr<BlobStore> installed_store();

util::Result<Bytes> get(std::string_view id);
util::Result<BlobId> put(std::span<const std::uint8_t> bytes);
util::Result<BlobId> put_checked(std::span<const std::uint8_t> bytes, std::string_view expected_id);
bool has(std::string_view id);
// Decoding when the bytes are here; otherwise what the remote source says (Loading while it
// fetches them, Unavailable when nobody has them), or Unavailable without one.
BlobState state(std::string_view id);
// A count that moves whenever what state() answers may have changed: the installed store's
// change count (see BlobStore::generation) plus the remote source's.
std::uint64_t generation();

// Where blobs the local store lacks come from: the other replicas of the document. Asking it for
// a blob's state starts fetching the blob when nothing is under way. Implementations are safe to
// call from any thread and never block.
class RemoteSource {
public:
    virtual ~RemoteSource() = default;
    virtual BlobState state(std::string_view id) = 0;
    // Moves whenever a state it answers changes without the local store changing (a fetch that
    // found nobody with the blob, a member that connected since).
    virtual std::uint64_t generation() const { return 0; }
};

void set_remote_source(std::shared_ptr<RemoteSource> source);

// The pixel size of encoded image bytes (0 x 0 when they are not a recognised image), looking at
// as many leading bytes as the installed store's sniff window allows.
ImageSize sniff(std::span<const std::uint8_t> bytes);

} // namespace blobstore
