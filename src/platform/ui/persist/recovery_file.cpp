/*
 * Writes and reads the recovery file as a run of framed sections, each with a kind byte, a
 * little-endian length and a SHA-256 of its bytes. append_recovery rewrites the whole file with
 * the new sections added at the end. decode_recovery walks the frames in order, skips a section
 * whose checksum or kind fails, and stops at the first broken frame.
 */
#include "platform/ui/persist/recovery_file.h"

#include <algorithm>
#include <cstring>

#include "platform/util/file.h"
#include "platform/util/sha256.h"

namespace ruvo_ui::persist {

namespace {

constexpr std::string_view magic = "RUVOREC1";
// 8 magic bytes, 1 kind byte, 8 length bytes and a 32-byte digest: 49 bytes come before each body.
constexpr std::size_t header_size = magic.size() + 1 + 8 + 32;
// A recovery file holds what one or a few sessions could not write; this bounds what a damaged
// or hostile file can make the reader allocate.
constexpr std::uint64_t max_recovery_bytes = 1ull << 31;

void put_u64(std::vector<std::uint8_t>& out, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Reads eight little-endian bytes, the reverse of put_u64.
std::uint64_t get_u64(const std::uint8_t* in)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | in[i];
    return value;
}

} // namespace

RecoveryContents decode_recovery(std::span<const std::uint8_t> bytes)
{
    RecoveryContents contents;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < header_size ||
            std::memcmp(bytes.data() + at, magic.data(), magic.size()) != 0) {
            ++contents.damaged_sections;
            break;
        }
        auto kind = bytes[at + magic.size()];
        auto length = get_u64(bytes.data() + at + magic.size() + 1);
        const std::uint8_t* sum = bytes.data() + at + magic.size() + 9;
        at += header_size;
        // The length is compared with what remains after the header, so a huge length cannot
        // overflow at.
        if (length > bytes.size() - at) {
            ++contents.damaged_sections;
            break;
        }
        auto body = bytes.subspan(at, static_cast<std::size_t>(length));
        at += static_cast<std::size_t>(length);
        auto digest = util::sha256(body);
        bool known = kind == static_cast<std::uint8_t>(RecoverySection::Kind::Changes) ||
                     kind == static_cast<std::uint8_t>(RecoverySection::Kind::Document);
        // The framing was sound, so a bad sum or an unknown kind costs only this section, and the
        // walk goes on to the next.
        if (!known || !std::equal(digest.begin(), digest.end(), sum)) {
            ++contents.damaged_sections;
            continue;
        }
        contents.sections.push_back({static_cast<RecoverySection::Kind>(kind), {body.begin(), body.end()}});
    }
    return contents;
}

util::Result<RecoveryContents> read_recovery(const std::filesystem::path& path)
{
    auto bytes = util::read_file(path, max_recovery_bytes);
    if (!bytes)
        return std::unexpected(bytes.error());
    return decode_recovery(*bytes);
}

util::Result<void> append_recovery(const std::filesystem::path& path, std::span<const RecoverySection> sections)
{
    std::vector<std::uint8_t> out;
    std::error_code ec;
    // An error while checking whether the file exists counts as no file, and the file is then
    // written fresh.
    if (std::filesystem::exists(path, ec)) {
        auto old = util::read_file(path, max_recovery_bytes);
        if (!old)
            return std::unexpected(old.error());
        out = std::move(*old);
    }
    // A 10-byte section adds 59 bytes: the 49-byte frame header, then the body.
    for (const auto& section : sections) {
        out.insert(out.end(), magic.begin(), magic.end());
        out.push_back(static_cast<std::uint8_t>(section.kind));
        put_u64(out, section.bytes.size());
        auto digest = util::sha256(section.bytes);
        out.insert(out.end(), digest.begin(), digest.end());
        out.insert(out.end(), section.bytes.begin(), section.bytes.end());
    }
    return util::write_file_atomic(path, out);
}

} // namespace ruvo_ui::persist
