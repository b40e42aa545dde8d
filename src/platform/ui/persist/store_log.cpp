/*
 * Rebuilds the store's document from disk and folds the change log back into the snapshot.
 * load_document decodes the snapshot, reads every change row in seq order and checks each one
 * before replaying it. If a row fails partway, the replay starts again from a freshly decoded
 * snapshot, so each row counts whole or not at all; the failed rows are then moved to the
 * quarantine table. compact_on_disk replays the same rows into a document of its own, writes it as
 * the new snapshot and deletes the rows it folded in, all in one transaction.
 */
#include "platform/ui/persist/store_log.h"

#include <chrono>
#include <map>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

namespace ruvo_ui::persist {

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start)
{
    // Elapsed time as fractional milliseconds, so a sub-millisecond step still shows as a nonzero
    // value.
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct LogRow {
    std::int64_t seq = 0;
    std::vector<std::uint8_t> bytes;
    std::optional<std::vector<std::uint8_t>> sum;
};

// The snapshot, decoded by `use(bytes)` while SQLite still holds them (no copy); false when
// there is none.
template <typename Use>
Attempt<bool> with_snapshot(const Database& db, Use&& use)
{
    Statement s;
    if (auto ready = db.prepare(s, "SELECT bytes FROM snapshot WHERE id = 1", "cannot read the snapshot"); !ready)
        return std::unexpected(ready.error());
    int rc = sqlite3_step(s.stmt);
    if (rc == SQLITE_DONE)
        return false;
    if (rc != SQLITE_ROW)
        return db.failure(rc, "cannot read the snapshot");
    auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(s.stmt, 0));
    auto size = static_cast<std::size_t>(sqlite3_column_bytes(s.stmt, 0));
    // The span points into SQLite's buffer, which stays valid only while `s` is neither stepped
    // again nor destroyed, so `use` must finish decoding before this returns.
    if (auto used = use(std::span<const std::uint8_t>(data, size)); !used)
        return std::unexpected(used.error());
    return true;
}

Attempt<std::vector<LogRow>> read_log(const Database& db)
{
    std::vector<LogRow> rows;
    Statement s;
    // Without a checksum column, NULL fills the third column, so its type is never SQLITE_BLOB and
    // each row's sum stays empty.
    const char* sql = db.has_checksums() ? "SELECT seq, bytes, sum FROM changes ORDER BY seq"
                                         : "SELECT seq, bytes, NULL FROM changes ORDER BY seq";
    if (auto ready = db.prepare(s, sql, "cannot read the change log"); !ready)
        return std::unexpected(ready.error());
    int rc;
    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
        auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(s.stmt, 1));
        auto size = static_cast<std::size_t>(sqlite3_column_bytes(s.stmt, 1));
        // The blob is copied here because its pointer stops being valid at the next sqlite3_step.
        LogRow row{sqlite3_column_int64(s.stmt, 0), std::vector<std::uint8_t>(data, data + size), std::nullopt};
        if (sqlite3_column_type(s.stmt, 2) == SQLITE_BLOB) {
            auto* sum = static_cast<const std::uint8_t*>(sqlite3_column_blob(s.stmt, 2));
            row.sum.emplace(sum, sum + sqlite3_column_bytes(s.stmt, 2));
        }
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE)
        return db.failure(rc, "cannot read the change log");
    return rows;
}

// Why a logged row cannot be taken as it is, before trying to apply it.
std::optional<std::string> row_damage(const LogRow& row)
{
    // A row with no stored sum skips the checksum test; only framing is checked for it.
    if (row.sum && *row.sum != row_checksum(row.bytes))
        return "its checksum does not match its bytes";
    if (row.bytes.empty() || !holds_whole_changes(row.bytes))
        return "it does not hold whole changes";
    return std::nullopt;
}


Attempt<crdt::Document> load_snapshot(const Database& db, double* decode_ms)
{
    crdt::Document document;
    // With no snapshot row, `use` never runs and the default, empty document is returned, which is
    // not an error.
    auto found = with_snapshot(db, [&](std::span<const std::uint8_t> bytes) -> Attempt<void> {
        auto start = Clock::now();
        auto loaded = crdt::Document::load(bytes);
        if (decode_ms)
            *decode_ms = ms_since(start);
        if (!loaded)
            return store_error(Fault::Damaged, "the snapshot does not load: " + loaded.error().message);
        document = std::move(*loaded);
        return {};
    });
    if (!found)
        return std::unexpected(found.error());
    return document;
}

// Moves the rows in `bad` from the log to the quarantine table, with their reasons. A failure
// leaves them in the log, where the next open finds them again.
void quarantine(const Database& db, const std::map<std::int64_t, std::string>& bad)
{
    auto moved = db.in_transaction([&]() -> Attempt<void> {
        for (const auto& [seq, reason] : bad) {
            Statement s;
            if (auto ready = db.prepare(s,
                                        "INSERT OR REPLACE INTO quarantine(seq, bytes, reason) "
                                        "SELECT seq, bytes, ?2 FROM changes WHERE seq = ?1",
                                        "cannot set a change aside");
                !ready)
                return ready;
            sqlite3_bind_int64(s.stmt, 1, seq);
            // SQLITE_TRANSIENT makes SQLite take its own copy of the reason before `reason` goes
            // out of scope.
            sqlite3_bind_text(s.stmt, 2, reason.c_str(), -1, SQLITE_TRANSIENT);
            if (int rc = sqlite3_step(s.stmt); rc != SQLITE_DONE)
                return db.failure(rc, "cannot set a change aside");
            // Runs inside the same transaction as the insert, so a row is never both in quarantine
            // and deleted without a copy.
            if (auto removed = db.exec(fmt::format("DELETE FROM changes WHERE seq = {}", seq).c_str()); !removed)
                return removed;
        }
        return {};
    });
    if (!moved)
        spdlog::warn("document store: {}; the rows stay in the log", moved.error().message);
}

} // namespace

Attempt<LoadedLog> load_document(const Database& db)
{
    LoadedLog loaded;
    auto start = Clock::now();
    double decode_ms = 0;
    auto document = load_snapshot(db, &decode_ms);
    if (!document)
        return std::unexpected(document.error());
    auto rows = read_log(db);
    if (!rows)
        return std::unexpected(rows.error());
    loaded.load_ms = decode_ms;
    // The snapshot's decode time is subtracted from the total. For example, 12 ms overall with 8
    // ms decoding gives read_ms = 4.
    loaded.read_ms = ms_since(start) - decode_ms;

    start = Clock::now();
    std::map<std::int64_t, std::string> bad;
    for (const auto& row : *rows)
        if (auto damage = row_damage(row))
            bad.emplace(row.seq, *damage);
    // A row is loaded whole or not at all: one that fails halfway may have left its first
    // changes in the document, and changes made on top of them would then depend on a row that
    // is set aside. So the replay starts again from the snapshot without it.
    for (;;) {
        // Each restart adds one more seq to `bad`, so the loop runs at most one more time than
        // there are rows.
        bool restart = false;
        for (const auto& row : *rows) {
            if (bad.contains(row.seq))
                continue;
            if (auto applied = document->load_incremental(row.bytes); !applied) {
                bad.emplace(row.seq, applied.error().message);
                restart = true;
                break;
            }
        }
        if (!restart)
            break;
        // The document that absorbed part of the failed row is discarded; decode time is not
        // measured again.
        document = load_snapshot(db, nullptr);
        if (!document)
            return std::unexpected(document.error());
    }
    loaded.document = std::move(*document);
    loaded.replay_ms = ms_since(start);
    loaded.logged_changes = rows->size();
    // For example, 10 rows read with 2 set aside gives log_length 8 and set_aside 2.
    loaded.log_length = rows->size() - bad.size();
    loaded.set_aside = bad.size();

    // Rows that do not load are kept aside rather than deleted, so nothing is lost for good.
    for (const auto& [seq, reason] : bad)
        spdlog::warn("document store: change {} does not load ({}); set it aside", seq, reason);
    if (!bad.empty())
        quarantine(db, bad);
    return loaded;
}

Attempt<void> compact_on_disk(const Database& db)
{
    auto document = load_snapshot(db, nullptr);
    if (!document)
        return std::unexpected(document.error());
    auto rows = read_log(db);
    if (!rows)
        return std::unexpected(rows.error());
    // An empty log leaves the snapshot as it is, with no rewrite and no meta update.
    if (rows->empty())
        return {};
    std::vector<std::int64_t> waiting_rows;
    for (const auto& row : *rows) {
        // A row that does not load stays in the log, where the next open sets it aside.
        if (auto damage = row_damage(row))
            return store_error(Fault::Other, fmt::format("change {} does not load: {}", row.seq, *damage));
        // Comparing the queued count before and after each row shows whether that row left changes
        // waiting on missing dependencies.
        auto queued = document->queued_changes();
        if (auto applied = document->load_incremental(row.bytes); !applied)
            return store_error(Fault::Other,
                               fmt::format("change {} does not load: {}", row.seq, applied.error().message));
        if (document->queued_changes() > queued)
            waiting_rows.push_back(row.seq);
    }
    // If nothing is still queued after the full replay, later rows supplied every missing
    // dependency, so the rows that once queued changes can be dropped like the rest.
    if (document->queued_changes() == 0)
        waiting_rows.clear();
    auto bytes = document->save();
    // Rows came back ordered by seq and the log is non-empty, so this is the greatest seq read.
    // Rows appended after the read have larger seqs and survive the delete.
    auto last = rows->back().seq;
    return db.in_transaction([&]() -> Attempt<void> {
        if (auto put = db.put_snapshot(bytes); !put)
            return put;
        std::string keep;
        for (auto seq : waiting_rows)
            keep += fmt::format("{}{}", keep.empty() ? "" : ",", seq);
        // With no waiting rows, `keep` is empty and SQLite treats `NOT IN ()` as true, so every
        // row up to `last` is deleted.
        auto sql = fmt::format("DELETE FROM changes WHERE seq <= {} AND seq NOT IN ({})", last, keep);
        if (auto removed = db.exec(sql.c_str()); !removed)
            return removed;
        // Written in the same transaction as the new snapshot and the delete, so the recorded mark
        // always matches what was folded in.
        return db.write_meta("compacted_through", std::to_string(last));
    });
}

} // namespace ruvo_ui::persist
