#pragma once
// How an instance lays out its sync state in the framework's data folder, and starts its
// replicator from it: the key in "sync-key", the members beside the document in
// "document.sqlite", and a UDP port chosen once and kept, so that invitations and the members'
// records stay valid across restarts.

#include "platform/ui/sync/replicator.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace ruvo_ui::sync {

struct InstancePaths {
    std::filesystem::path folder;
    std::filesystem::path database() const { return folder / "document.sqlite"; }
    std::filesystem::path key() const { return folder / "sync-key"; }
};

// The port this instance listens on: the one the store remembers, else a free one, remembered
// from now on.
util::Result<std::uint16_t> instance_port(MemberStore& members);

// The address members reach this instance at: every local IPv4 address with the instance port.
util::Result<p2p::EndpointAddr> instance_addr(const InstancePaths& paths);

// Starts the replicator of the instance. When its port is taken (another program got it
// meanwhile) it listens on a new one and remembers that instead; members learn it when this
// instance next dials them.
util::Result<std::unique_ptr<Replicator>>
start_instance(const InstancePaths& paths, std::shared_ptr<blobstore::BlobStore> blobs,
               std::function<void()> wake, bool dial_members = true);

} // namespace ruvo_ui::sync
