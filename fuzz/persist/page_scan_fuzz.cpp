// A damaged store file is read page by page without SQLite; any bytes must give records or
// nothing. The input is split into a database and its write-ahead log.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/ui/persist/page_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::span<const std::uint8_t> input(data, size);
    std::size_t split = size > 2 ? (std::size_t(data[0]) << 8 | data[1]) % size : 0;
    auto database = input.subspan(std::min<std::size_t>(2, size), split > 2 ? split - 2 : 0);
    auto wal = input.subspan(std::min(size, split));
    std::size_t values = 0;
    ruvo_ui::persist::scan_records(database, wal, [&](const ruvo_ui::persist::RawRecord& record) {
        values += record.values.size();
    });
    return 0;
}
