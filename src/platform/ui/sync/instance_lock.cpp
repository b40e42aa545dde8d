/*
 * Holds an exclusive flock on instance.lock in the data folder for as long as the object lives. A
 * second try_acquire fails at once instead of waiting, and the destructor closes the descriptor to
 * release the lock.
 */
#include "platform/ui/sync/instance_lock.h"

#include "platform/util/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ruvo_ui::sync {

std::optional<InstanceLock> InstanceLock::try_acquire(const std::filesystem::path& folder)
{
    (void)util::ensure_private_directory(folder); // the open below says whether it worked
    auto path = folder / "instance.lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::nullopt;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return InstanceLock(fd);
}

InstanceLock::~InstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing releases the lock
}

} // namespace ruvo_ui::sync
