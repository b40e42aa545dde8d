#include "platform/ui/persist/store_salvage.h"

#include <chrono>
#include <functional>
#include <set>
#include <sqlite3.h>
#include <vector>

#include <spdlog/spdlog.h>

#include "platform/crdt/document.h"
#include "platform/ui/persist/page_scan.h"
#include "platform/util/file.h"

namespace ruvo_ui::persist {

namespace fs = std::filesystem;

namespace {

// How many keys past an unreadable stretch are looked up one at a time before a table is given
// up; the store's keys are dense, so a stretch this long means the rest cannot be reached.
constexpr std::int64_t max_probes = 1'000'000;
// How far past the last key seen to look when the table's greatest key cannot be read.
constexpr std::int64_t probe_window = 65'536;

std::string sql_name(std::string_view name)
{
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

std::optional<std::int64_t> read_int(const Database& db, const std::string& sql)
{
    Statement s;
    if (!db.prepare(s, sql.c_str(), "salvage"))
        return std::nullopt;
    if (sqlite3_step(s.stmt) != SQLITE_ROW || sqlite3_column_type(s.stmt, 0) != SQLITE_INTEGER)
        return std::nullopt;
    return sqlite3_column_int64(s.stmt, 0);
}

struct Walk {
    std::uint64_t read = 0;
    bool complete = true; // no row was found unreadable
    std::set<std::int64_t> keys;
};

// Hands every row of `table` that reads to `use` (the statement stands on the row, its first
// column the rowid, then the table's columns), in rowid order. Where a scan fails, the keys after
// the last row read are looked up one by one until one reads, and the scan goes on from there.
Walk walk_rows(const Database& db, const std::string& table, std::optional<std::int64_t> greatest_hint,
               const std::function<void(sqlite3_stmt*)>& use)
{
    Walk walk;
    auto scan_sql = fmt::format("SELECT rowid, * FROM {} WHERE rowid >= ? ORDER BY rowid", sql_name(table));
    auto point_sql = fmt::format("SELECT rowid, * FROM {} WHERE rowid = ?", sql_name(table));
    auto greatest = read_int(db, fmt::format("SELECT max(rowid) FROM {}", sql_name(table)));
    if (greatest_hint && (!greatest || *greatest_hint > *greatest))
        greatest = greatest_hint;

    std::int64_t next = std::numeric_limits<std::int64_t>::min();
    std::int64_t last_seen = 0;
    std::int64_t probes = 0;
    auto take = [&](sqlite3_stmt* stmt) {
        auto rowid = sqlite3_column_int64(stmt, 0);
        use(stmt);
        ++walk.read;
        walk.keys.insert(rowid);
        last_seen = rowid;
        next = rowid == std::numeric_limits<std::int64_t>::max() ? rowid : rowid + 1;
    };
    for (;;) {
        Statement scan;
        if (!db.prepare(scan, scan_sql.c_str(), "salvage")) {
            walk.complete = false; // the table's definition itself does not read
            return walk;
        }
        sqlite3_bind_int64(scan.stmt, 1, next);
        int rc;
        while ((rc = sqlite3_step(scan.stmt)) == SQLITE_ROW)
            take(scan.stmt);
        if (rc == SQLITE_DONE)
            return walk;
        walk.complete = false;
        // Step over the stretch that does not read.
        std::int64_t first = next == std::numeric_limits<std::int64_t>::min() ? 1 : next;
        std::int64_t last = greatest ? std::max(*greatest, last_seen) : last_seen + probe_window;
        bool found = false;
        for (std::int64_t key = first; key <= last && probes < max_probes; ++key, ++probes) {
            Statement point;
            if (!db.prepare(point, point_sql.c_str(), "salvage"))
                return walk;
            sqlite3_bind_int64(point.stmt, 1, key);
            if (sqlite3_step(point.stmt) == SQLITE_ROW) {
                take(point.stmt);
                found = true;
                break;
            }
        }
        if (!found)
            return walk;
    }
}

struct TableInfo {
    std::string name;
    std::string sql;
};

std::vector<TableInfo> tables_of(const Database& db)
{
    std::vector<TableInfo> out;
    Statement s;
    if (!db.prepare(s, "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'",
                    "salvage"))
        return out;
    while (sqlite3_step(s.stmt) == SQLITE_ROW) {
        auto* name = reinterpret_cast<const char*>(sqlite3_column_text(s.stmt, 0));
        auto* sql = reinterpret_cast<const char*>(sqlite3_column_text(s.stmt, 1));
        if (name && sql)
            out.push_back({name, sql});
    }
    return out;
}

std::vector<std::string> indexes_of(const Database& db, const std::string& table)
{
    std::vector<std::string> out;
    Statement s;
    if (!db.prepare(s, "SELECT sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL AND tbl_name = ?",
                    "salvage"))
        return out;
    sqlite3_bind_text(s.stmt, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(s.stmt) == SQLITE_ROW)
        if (auto* sql = reinterpret_cast<const char*>(sqlite3_column_text(s.stmt, 0)))
            out.emplace_back(sql);
    return out;
}

// Inserts the columns of the row `from` stands on (after its rowid) into `table` of `to`.
class RowCopier {
public:
    RowCopier(const Database& to, const std::string& table, sqlite3_stmt* shape, const char* verb)
    {
        int columns = sqlite3_column_count(shape);
        std::string names, marks;
        for (int i = 1; i < columns; ++i) {
            names += (i > 1 ? ", " : "") + sql_name(sqlite3_column_name(shape, i));
            marks += i > 1 ? ", ?" : "?";
        }
        auto sql = fmt::format("{} INTO {}({}) VALUES({})", verb, sql_name(table), names, marks);
        m_ready = columns > 1 && to.prepare(m_insert, sql.c_str(), "salvage").has_value();
    }

    bool copy(sqlite3_stmt* from)
    {
        if (!m_ready)
            return false;
        sqlite3_reset(m_insert.stmt);
        for (int i = 1, n = sqlite3_column_count(from); i < n; ++i)
            sqlite3_bind_value(m_insert.stmt, i, sqlite3_column_value(from, i));
        return sqlite3_step(m_insert.stmt) == SQLITE_DONE;
    }

private:
    Statement m_insert;
    bool m_ready = false;
};

// A damaged file is read whole to be scanned; beyond this it is left to SQLite's reading alone.
constexpr std::uint64_t max_scanned_bytes = 1ull << 30;

// What the page scan found that SQLite could not reach: every snapshot that loads merges into
// one (older ones are part of newer ones' history), and every change row that checks out and
// was not copied already is added under its key.
void take_what_the_pages_hold(const fs::path& damaged, const Database& fresh, SalvageReport& report,
                              std::set<std::int64_t>& change_keys)
{
    auto database = util::read_file(damaged, max_scanned_bytes);
    if (!database)
        return;
    auto journal = damaged;
    journal += "-wal";
    auto wal = util::read_file(journal, max_scanned_bytes);
    std::optional<crdt::Document> snapshot;
    Statement insert;
    if (!fresh.prepare(insert, "INSERT OR IGNORE INTO changes(seq, bytes, sum) VALUES(?, ?, ?)", "salvage"))
        return;
    auto counts = scan_records(*database, wal ? std::span<const std::uint8_t>(*wal) : std::span<const std::uint8_t>{},
                               [&](const RawRecord& record) {
        if (record.values.size() < 2 || record.values.size() > 3 ||
            !std::holds_alternative<std::monostate>(record.values[0]))
            return;
        const auto* bytes = std::get_if<RawBlob>(&record.values[1]);
        if (!bytes)
            return;
        if (record.values.size() == 2) {
            if (auto loaded = crdt::Document::load(bytes->bytes)) {
                if (report.snapshot_recovered)
                    return; // the one SQLite read
                if (!snapshot)
                    snapshot = std::move(*loaded);
                else
                    (void)snapshot->merge(*loaded);
                return;
            }
        }
        const RawBlob* sum = record.values.size() == 3 ? std::get_if<RawBlob>(&record.values[2]) : nullptr;
        if (record.values.size() == 3 && !sum && !std::holds_alternative<std::monostate>(record.values[2]))
            return; // a set-aside row, with its reason
        if (change_keys.contains(record.rowid) || !holds_whole_changes(bytes->bytes) ||
            (sum && sum->bytes != row_checksum(bytes->bytes)))
            return;
        sqlite3_reset(insert.stmt);
        sqlite3_bind_int64(insert.stmt, 1, record.rowid);
        sqlite3_bind_blob64(insert.stmt, 2, bytes->bytes.data(), bytes->bytes.size(), SQLITE_STATIC);
        auto checksum = row_checksum(bytes->bytes);
        sqlite3_bind_blob(insert.stmt, 3, checksum.data(), static_cast<int>(checksum.size()), SQLITE_STATIC);
        if (sqlite3_step(insert.stmt) == SQLITE_DONE) {
            change_keys.insert(record.rowid);
            ++report.changes_recovered;
        }
    });
    if (snapshot && fresh.put_snapshot(snapshot->save())) {
        report.snapshot_recovered = true;
        report.snapshot_lost = false;
    }
    spdlog::info("salvage: scanned {} pages ({} from the journal): {} records, {} cells that did not decode",
                 counts.pages, counts.wal_pages, counts.records, counts.broken_cells);
}

// Copies the rows of one table that read and that `keep` accepts into the same table of `to`.
Walk copy_table(const Database& from, const Database& to, const TableInfo& table, const char* verb,
                std::optional<std::int64_t> greatest_hint = std::nullopt,
                const std::function<bool(sqlite3_stmt*)>& keep = {})
{
    std::optional<RowCopier> copier;
    return walk_rows(from, table.name, greatest_hint, [&](sqlite3_stmt* row) {
        if (keep && !keep(row))
            return;
        if (!copier)
            copier.emplace(to, table.name, row, verb);
        copier->copy(row);
    });
}

} // namespace

util::Result<fs::path> move_aside(const fs::path& path)
{
    auto stamp =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    auto aside = path;
    aside += fmt::format(".damaged-{}", stamp);
    for (int n = 2; fs::exists(aside); ++n) {
        aside = path;
        aside += fmt::format(".damaged-{}-{}", stamp, n);
    }
    std::error_code ec;
    fs::rename(path, aside, ec);
    if (ec)
        return util::fail("cannot move {} aside: {}", path.string(), ec.message());
    for (const char* suffix : {"-wal", "-shm"}) {
        auto from = path;
        from += suffix;
        auto to = aside;
        to += suffix;
        std::error_code ignored;
        if (fs::exists(from, ignored))
            fs::rename(from, to, ignored);
    }
    return aside;
}

Attempt<SalvageReport> salvage_rows(const fs::path& damaged, const Database& fresh)
{
    SalvageReport report;
    auto source = open_database_read_only(damaged);
    if (!source) {
        spdlog::warn("salvage: {}", source.error().message);
        report.damaged_tables.push_back("sqlite_master");
        std::set<std::int64_t> keys;
        auto written = fresh.in_transaction([&]() -> Attempt<void> {
            take_what_the_pages_hold(damaged, fresh, report, keys);
            return {};
        });
        if (!written)
            return std::unexpected(written.error());
        return report;
    }
    const Database& from = *source;
    auto note = [&](const Walk& walk, const char* table) {
        if (!walk.complete)
            report.damaged_tables.push_back(table);
        return walk;
    };
    auto written = fresh.in_transaction([&]() -> Attempt<void> {
        // The settings, but for the format and the session mark: the fresh store has its own.
        auto meta = copy_table(from, fresh, {"meta", ""}, "INSERT OR REPLACE", std::nullopt, [](sqlite3_stmt* row) {
            auto* key = reinterpret_cast<const char*>(sqlite3_column_text(row, 1));
            return key && std::string_view(key) != "format" && std::string_view(key) != "session";
        });
        note(meta, "meta");
        report.rows_recovered += meta.read;

        bool had_snapshot = false;
        auto snapshot = copy_table(from, fresh, {"snapshot", ""}, "INSERT OR REPLACE", std::nullopt, [&](sqlite3_stmt* row) {
            had_snapshot = true;
            auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(row, 2));
            auto size = static_cast<std::size_t>(sqlite3_column_bytes(row, 2));
            bool loads = crdt::Document::load(std::span<const std::uint8_t>(data, size)).has_value();
            report.snapshot_recovered = loads;
            return loads;
        });
        // A snapshot that does not read at all still leaves its trace in the table's count.
        if (!had_snapshot && read_int(from, "SELECT count(*) FROM snapshot").value_or(0) > 0)
            had_snapshot = true;
        report.snapshot_lost = (had_snapshot || !snapshot.complete) && !report.snapshot_recovered;
        if (report.snapshot_lost)
            report.damaged_tables.push_back("snapshot");

        // The log's keys run without gaps from the row after the last compaction to the greatest
        // key handed out, but for rows moved to quarantine.
        auto greatest = read_int(from, "SELECT seq FROM sqlite_sequence WHERE name = 'changes'");
        auto changes = note(copy_table(from, fresh, {"changes", ""}, "INSERT OR REPLACE", greatest), "changes");
        report.changes_recovered = changes.read;
        auto quarantine = note(copy_table(from, fresh, {"quarantine", ""}, "INSERT OR REPLACE"), "quarantine");
        report.rows_recovered += quarantine.read;
        // Rows SQLite could not reach may still be whole on their pages.
        if (!report.damaged_tables.empty())
            take_what_the_pages_hold(damaged, fresh, report, changes.keys);
        if (!changes.complete || greatest) {
            auto compacted = read_int(from, "SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'compacted_through'");
            std::int64_t first = 1;
            if (compacted)
                first = *compacted + 1;
            else if (!changes.keys.empty())
                first = *changes.keys.begin();
            std::int64_t last = greatest.value_or(changes.keys.empty() ? 0 : *changes.keys.rbegin());
            if (!changes.keys.empty())
                last = std::max(last, *changes.keys.rbegin());
            for (std::int64_t key = first; key <= last; ++key)
                if (!changes.keys.contains(key) && !quarantine.keys.contains(key))
                    ++report.changes_lost;
        }

        // Whatever else lives in the file (tables other programs or versions keep there).
        for (const auto& table : tables_of(from)) {
            if (table.name == "meta" || table.name == "snapshot" || table.name == "changes" ||
                table.name == "quarantine")
                continue;
            if (!fresh.exec(table.sql.c_str(), "salvage")) {
                report.damaged_tables.push_back(table.name);
                continue;
            }
            auto walk = copy_table(from, fresh, table, "INSERT OR REPLACE");
            report.rows_recovered += walk.read;
            if (!walk.complete)
                report.damaged_tables.push_back(table.name);
            for (const auto& index : indexes_of(from, table.name))
                (void)fresh.exec(index.c_str(), "salvage");
        }
        return {};
    });
    if (!written)
        return std::unexpected(written.error());
    return report;
}

Attempt<SalvageReport> rebuild_damaged(const fs::path& path, std::string reason,
                                       const std::function<Attempt<void>(const Database&)>& fill)
{
    auto building = path;
    building += ".rebuilding";
    for (const char* suffix : {"", "-wal", "-shm"}) {
        auto stale = building;
        stale += suffix;
        std::error_code ignored;
        fs::remove(stale, ignored);
    }
    SalvageReport report;
    {
        auto fresh = open_database(building);
        if (!fresh)
            return std::unexpected(fresh.error());
        auto salvaged = salvage_rows(path, *fresh);
        if (!salvaged)
            return std::unexpected(salvaged.error());
        report = std::move(*salvaged);
        if (fill)
            if (auto filled = fill(*fresh); !filled)
                return std::unexpected(filled.error());
        // Closing folds the new file's journal into it, so one file is all that is renamed.
    }
    auto aside = move_aside(path);
    if (!aside)
        return store_error(Fault::Other, aside.error().message);
    std::error_code ec;
    fs::rename(building, path, ec);
    if (ec)
        return store_error(Fault::Other, fmt::format("cannot put the rebuilt store in place: {}", ec.message()));
    report.aside = *aside;
    report.reason = std::move(reason);
    return report;
}

} // namespace ruvo_ui::persist
