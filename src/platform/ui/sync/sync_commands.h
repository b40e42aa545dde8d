#pragma once
// The command-line side of membership: making an invitation, joining with one, listing the
// members. Each prints what happened (errors to standard error) and returns the exit status.

#include "platform/blobstore/blob_store.h"
#include "platform/ui/persist/document_store.h"
#include "platform/ui/sync/instance.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string_view>

namespace ruvo_ui::sync {

using OpenStore = std::function<util::Result<persist::Handle>(const std::filesystem::path& dir,
                                                              std::string_view name)>;

// Prints an invitation to this instance's document; single-use unless `reusable`.
int run_invite(const InstancePaths& paths, bool reusable, std::FILE* out);

// Asks the inviter to admit this instance, then fetches the shared document into the local
// store. A local document that grew apart from the shared one (its own workspace, made before
// joining) cannot be merged into it without hiding one side's data: it is saved to a file
// beside the store and replaced. Needs the instance's window to be closed.
int run_join(const InstancePaths& paths, std::string_view invitation, const OpenStore& open_store,
             std::shared_ptr<blobstore::BlobStore> blobs, std::FILE* out);

// Lists the members, one per line: id, when they joined, when last seen, addresses.
int run_members(const InstancePaths& paths, std::FILE* out);

// Whether `ours` can take `theirs`' changes without either side's data being hidden: every
// container both have at the top of the document must be the same object.
bool documents_can_merge(const crdt::Document& ours, const crdt::Document& theirs);

} // namespace ruvo_ui::sync
