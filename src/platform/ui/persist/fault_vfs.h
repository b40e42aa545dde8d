#pragma once
// Test support: an SQLite file system over the real one that fails writes on demand, so tests
// can put a store on a disk that fills up, or a file that stops accepting writes, and back.
//
// Threads: any; the switches are atomic, and the writer thread of a store sees them at once.

#include <atomic>
#include <cstdint>

namespace ruvo_ui::persist::test_support {

class FaultVfs {
public:
    // Installs itself as SQLite's default file system until destroyed.
    FaultVfs();
    ~FaultVfs();
    FaultVfs(const FaultVfs&) = delete;
    FaultVfs& operator=(const FaultVfs&) = delete;

    // Every write, truncation and sync from now on fails with `sqlite_code` (SQLITE_FULL for a
    // full disk, SQLITE_READONLY, SQLITE_IOERR_WRITE ...). Files can still be opened and created
    // empty, as on a real full disk.
    void fail_writes(int sqlite_code) { m_fail_with = sqlite_code; }
    void heal() { m_fail_with = 0; }
    // Every sync from now on takes this long, as on a slow or busy disk.
    void slow_syncs(int milliseconds) { m_sync_delay_ms = milliseconds; }
    int sync_delay_ms() const { return m_sync_delay_ms; }
    std::uint64_t refused_writes() const { return m_refused; }

    int failing_with() const { return m_fail_with; }
    void count_refusal() { ++m_refused; }

private:
    std::atomic<int> m_fail_with = 0;
    std::atomic<int> m_sync_delay_ms = 0;
    std::atomic<std::uint64_t> m_refused = 0;
};

} // namespace ruvo_ui::persist::test_support
