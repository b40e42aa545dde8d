/*
 * Wraps POSIX calls for whole-file reads, replace-by-rename writes and owner-only folder creation,
 * and turns each failure into a Result message carrying the errno text. Fd closes its descriptor
 * when it leaves scope, so every early return releases what was opened. write_file_atomic fills a
 * randomly named sibling file, flushes it and closes it before renaming it over the target, then
 * syncs the containing folder. ensure_private_directory runs create_private_directories first and
 * then narrows the folder's own permissions.
 */
#include "platform/util/file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/util/random.h"

namespace util {

namespace {

struct Fd {
    int fd = -1;
    ~Fd()
    {
        // A failed open stores -1, which leaves nothing to close.
        if (fd >= 0)
            ::close(fd);
    }
};

// Reads errno when called, so callers must call it straight after the failing system call.
std::string errno_text() { return std::strerror(errno); }

} // namespace

Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path, std::uint64_t max_bytes)
{
    // O_CLOEXEC keeps the descriptor out of any program started through exec.
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0)
        return fail("cannot open {}: {}", path.string(), errno_text());
    struct stat info {};
    if (::fstat(file.fd, &info) != 0)
        return fail("cannot stat {}: {}", path.string(), errno_text());
    // The buffer below is sized from st_size, which gives the content length of a regular file
    // only.
    if (!S_ISREG(info.st_mode))
        return fail("{} is not a regular file", path.string());
    // The size limit is checked before allocating, so with max_bytes 1 a 2-byte file fails without
    // being read.
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes)
        return fail("{} is larger than {} bytes", path.string(), max_bytes);

    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    // read may return fewer bytes than asked for, so the loop continues from the offset reached;
    // EINTR is simply retried.
    while (done < bytes.size()) {
        ssize_t n = ::read(file.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail("cannot read {}: {}", path.string(), errno_text());
        if (n == 0)
            break; // the file shrank while we read it
        done += static_cast<std::size_t>(n);
    }
    // Trims the buffer when the file shrank. Bytes added after fstat are not read, because the
    // loop stops at the size fstat reported.
    bytes.resize(done);
    return bytes;
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
{
    auto temp = path;
    // A path "f" gets a sibling such as "f.tmp-<number>"; O_EXCL below makes creation fail instead
    // of reusing an existing file of that name.
    temp += ".tmp-" + std::to_string(random_u64());
    {
        // Mode 0600 gives owner read and write; the umask can only narrow it.
        Fd file{::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
        if (file.fd < 0)
            return fail("cannot create {}: {}", temp.string(), errno_text());
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(file.fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // The text is taken before unlink, which may change errno.
                auto message = errno_text();
                ::unlink(temp.c_str());
                return fail("cannot write {}: {}", temp.string(), message);
            }
            done += static_cast<std::size_t>(n);
        }
        // Flushed before the rename, so the final name never refers to data that is not yet on
        // disk.
        if (::fsync(file.fd) != 0) {
            auto message = errno_text();
            ::unlink(temp.c_str());
            return fail("cannot flush {}: {}", temp.string(), message);
        }
    }
    // The inner block has already closed the temporary file. If the rename fails, the temporary
    // file is removed so none is left behind.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        auto message = errno_text();
        ::unlink(temp.c_str());
        return fail("cannot rename {} to {}: {}", temp.string(), path.string(), message);
    }
    // Make the rename itself durable.
    Fd dir{::open(path.parent_path().empty() ? "." : path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    // Failing to open or sync the folder is ignored, because the new content is already in place.
    if (dir.fd >= 0)
        ::fsync(dir.fd);
    return {};
}

Result<void> create_private_directories(const std::filesystem::path& path)
{
    // Also ends the recursion for relative paths: "a/b" leads to "a" and then to "".
    if (path.empty())
        return {};
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode))
            return fail("{} is not a folder", path.string());
        return {};
    }
    // Only a missing entry is created; other errors, such as EACCES, are reported.
    if (errno != ENOENT)
        return fail("cannot reach {}: {}", path.string(), errno_text());
    // The parent of "/" is "/", which stops the recursion at the root. Parents are made first
    // because mkdir needs an existing parent.
    if (auto parent = path.parent_path(); parent != path)
        if (auto made = create_private_directories(parent); !made)
            return made;
    // EEXIST counts as success, since another process may create the folder between the stat and
    // the mkdir.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return fail("cannot create the folder {}: {}", path.string(), errno_text());
    return {};
}

Result<void> ensure_private_directory(const std::filesystem::path& path)
{
    if (auto made = create_private_directories(path); !made)
        return made;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return fail("cannot reach {}: {}", path.string(), errno_text());
    // Acts only when group or other bits are set and the effective user owns the folder. Masking
    // with 0700 keeps the owner bits, so 0755 becomes 0700.
    if ((info.st_mode & 077) != 0 && info.st_uid == ::geteuid() &&
        ::chmod(path.c_str(), info.st_mode & 0700) != 0)
        return fail("cannot make {} private: {}", path.string(), errno_text());
    return {};
}

} // namespace util
