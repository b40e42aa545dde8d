#include "attachments/import_file.h"

#include "attachments/file_names.h"
#include "doc/apply.h"
#include "platform/blobstore/blobstore.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace chat::attachments {

namespace {

constexpr std::string_view unavailable = "file is unavailable";
constexpr std::string_view not_shareable = "file is not shareable or exceeds 32 MiB";
constexpr std::string_view unreadable = "could not read file";
constexpr std::string_view empty_file = "file is empty";
constexpr std::string_view too_large = "file exceeds 32 MiB";
constexpr std::string_view store_refused = "shared content store refused the attachment";
constexpr std::string_view verification_failed = "shared byte verification failed";

std::unexpected<util::Error> reason(std::string_view text)
{
    return util::fail(std::string(text));
}

bool shareable(const struct stat& st)
{
    return S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= max_shared_file_bytes;
}

class Fd {
  public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

  private:
    int m_fd;
};

// Reads up to one byte more than may be shared, so a file that grew past the limit since its
// size was checked is noticed.
util::Result<std::vector<std::uint8_t>> read_shareable(const std::filesystem::path& path)
{
    // Not blocking: the path may have been swapped for a pipe since it was checked, and a read
    // that waits forever would keep the import pending for good.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0)
        return reason(unreadable);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return reason(unreadable);
    if (!shareable(st))
        return reason(not_shareable);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t filled = 0;
    while (filled <= max_shared_file_bytes) {
        if (filled == bytes.size())
            bytes.resize(std::min<std::size_t>(bytes.size() * 2, max_shared_file_bytes + 1));
        ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return reason(unreadable);
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    return bytes;
}

} // namespace

util::Result<ImportedFile> import_file(const std::filesystem::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return reason(unavailable);
    if (!shareable(st))
        return reason(not_shareable);
    auto bytes = read_shareable(path);
    if (!bytes)
        return std::unexpected(bytes.error());
    if (bytes->empty())
        return reason(empty_file);
    if (bytes->size() > max_shared_file_bytes)
        return reason(too_large);

    ImportedFile file;
    file.name = shareable_name(file_name_text(path));
    file.video = has_video_extension(file.name);
    file.size = bytes->size();
    auto size = blobstore::sniff(*bytes);
    file.width = size.width;
    file.height = size.height;
    auto id = blobstore::put(*bytes);
    if (!id)
        return reason(store_refused);
    auto stored = blobstore::get(*id);
    if (!stored || *stored != *bytes)
        return reason(verification_failed);
    file.blob = std::move(*id);
    return file;
}

actions::Attachment attachment_for(const ImportedFile& file)
{
    namespace kinds = actions::attachment;
    if (file.video)
        return kinds::Video{file.name, file.blob, 0, 0, file.size};
    // A picture larger than a message may describe is shared as a plain file rather than as a
    // message the document would refuse.
    auto fits = [](std::uint32_t side) { return side >= 1 && side <= doc::max_picture_side; };
    if (fits(file.width) && fits(file.height))
        return kinds::Image{file.name, file.blob, file.width, file.height};
    return kinds::File{file.name, file.blob, file.size};
}

} // namespace chat::attachments
