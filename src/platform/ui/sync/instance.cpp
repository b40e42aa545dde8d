/*
 * Chooses and remembers this instance's UDP port, then starts its replicator. instance_port reads
 * the port from the member store, or picks a free one and saves it. instance_addr pairs the key's
 * public id with every local IPv4 address at that port. start_instance tries the stored port
 * first, then one the system picks, and saves that new port when it works.
 */
#include "platform/ui/sync/instance.h"

#include "platform/ui/sync/sync_key.h"

#include <asio/ip/udp.hpp>
#include <spdlog/spdlog.h>

namespace ruvo_ui::sync {

namespace {

// A port the system would give a new socket now; the instance binds it later.
util::Result<std::uint16_t> free_port()
{
    // Binding port 0 makes the system choose a free port; the socket closes on return, so the port
    // is only known to be free at this moment.
    asio::io_context io;
    asio::ip::udp::socket socket(io);
    asio::error_code ec;
    socket.open(asio::ip::udp::v4(), ec);
    if (!ec)
        socket.bind({asio::ip::address_v4::any(), 0}, ec);
    if (ec)
        return util::fail("cannot find a free UDP port: {}", ec.message());
    return socket.local_endpoint().port();
}

} // namespace

util::Result<std::uint16_t> instance_port(MemberStore& members)
{
    auto stored = members.port();
    if (!stored)
        return std::unexpected(stored.error());
    // The outer level of stored is the result; the inner optional says whether a port was saved.
    if (*stored)
        return **stored;
    auto port = free_port();
    if (!port)
        return port;
    if (auto saved = members.set_port(*port); !saved)
        return std::unexpected(saved.error());
    return *port;
}

util::Result<std::unique_ptr<MemberStore>> open_members(const InstancePaths& paths)
{
    return MemberStore::open(paths.members(), paths.database());
}

static util::Result<std::uint16_t> stored_port(const InstancePaths& paths)
{
    auto members = open_members(paths);
    if (!members)
        return std::unexpected(members.error());
    return instance_port(**members);
}

util::Result<p2p::EndpointAddr> instance_addr(const InstancePaths& paths)
{
    auto key = load_or_create_key(paths.key());
    if (!key)
        return std::unexpected(key.error());
    auto port = stored_port(paths);
    if (!port)
        return std::unexpected(port.error());
    p2p::EndpointAddr addr{key->public_id(), {}};
    for (const auto& address : p2p::local_ipv4_addresses())
        addr.addrs.push_back(p2p::IpAddr{{address, *port}});
    return addr;
}

util::Result<std::unique_ptr<Replicator>>
start_instance(const InstancePaths& paths, std::shared_ptr<blobstore::BlobStore> blobs,
               std::function<void()> wake, bool dial_members)
{
    auto port = stored_port(paths);
    if (!port)
        return std::unexpected(port.error());
    // Two attempts: the remembered port, then 0 so the system chooses one. The key and members are
    // loaded again on each pass because Replicator::start takes them by move.
    for (std::uint16_t attempt_port : {*port, std::uint16_t{0}}) {
        auto key = load_or_create_key(paths.key());
        if (!key)
            return std::unexpected(key.error());
        auto members = open_members(paths);
        if (!members)
            return std::unexpected(members.error());
        ReplicatorOptions options;
        options.members = std::move(*members);
        options.bind = {asio::ip::address_v4::any(), attempt_port};
        options.blobs = blobs;
        options.wake = wake;
        options.dial_members = dial_members;
        auto started = Replicator::start(std::move(*key), std::move(options));
        if (started) {
            if (attempt_port == 0) {
                auto now = started->get()->addr().addrs;
                auto* ip = now.empty() ? nullptr : std::get_if<p2p::IpAddr>(&now.front());
                if (ip) {
                    spdlog::warn("sync: port {} is taken; listening on {} instead", *port,
                                 ip->endpoint.port());
                    // A fresh member store connection saves the new port; a failed save is
                    // ignored, and the running replicator is still returned.
                    if (auto again = open_members(paths); again)
                        (void)(*again)->set_port(ip->endpoint.port());
                }
            }
            return started;
        }
        // Only the second attempt's failure is returned; a failure on the stored port moves on to
        // port 0.
        if (attempt_port == 0)
            return std::unexpected(started.error());
    }
    return util::fail("cannot start syncing");
}

} // namespace ruvo_ui::sync
