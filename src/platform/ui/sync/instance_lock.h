#pragma once
// One running instance per data folder: the window holds this lock while it runs, so that a
// second window does not fight the first for the sync port, and a join, which may replace the
// document, never runs under a live window.

#include <filesystem>
#include <optional>
#include <utility>

namespace ruvo_ui::sync {

class InstanceLock {
  public:
    // Takes the lock on `<folder>/instance.lock` without waiting; nothing when another process
    // holds it (or the file cannot be made).
    static std::optional<InstanceLock> try_acquire(const std::filesystem::path& folder);
    InstanceLock(InstanceLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    InstanceLock& operator=(InstanceLock&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    InstanceLock(const InstanceLock&) = delete;
    ~InstanceLock();

  private:
    explicit InstanceLock(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

} // namespace ruvo_ui::sync
