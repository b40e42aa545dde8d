#include "platform/ui/sync/sync_key.h"

#include "platform/util/file.h"
#include "platform/util/random.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

namespace ruvo_ui::sync {

namespace fs = std::filesystem;

namespace {

// Writes the key to a private temporary file and links it into place; the link fails when
// another process got there first, and then its key is the one.
util::Result<void> create_exclusive(const fs::path& path, std::span<const std::uint8_t> bytes)
{
    auto temp = path;
    temp += ".tmp-" + std::to_string(util::random_u64());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return util::fail("cannot create {}: {}", temp.string(), std::strerror(errno));
    bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                   ::fsync(fd) == 0;
    int write_errno = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temp.c_str());
        return util::fail("cannot write {}: {}", temp.string(), std::strerror(write_errno));
    }
    int linked = ::link(temp.c_str(), path.c_str());
    int link_errno = errno;
    ::unlink(temp.c_str());
    if (linked != 0 && link_errno != EEXIST)
        return util::fail("cannot create {}: {}", path.string(), std::strerror(link_errno));
    return {};
}

} // namespace

util::Result<p2p::SecretKey> load_or_create_key(const fs::path& path)
{
    // The key lives in the instance's own folder, which nobody else need read.
    if (auto folder = util::ensure_private_directory(path.parent_path()); !folder)
        return std::unexpected(folder.error());
    std::error_code ec;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (fs::exists(path, ec)) {
            auto bytes = util::read_file(path, 4096);
            if (!bytes)
                return std::unexpected(bytes.error());
            auto key = p2p::SecretKey::from_bytes(*bytes);
            if (key)
                return key;
            auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
            auto aside = path;
            aside += ".damaged-" + std::to_string(stamp);
            fs::rename(path, aside, ec);
            if (ec)
                return util::fail("the sync key {} is damaged ({}) and cannot be moved aside: {}",
                                  path.string(), key.error().message, ec.message());
            spdlog::error(
                "the sync key {} is damaged ({}); moved it to {} and made a new one: members must "
                "invite this instance again",
                path.string(), key.error().message, aside.string());
        }
        auto fresh = p2p::SecretKey::generate();
        if (!fresh)
            return std::unexpected(fresh.error());
        auto bytes = fresh->to_bytes();
        if (auto created = create_exclusive(path, bytes); !created)
            return std::unexpected(created.error());
        // Read back what is now in place: ours, or the one another process linked first.
    }
    return util::fail("cannot settle on a sync key at {}", path.string());
}

} // namespace ruvo_ui::sync
