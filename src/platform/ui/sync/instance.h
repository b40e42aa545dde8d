#pragma once
// How an instance lays out its sync state in the framework's data folder, and starts its
// replicator from it: the key in "sync-key", the members, invitations and a UDP port chosen once
// and kept in "members.sqlite" beside it (both readable only by the user), so that invitations
// and the members' records stay valid across restarts, and across a document store that was
// found damaged and started afresh. The document lives in "document.sqlite", which is where
// earlier versions kept the members too: a new member store takes them from there once.

#include "platform/ui/sync/replicator.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace ruvo_ui::sync {

struct InstancePaths {
    std::filesystem::path folder;
    std::filesystem::path members() const { return folder / "members.sqlite"; }
    std::filesystem::path key() const { return folder / "sync-key"; }
    // The document's database, where earlier versions kept the members.
    std::filesystem::path database() const { return folder / "document.sqlite"; }
};

// The instance's member store, through a connection of its own; made from the members the
// document's database held when there is none yet.
util::Result<std::unique_ptr<MemberStore>> open_members(const InstancePaths& paths);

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
