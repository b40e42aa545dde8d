/*
 * Rebuilds the pages of a SQLite database image from the file's bytes and the committed frames of
 * its write-ahead log, then parses each table leaf page on its own and hands each decoded record
 * to a callback. Image owns this view: committed_frames checks the log's header, salts and running
 * checksum and keeps frames only up to the last commit, and Image::page prefers those pages over
 * the file's. scan_records visits file pages in order, then log pages past the file's end.
 * scan_leaf reads each cell's size and rowid, payload_of joins the local bytes with the overflow
 * chain, and decode_record splits the payload into values.
 */
#include "platform/ui/persist/page_scan.h"

#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>

namespace ruvo_ui::persist {

namespace {

constexpr std::uint8_t table_leaf = 0x0d;
constexpr std::size_t file_header_size = 100;
constexpr std::size_t wal_header_size = 32;
constexpr std::size_t frame_header_size = 24;

// Reads four bytes as a big-endian integer; the caller must have checked that four bytes are
// there.
std::uint32_t be32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// Accepts powers of two from 512 to 65536: 4096 passes, while 3000 (not a power of two) and 256
// (too small) fail.
bool valid_page_size(std::uint32_t size) { return size >= 512 && size <= 65536 && (size & (size - 1)) == 0; }

// A varint of the file format: big-endian, seven bits a byte, the ninth byte whole.
std::optional<std::uint64_t> read_varint(std::span<const std::uint8_t> bytes, std::size_t& at)
{
    // Advances at past the bytes it reads: for 0x81 0x00 the first byte gives 1 and asks for more,
    // the second gives 1 << 7 = 128. Running out of bytes gives nothing.
    std::uint64_t value = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= bytes.size())
            return std::nullopt;
        std::uint8_t byte = bytes[at++];
        if (i == 8)
            return (value << 8) | byte;
        value = (value << 7) | (byte & 0x7f);
        if ((byte & 0x80) == 0)
            return value;
    }
    return value;
}

// The pages a write-ahead log holds committed: page number to the frame's page data. Frames count
// only while their salts and running checksum hold, and only up to the last commit among them.
std::unordered_map<std::uint32_t, std::span<const std::uint8_t>> committed_frames(std::span<const std::uint8_t> wal,
                                                                                std::uint32_t& page_size)
{
    std::unordered_map<std::uint32_t, std::span<const std::uint8_t>> pages;
    if (wal.size() < wal_header_size)
        return pages;
    // The second magic value makes checksum words big-endian and the first little-endian; any
    // other value leaves the log unused.
    std::uint32_t magic = be32(wal.data());
    if (magic != 0x377f0682 && magic != 0x377f0683)
        return pages;
    bool big_endian = magic == 0x377f0683;
    std::uint32_t size = be32(wal.data() + 8);
    if (!valid_page_size(size))
        return pages;
    auto word = [&](const std::uint8_t* p) {
        return big_endian ? be32(p) : std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    };
    // s0 and s1 carry on across the header and every frame, so each frame's stored checksum covers
    // everything before it as well; the lambda consumes eight bytes per step.
    std::uint32_t s0 = 0, s1 = 0;
    auto checksum = [&](const std::uint8_t* p, std::size_t length) {
        for (std::size_t i = 0; i + 8 <= length; i += 8) {
            s0 += word(p + i) + s1;
            s1 += word(p + i + 4) + s0;
        }
    };
    // The header's checksum covers its first 24 bytes and is stored in the next eight.
    checksum(wal.data(), 24);
    if (s0 != be32(wal.data() + 24) || s1 != be32(wal.data() + 28))
        return pages;
    std::uint32_t salt1 = be32(wal.data() + 16), salt2 = be32(wal.data() + 20);

    std::unordered_map<std::uint32_t, std::span<const std::uint8_t>> pending;
    // Steps over whole frames, each a 24-byte header plus one page, so a trailing partial frame is
    // left out; at never passes wal.size(), so the subtraction cannot wrap.
    for (std::size_t at = wal_header_size; wal.size() - at >= frame_header_size + size; at += frame_header_size + size) {
        const std::uint8_t* frame = wal.data() + at;
        // A frame with other salts is not part of this log's current run, so the walk stops there.
        if (be32(frame + 8) != salt1 || be32(frame + 12) != salt2)
            break;
        checksum(frame, 8);
        checksum(frame + frame_header_size, size);
        if (s0 != be32(frame + 16) || s1 != be32(frame + 20))
            break;
        std::uint32_t page = be32(frame);
        if (page == 0)
            break;
        // A later frame for the same page replaces an earlier one, so the newest committed version
        // wins.
        pending[page] = wal.subspan(at + frame_header_size, size);
        if (be32(frame + 4) != 0) { // a commit: everything up to here holds
            for (auto& [number, data] : pending)
                pages[number] = data;
            pending.clear();
        }
    }
    // The caller's page size changes only when some commit was taken, so a log with no commit
    // leaves the file header's size in force.
    if (!pages.empty())
        page_size = size;
    return pages;
}

// The database as it reads now: the file split into pages, with committed log pages laid over it.
// It keeps views into the caller's spans, so both must outlive it.
class Image {
public:
    Image(std::span<const std::uint8_t> database, std::span<const std::uint8_t> wal)
        : m_database(database)
    {
        if (database.size() >= file_header_size &&
            std::memcmp(database.data(), "SQLite format 3", 16) == 0) {
            // The page size is stored big-endian at offset 16 and the reserved byte count at
            // offset 20; when the header does not check out, the default 4096 with no reserve
            // stays.
            std::uint32_t size = be16(database.data() + 16);
            if (size == 1)
                size = 65536;
            if (valid_page_size(size)) {
                m_page_size = size;
                m_reserved = database[20];
            }
        }
        std::uint32_t wal_page_size = m_page_size;
        m_wal = committed_frames(wal, wal_page_size);
        if (wal_page_size != m_page_size) {
            // The log knows the page size better than a damaged file header.
            m_page_size = wal_page_size;
            m_reserved = 0;
        }
        // Keeps at least 480 usable bytes per page for payload_of's formulas, which subtract from
        // that count; a reserve that would leave less is treated as none.
        if (m_page_size - m_reserved < 480)
            m_reserved = 0;
        // A trailing partial page is not counted: 10000 bytes at 4096 per page give 2 pages.
        m_file_pages = static_cast<std::uint32_t>(
            std::min<std::size_t>(database.size() / m_page_size, std::numeric_limits<std::uint32_t>::max()));
    }

    std::uint32_t page_size() const { return m_page_size; }
    std::uint32_t usable() const { return m_page_size - m_reserved; }
    std::uint32_t file_pages() const { return m_file_pages; }
    const auto& wal_pages() const { return m_wal; }

    // The page as the database stands; empty when it does not exist.
    std::span<const std::uint8_t> page(std::uint32_t number) const
    {
        // A committed log page wins over the file's copy, and it may also lie past the file's end.
        if (auto found = m_wal.find(number); found != m_wal.end())
            return found->second;
        if (number == 0 || number > m_file_pages)
            return {};
        // Page numbers start at 1, so page 1 begins at offset 0.
        return m_database.subspan(std::size_t(number - 1) * m_page_size, m_page_size);
    }

private:
    std::span<const std::uint8_t> m_database;
    // Page number to a view of that page's data inside the log span.
    std::unordered_map<std::uint32_t, std::span<const std::uint8_t>> m_wal;
    std::uint32_t m_page_size = 4096;
    std::uint32_t m_reserved = 0;
    std::uint32_t m_file_pages = 0;
};

// The whole payload of a cell: its local part, then its overflow chain. Nothing when the chain
// is broken or runs past what the image holds.
std::optional<std::vector<std::uint8_t>> payload_of(const Image& image, std::span<const std::uint8_t> page,
                                                    std::size_t at, std::uint64_t size)
{
    // With usable 4096, max_local is 4061 and min_local is 4084 * 32 / 255 - 23 = 489. A 5000-byte
    // payload then gives k = 489 + 4511 % 4092 = 908, so 908 bytes stay on the page and 4092 go to
    // one overflow page.
    std::uint64_t usable = image.usable();
    std::uint64_t max_local = usable - 35;
    std::uint64_t min_local = (usable - 12) * 32 / 255 - 23;
    std::uint64_t local = size;
    if (size > max_local) {
        std::uint64_t k = min_local + (size - min_local) % (usable - 4);
        local = k <= max_local ? k : min_local;
    }
    // A payload cannot be larger than every page of the image put together.
    std::uint64_t pages = image.file_pages() + image.wal_pages().size();
    // The size cap bounds the allocation below to what the image's pages could hold; the second
    // test keeps the local bytes inside the page.
    if (size > pages * usable || at + local > page.size())
        return std::nullopt;
    std::vector<std::uint8_t> out(page.begin() + static_cast<std::ptrdiff_t>(at),
                                  page.begin() + static_cast<std::ptrdiff_t>(at + local));
    if (local == size)
        return out;
    if (at + local + 4 > page.size())
        return std::nullopt;
    // The first overflow page's number follows the local bytes directly.
    std::uint32_t next = be32(page.data() + at + local);
    out.reserve(static_cast<std::size_t>(size));
    for (std::uint64_t hops = 0; out.size() < size; ++hops) {
        auto overflow = image.page(next);
        // A chain that loops soon takes more hops than the image has pages, and is given up there
        // instead of hanging.
        if (overflow.size() < 4 || hops > pages)
            return std::nullopt;
        // Each overflow page holds the next page's number in its first four bytes, then up to
        // usable - 4 payload bytes.
        std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(size - out.size(), usable - 4));
        if (4 + take > overflow.size())
            return std::nullopt;
        out.insert(out.end(), overflow.begin() + 4, overflow.begin() + 4 + static_cast<std::ptrdiff_t>(take));
        next = be32(overflow.data());
    }
    return out;
}

std::optional<std::vector<RawValue>> decode_record(std::span<const std::uint8_t> payload)
{
    std::size_t at = 0;
    // The record header starts with its own length, which counts this varint too; the values'
    // bodies follow right after the header.
    auto header_size = read_varint(payload, at);
    if (!header_size || *header_size < at || *header_size > payload.size())
        return std::nullopt;
    std::vector<std::uint64_t> types;
    while (at < *header_size) {
        auto type = read_varint(payload, at);
        // A type varint may not run past the header's end, and types 10 and 11 are rejected.
        if (!type || at > *header_size || *type == 10 || *type == 11)
            return std::nullopt;
        types.push_back(*type);
    }
    std::size_t body = static_cast<std::size_t>(*header_size);
    std::vector<RawValue> values;
    values.reserve(types.size());
    for (auto type : types) {
        // Byte widths for integer types 1 to 6 and the float type 7; index 0 is never used here,
        // since null is handled first.
        static constexpr std::size_t int_sizes[] = {0, 1, 2, 3, 4, 6, 8, 8};
        if (type == 0) {
            values.emplace_back(std::monostate{});
            continue;
        }
        if (type == 8 || type == 9) {
            // Types 8 and 9 carry the integers 0 and 1 and have no body bytes.
            values.emplace_back(std::int64_t(type == 9));
            continue;
        }
        // From 12 up, even types are blobs of (type - 12) / 2 bytes and odd types are text of
        // (type - 13) / 2 bytes: type 19 is 3 bytes of text, type 12 an empty blob.
        std::uint64_t length = type < 8 ? int_sizes[type] : (type - (type % 2 == 0 ? 12 : 13)) / 2;
        // body never passes payload.size(), so this check covers every read below it.
        if (length > payload.size() - body)
            return std::nullopt;
        const std::uint8_t* p = payload.data() + body;
        if (type < 7) {
            // For one byte 0xff, raw is 0xff and the sign extension sets every higher bit, giving
            // -1; eight-byte values need no extension.
            std::uint64_t raw = 0;
            for (std::size_t i = 0; i < length; ++i)
                raw = raw << 8 | p[i];
            // Sign-extend from the stored width.
            if (length < 8 && (p[0] & 0x80))
                raw |= ~std::uint64_t(0) << (8 * length);
            values.emplace_back(static_cast<std::int64_t>(raw));
        } else if (type == 7) {
            std::uint64_t raw = 0;
            for (int i = 0; i < 8; ++i)
                raw = raw << 8 | p[i];
            double value;
            // The eight bytes are read big-endian into an integer, then copied bit for bit into
            // the double.
            std::memcpy(&value, &raw, sizeof value);
            values.emplace_back(value);
        } else if (type % 2 == 0) {
            values.emplace_back(RawBlob{{p, p + length}});
        } else {
            values.emplace_back(std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(length)));
        }
        body += static_cast<std::size_t>(length);
    }
    return values;
}

void scan_leaf(const Image& image, std::uint32_t number, std::span<const std::uint8_t> page, ScanCounts& counts,
               const std::function<void(const RawRecord&)>& use)
{
    // Page 1 begins with the 100-byte file header, so its page header comes after it.
    std::size_t header = number == 1 ? file_header_size : 0;
    if (page.size() < header + 8 || page[header] != table_leaf)
        return;
    ++counts.leaf_pages;
    // The cell count is at offset 3 of the page header and the two-byte cell pointers start at
    // offset 8; a count too large for the page is cut to the pointers that fit.
    std::size_t cells = be16(page.data() + header + 3);
    std::size_t pointers = header + 8;
    if (pointers + 2 * cells > page.size())
        cells = (page.size() - pointers) / 2;
    for (std::size_t i = 0; i < cells; ++i) {
        std::size_t at = be16(page.data() + pointers + 2 * i);
        // A cell must start past the pointer array and before the reserved bytes at the page's
        // end.
        if (at < pointers + 2 * cells || at >= image.usable()) {
            ++counts.broken_cells;
            continue;
        }
        // Parsing sees only the usable part of the page, so reserved bytes are never read as cell
        // content.
        auto limited = page.first(std::min<std::size_t>(page.size(), image.usable()));
        // Each step runs only if the one before it succeeded; a failure at any step counts as one
        // broken cell.
        auto size = read_varint(limited, at);
        auto rowid = size ? read_varint(limited, at) : std::nullopt;
        auto payload = rowid ? payload_of(image, limited, at, *size) : std::nullopt;
        auto values = payload ? decode_record(*payload) : std::nullopt;
        if (!values) {
            ++counts.broken_cells;
            continue;
        }
        ++counts.records;
        // The record is a temporary, so the callback must copy whatever it keeps.
        use(RawRecord{static_cast<std::int64_t>(*rowid), std::move(*values)});
    }
}

} // namespace

ScanCounts scan_records(std::span<const std::uint8_t> database, std::span<const std::uint8_t> wal,
                        const std::function<void(const RawRecord&)>& use)
{
    Image image(database, wal);
    ScanCounts counts;
    // Counts every committed log page, including those that replace file pages.
    counts.wal_pages = image.wal_pages().size();
    // File pages come first, each in its committed form through page().
    for (std::uint32_t number = 1; number <= image.file_pages(); ++number) {
        ++counts.pages;
        scan_leaf(image, number, image.page(number), counts, use);
    }
    // Then come log pages past the file's end, in the hash map's order, which is unsorted.
    for (const auto& [number, data] : image.wal_pages()) {
        if (number <= image.file_pages())
            continue; // scanned above, in its committed form
        ++counts.pages;
        scan_leaf(image, number, data, counts, use);
    }
    return counts;
}

} // namespace ruvo_ui::persist
