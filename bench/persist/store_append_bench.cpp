// What one keystroke costs the document store: the hand-over on the UI thread (commit, the
// incremental save, the post to the writer) and the time until the writer has written it (from
// then on a killed program keeps it). Printed beside the way keystrokes were stored before
// (a plain row per change, no checksum, each commit synced to the disk), measured in the same
// run on the same disk.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sqlite3.h>
#include <vector>

#include "platform/ui/persist/document_store.h"
#include "platform/util/random.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int keys = 1'000;

double median(std::vector<double> v)
{
    std::ranges::sort(v);
    return v[v.size() / 2];
}

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures {
    double hand_over_ms = 0;
    double written_ms = 0;
    std::vector<std::vector<std::uint8_t>> changes; // what each keystroke wrote, for the peer
};

// Types into a draft text, one committed change per key, through the store.
Figures ours(const fs::path& dir)
{
    Figures figures;
    auto store = ruvo_ui::persist::open(dir, "bench");
    if (!store) {
        std::fprintf(stderr, "cannot open the store: %s\n", store.error().message.c_str());
        std::exit(1);
    }
    auto& doc = (*store)->document();
    auto drafts = doc.put_object(crdt::root, "drafts", crdt::ObjType::Map);
    auto text = doc.put_object(*drafts, "c_general", crdt::ObjType::Text);
    (*store)->save_committed();
    (void)(*store)->flush();
    crdt::Document mirror = doc.fork(); // to read back each keystroke's change bytes
    (void)mirror.save_incremental();
    std::vector<double> hand_over, written;
    for (int i = 0; i < keys; ++i) {
        (void)doc.splice_text(*text, static_cast<std::size_t>(i), 0, i % 20 == 19 ? " " : "a");
        auto start = Clock::now();
        (*store)->save_committed();
        hand_over.push_back(ms_since(start));
        if (!(*store)->flush()) {
            std::fprintf(stderr, "a write failed\n");
            std::exit(1);
        }
        written.push_back(ms_since(start));
        (void)mirror.merge(doc);
        figures.changes.push_back(mirror.save_incremental());
    }
    figures.hand_over_ms = median(hand_over);
    figures.written_ms = median(written);
    return figures;
}

// The same change bytes, one plain insert each, synced at every commit.
double before(const fs::path& dir, const std::vector<std::vector<std::uint8_t>>& changes)
{
    sqlite3* db = nullptr;
    sqlite3_open((dir / "before.sqlite").c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                 "CREATE TABLE changes(seq INTEGER PRIMARY KEY AUTOINCREMENT, bytes BLOB NOT NULL);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO changes(bytes) VALUES(?)", -1, &insert, nullptr);
    std::vector<double> times;
    for (const auto& change : changes) {
        auto start = Clock::now();
        sqlite3_reset(insert);
        sqlite3_bind_blob(insert, 1, change.data(), static_cast<int>(change.size()), SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE) {
            std::fprintf(stderr, "the plain insert failed: %s\n", sqlite3_errmsg(db));
            std::exit(1);
        }
        times.push_back(ms_since(start));
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return median(times);
}

} // namespace

int main()
{
    auto dir = fs::temp_directory_path() / ("store-append-bench-" + util::uuid_v4_hex());
    fs::create_directories(dir);
    auto figures = ours(dir / "ours");
    double plain = before(dir, figures.changes);
    fs::remove_all(dir);
    std::printf("one keystroke into the document store (%d keys, medians, this disk)\n", keys);
    std::printf("  hand-over on the UI thread        %.4f ms\n", figures.hand_over_ms);
    std::printf("  until written (checksummed row)   %.4f ms   before (plain row, synced each commit) %.4f ms "
                "(%.2fx)\n",
                figures.written_ms, plain, plain / figures.written_ms);
    std::printf("  target: no slower than before: %s\n", figures.written_ms <= plain * 1.05 ? "ok" : "MISSED");
    return 0;
}
