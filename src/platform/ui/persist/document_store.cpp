/*
 * Opens a SQLite-backed store for a CRDT document and then keeps it written from a single writer
 * thread. Opening loads the store or rebuilds it when it is damaged, checks the session mark
 * against the journal, and merges a legacy document and a leftover recovery file. After that, the
 * owner commits edits and posts jobs (Append, Compact, Replace, Rebuild), each under the next
 * generation, into a queue shared under m_mutex. The writer works on the front job and raises
 * m_durable to its generation, which flush waits for. A failed job stays at the front and is
 * retried, and a Damaged fault blocks every job but the Rebuild the owner posts next. On
 * destruction, jobs that are still queued go to the recovery file that the next open merges.
 */
#include "platform/ui/persist/document_store.h"

#include <algorithm>
#include <map>
#include <sqlite3.h>

#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include "platform/ui/persist/recovery_file.h"
#include "platform/ui/persist/store_log.h"
#include "platform/util/file.h"

namespace ruvo_ui::persist {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Appends to the whole file name instead of replacing the extension, so store.sqlite becomes
// store.sqlite-wal.
fs::path with_suffix(const fs::path& path, std::string_view suffix)
{
    auto out = path;
    out += suffix;
    return out;
}

// What load hands back: the replayed document, the log length the store reports, whether the
// legacy merge is on record, how many rows were set aside, and timings.
struct Loaded {
    crdt::Document document;
    std::uint64_t log_length = 0;
    bool legacy_merged = false;
    std::uint64_t set_aside = 0;
    OpenTimings timings;
};

// The format mark is checked first. A mismatched or missing mark (shown as ?) fails as
// Fault::Other, which open_store never tries to rebuild. The legacy mark counts by its presence
// alone, whatever value it holds.
Attempt<Loaded> load(const Database& db)
{
    auto format = db.read_meta("format");
    if (!format)
        return std::unexpected(format.error());
    if (*format != store_format)
        return store_error(Fault::Other, fmt::format("the store has format {}, which this program does not know",
                                                     format->value_or("?")));
    auto legacy = db.read_meta("legacy_merged");
    if (!legacy)
        return std::unexpected(legacy.error());
    auto log = load_document(db);
    if (!log)
        return std::unexpected(log.error());
    Loaded loaded;
    loaded.document = std::move(log->document);
    loaded.log_length = log->log_length;
    loaded.legacy_merged = legacy->has_value();
    loaded.set_aside = log->set_aside;
    loaded.timings.read_ms = log->read_ms;
    loaded.timings.load_ms = log->load_ms;
    loaded.timings.replay_ms = log->replay_ms;
    loaded.timings.logged_changes = log->logged_changes;
    return loaded;
}

// The snapshot is described as recovered if it was recovered, otherwise as lost if it was lost,
// otherwise as absent. The damaged-tables suffix appears only when some tables are listed.
void log_repair(const fs::path& path, const SalvageReport& report)
{
    spdlog::error("document store {} was damaged ({}); kept it as {} and rebuilt the store from what still "
                  "read: the snapshot {}, {} logged changes ({} lost), {} other rows{}{}",
                  path.string(), report.reason, report.aside.string(),
                  report.snapshot_recovered ? "recovered" : (report.snapshot_lost ? "lost" : "absent"),
                  report.changes_recovered, report.changes_lost, report.rows_recovered,
                  report.damaged_tables.empty() ? "" : "; damaged tables: ",
                  fmt::join(report.damaged_tables, ", "));
}

// Puts the changes of the recovery file into the document; how many sections it held and how
// many of them did not check out.
struct RecoveryMerge {
    std::uint64_t merged = 0;
    std::uint64_t damaged = 0;
};

// An unreadable file counts as one damaged section and merges nothing. Otherwise each Changes
// section is applied as change bytes, and any other section is loaded as a whole document and
// merged. A section that fails is logged and counted as damaged, and the sections after it are
// still applied.
RecoveryMerge merge_recovery(const fs::path& file, crdt::Document& doc)
{
    RecoveryMerge result;
    auto contents = read_recovery(file);
    if (!contents) {
        spdlog::error("cannot read the recovery file {}: {}", file.string(), contents.error().message);
        result.damaged = 1;
        return result;
    }
    result.damaged = contents->damaged_sections;
    for (const auto& section : contents->sections) {
        util::Result<void> applied;
        if (section.kind == RecoverySection::Kind::Changes) {
            applied = doc.apply_changes(section.bytes);
        } else if (auto saved = crdt::Document::load(section.bytes); !saved) {
            applied = std::unexpected(saved.error());
        } else {
            applied = doc.merge(*saved);
        }
        if (applied) {
            ++result.merged;
        } else {
            spdlog::error("a section of the recovery file {} does not apply: {}", file.string(),
                          applied.error().message);
            ++result.damaged;
        }
    }
    return result;
}

} // namespace

// The steps run in this order: load or rebuild, check and set the session mark, prime incremental
// saving, merge the legacy document, then merge the recovery file. Only after all of them does
// constructing the store start the writer thread.
util::Result<Handle> open_store(const fs::path& dir, std::string_view name, StoreOptions options,
                                const std::optional<fs::path>& legacy_document)
{
    if (auto made = util::ensure_private_directory(dir); !made)
        return util::fail("cannot create the document store folder: {}", made.error().message);
    auto path = dir / (std::string(name) + ".sqlite");
    auto start = Clock::now();
    std::vector<StoreReport> reports;

    std::error_code ec;
    // SQLite takes an empty file for a new database; ours never leave one behind, so an empty
    // file means something cut the store short.
    std::optional<std::string> damage;
    // The file is marked damaged only when its size reads as zero with no error. A missing file is
    // not a regular file, so damage stays empty and SQLite creates the store.
    if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) == 0 && !ec)
        damage = "the database file is empty";
    // This is sampled before SQLite opens the file, so it shows what the last session left beside
    // it.
    bool journal_present = fs::exists(with_suffix(path, "-wal"), ec);

    Database db;
    Loaded loaded;
    // Each pass either loads the store or rebuilds it from a known damage and loops. Only
    // Fault::Damaged leads to a rebuild, and a failure with attempt > 1 returns. Example: attempt
    // 0 fails as damaged and is rebuilt, attempt 1 fails as damaged and is rebuilt, attempt 2
    // fails and the open fails. So there are at most two rebuilds.
    for (int attempt = 0;; ++attempt) {
        if (!damage) {
            auto opened = open_database(path);
            Attempt<Loaded> result = opened ? load(*opened) : std::unexpected(opened.error());
            if (result) {
                db = std::move(*opened);
                loaded = std::move(*result);
                break;
            }
            if (result.error().fault != Fault::Damaged || attempt > 1)
                return util::fail("cannot open the document store {}: {}", path.string(), result.error().message);
            damage = result.error().message;
        }
        auto rebuilt = rebuild_damaged(path, *damage);
        if (!rebuilt)
            return util::fail("the document store {} is damaged ({}) and cannot be rebuilt: {}", path.string(),
                              *damage, rebuilt.error().message);
        log_repair(path, *rebuilt);
        reports.push_back({StoreReport::Kind::Repaired, 0, rebuilt->aside, std::move(*rebuilt)});
        damage.reset();
        journal_present = true; // the rebuilt store starts a session of its own
    }
    if (loaded.set_aside > 0)
        reports.push_back({StoreReport::Kind::RowsSetAside, loaded.set_aside, {}, std::nullopt});

    // A session mark in the database file itself: "open" from here until a clean close. Found
    // "open" with no journal beside the file, it means the journal, with the last changes
    // written before the program stopped, was lost.
    if (auto session = db.read_meta("session"); session && *session == "open" && !journal_present) {
        spdlog::error("document store {}: its write-ahead log is missing after an unclean exit; the last changes "
                      "written before it may be lost",
                      path.string());
        reports.push_back({StoreReport::Kind::JournalMissing, 0, {}, std::nullopt});
    }
    // If the mark cannot be written, the open goes on with a warning and no checkpoint. Otherwise
    // a passive checkpoint copies what it can of the journal into the database file without
    // waiting on anyone.
    if (auto marked = db.write_meta("session", "open"); !marked)
        spdlog::warn("document store {}: {}", path.string(), marked.error().message);
    else
        sqlite3_wal_checkpoint_v2(db.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);

    auto& doc = loaded.document;
    // What was just loaded is on disk already; start the incremental saves after it.
    (void)doc.save_incremental();

    // The legacy merge happens once. A missing legacy file is recorded as absent so it is not
    // looked for again, while a read, load or merge failure only warns and leaves the mark unset
    // for the next open. A successful merge appends its changes and sets the mark in one
    // transaction, and only a failure of that write fails the open.
    if (legacy_document && !loaded.legacy_merged) {
        std::error_code exists_ec;
        if (!fs::exists(*legacy_document, exists_ec)) {
            loaded.legacy_merged = true;
            (void)db.write_meta("legacy_merged", "absent");
        } else if (auto bytes = util::read_file(*legacy_document); !bytes) {
            spdlog::warn("cannot read the legacy document {}: {}", legacy_document->string(), bytes.error().message);
        } else if (auto legacy = crdt::Document::load(*bytes); !legacy) {
            spdlog::warn("the legacy document {} does not load: {}", legacy_document->string(), legacy.error().message);
        } else if (auto merged = doc.merge(*legacy); !merged) {
            spdlog::warn("cannot merge the legacy document {}: {}", legacy_document->string(), merged.error().message);
        } else {
            auto changes = doc.save_incremental();
            auto written = db.in_transaction([&]() -> Attempt<void> {
                if (!changes.empty())
                    if (auto put = db.append_change(changes); !put)
                        return put;
                return db.write_meta("legacy_merged", "merged");
            });
            if (!written)
                return util::fail("cannot store the legacy document: {}", written.error().message);
            loaded.legacy_merged = true;
            // The merge is a single change row, so the log grows by one, or by nothing when the
            // legacy document added nothing new.
            loaded.log_length += changes.empty() ? 0 : 1;
            spdlog::info("merged the legacy document {} into the document store", legacy_document->string());
        }
    }

    // What a session could not write before it closed. Once it is in the store the file goes;
    // until then (no room now, say) it stays, and its changes wait in the document like any
    // other unsaved ones.
    auto recovery = with_suffix(dir / std::string(name), ".recovery");
    std::vector<std::uint8_t> unsaved;
    if (fs::exists(recovery, ec)) {
        auto merge = merge_recovery(recovery, doc);
        auto changes = doc.save_incremental();
        // When the file added nothing new, there is nothing to write and the file counts as
        // stored.
        auto written = changes.empty() ? Attempt<void>{} : db.append_change(changes);
        if (written) {
            loaded.log_length += changes.empty() ? 0 : 1;
            if (merge.damaged > 0) {
                // A file with damaged sections is kept under a name ending in .damaged- and the
                // current Unix time in seconds, and is reported with that name and the damaged
                // count.
                auto kept = with_suffix(recovery, fmt::format(".damaged-{}", std::chrono::duration_cast<std::chrono::seconds>(
                                                                                  std::chrono::system_clock::now().time_since_epoch())
                                                                                  .count()));
                fs::rename(recovery, kept, ec);
                reports.push_back({StoreReport::Kind::RecoveryDamaged, merge.damaged, kept, std::nullopt});
            } else {
                fs::remove(recovery, ec);
            }
            if (merge.merged > 0)
                reports.push_back({StoreReport::Kind::Recovered, merge.merged, recovery, std::nullopt});
            spdlog::info("document store {}: put {} sections of the recovery file into the store ({} did not check out)",
                         path.string(), merge.merged, merge.damaged);
        } else {
            spdlog::error("document store {}: cannot store the recovery file's changes yet: {}", path.string(),
                          written.error().message);
            // They stay unsaved, like any change made from now on: the writer takes them first.
            unsaved = std::move(changes);
        }
    }

    loaded.timings.total_ms = ms_since(start);
    Handle store(new DocumentStore(std::move(path), std::move(db), std::move(doc), loaded.log_length,
                                   loaded.legacy_merged, options, loaded.timings, std::move(reports)));
    // The unsaved bytes take the next generation, so flush and durable_generation wait for them
    // like for any later change.
    if (!unsaved.empty())
        store->post(DocumentStore::Job{DocumentStore::Job::Kind::Append, std::move(unsaved), ++store->m_generation});
    // A long log is folded on the writer thread; opening does not wait for it.
    store->maybe_compact();
    return store;
}

util::Result<Handle> open(const fs::path& dir, std::string_view name)
{
    return open_store(dir, name, {}, std::nullopt);
}

util::Result<Handle> open_migrating(const fs::path& dir, std::string_view name, const fs::path& legacy_document)
{
    return open_store(dir, name, {}, legacy_document);
}

// The writer thread starts only after every member is initialised, because run_writer reads the
// shared state at once.
DocumentStore::DocumentStore(fs::path path, Database db, crdt::Document document, std::uint64_t log_length,
                             bool legacy_merged, StoreOptions options, OpenTimings timings,
                             std::vector<StoreReport> reports)
    : m_path(std::move(path)), m_document(std::move(document)), m_options(options), m_legacy_merged(legacy_merged),
      m_open_timings(timings), m_db(std::move(db)), m_log_length(log_length), m_reports(std::move(reports))
{
    m_writer = std::thread([this] { run_writer(); });
}

DocumentStore::~DocumentStore()
{
    // In order: pending edits are posted, failed writes are retried at once, the owner waits at
    // most last_chance, and the writer is stopped and joined. Only then are the leftover
    // non-compact jobs written to the recovery file. Nothing is in flight by then, so they are
    // taken from index 0.
    save_committed();
    // A last chance for writes that failed (space may have been freed meanwhile); healthy
    // writes finish in this time too.
    retry_now();
    flush_for(m_options.last_chance);
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_writer.join();
    std::lock_guard lock(m_mutex);
    bool unsaved = std::any_of(m_jobs.begin(), m_jobs.end(), [](const Job& job) { return job.kind != Job::Kind::Compact; });
    if (unsaved) {
        if (auto kept = write_recovery_locked(0); kept)
            spdlog::warn("document store {}: what could not be written is in {}; the next start stores it",
                         m_path.string(), recovery_path().string());
        else
            spdlog::error("document store {}: changes could not be written and the recovery file cannot be "
                          "written either: {}",
                          m_path.string(), kept.error().message);
    }
    // Unless the clean close is on record, the journal must stay: the next open would otherwise
    // take its absence for a lost one.
    if (!m_db.write_meta("session", "closed")) {
        int persist = 1;
        sqlite3_file_control(m_db.get(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    }
    m_db.close();
}

fs::path DocumentStore::recovery_path() const
{
    // This matches the path open_store reads: for dir/store.sqlite it is dir/store.recovery.
    auto name = m_path.stem().string();
    return m_path.parent_path() / (name + ".recovery");
}

std::uint64_t DocumentStore::save_committed()
{
    // Commits pending ops, then either hands the writer the whole document for a rebuild or posts
    // the new incremental bytes as an Append under the next generation. The rebuild is posted only
    // once per damage. Returns the generation a flush would wait for, which is the current one
    // when nothing new was posted.
    if (m_document.pending_ops() > 0)
        m_document.commit();
    bool rebuild = false;
    {
        std::lock_guard lock(m_mutex);
        rebuild = m_awaiting_rebuild && !m_rebuild_posted;
    }
    if (rebuild) {
        request_rebuild();
        return m_generation;
    }
    auto bytes = m_document.save_incremental();
    if (bytes.empty())
        return m_generation;
    post(Job{Job::Kind::Append, std::move(bytes), ++m_generation});
    return m_generation;
}

// The writer found the database damaged: it gets the whole document to rebuild the store with,
// which holds every change it was still to append.
void DocumentStore::request_rebuild()
{
    // The full snapshot supersedes every queued Append, so those are dropped, except the one the
    // writer is writing now, which stays at the front. Calling save_incremental starts later
    // incremental saves after this snapshot.
    auto snapshot = m_document.save();
    (void)m_document.save_incremental();
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_jobs, [&](const Job& job) {
            return job.kind == Job::Kind::Append && !(m_in_flight && &job == &m_jobs.front());
        });
        m_jobs.push_back(Job{Job::Kind::Rebuild, std::move(snapshot), ++m_generation});
        m_rebuild_posted = true;
    }
    m_wake.notify_one();
}

void DocumentStore::compact()
{
    // Posting the pending changes first puts the compaction behind them in the queue.
    save_committed();
    post(Job{Job::Kind::Compact, {}, ++m_generation});
}

void DocumentStore::replace(crdt::Document replacement)
{
    // The Replace job writes this snapshot and empties the change log in one transaction.
    m_document = std::move(replacement);
    auto snapshot = m_document.save();
    (void)m_document.save_incremental(); // the snapshot holds everything so far
    post(Job{Job::Kind::Replace, std::move(snapshot), ++m_generation});
}

void DocumentStore::maybe_compact()
{
    bool long_log;
    {
        std::lock_guard lock(m_mutex);
        // No compaction is posted while the last write failed.
        long_log = m_log_length >= m_options.compact_after_changes && !m_error;
    }
    if (long_log)
        compact();
}

std::uint64_t DocumentStore::changes_in_log() const
{
    std::lock_guard lock(m_mutex);
    return m_log_length;
}

std::uint64_t DocumentStore::durable_generation() const
{
    std::lock_guard lock(m_mutex);
    return m_durable;
}

StoreHealth DocumentStore::health() const
{
    std::lock_guard lock(m_mutex);
    StoreHealth health;
    if (m_error) {
        health.problem = m_error->fault;
        health.message = m_error->message;
    }
    // Unsaved bytes count every queued job except compactions, the one being written included.
    for (const auto& job : m_jobs)
        if (job.kind != Job::Kind::Compact)
            health.unsaved_bytes += job.bytes.size();
    return health;
}

void DocumentStore::set_on_change(std::function<void()> on_change)
{
    std::lock_guard lock(m_mutex);
    m_on_change = std::move(on_change);
}

std::vector<StoreReport> DocumentStore::take_reports()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_reports, {});
}

// Waits only for the generation current at the call. It returns the error message as soon as a
// write has failed and that generation is not yet durable.
util::Result<void> DocumentStore::flush()
{
    std::unique_lock lock(m_mutex);
    auto target = m_generation;
    m_written.wait(lock, [&] { return m_durable >= target || m_error; });
    if (m_durable >= target)
        return {};
    return util::fail(m_error->message);
}

// Unlike flush, this ignores errors and only gives up after `timeout`, returning whether the
// target generation became durable.
bool DocumentStore::flush_for(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    auto target = m_generation;
    return m_written.wait_for(lock, timeout, [&] { return m_durable >= target; });
}

void DocumentStore::retry_now()
{
    {
        std::lock_guard lock(m_mutex);
        m_retry_now = true;
    }
    m_wake.notify_all();
}

util::Result<void> DocumentStore::write_recovery()
{
    std::lock_guard lock(m_mutex);
    // The job being written stays with the writer; should it fail too, it is kept for next time.
    return write_recovery_locked(m_in_flight ? 1 : 0);
}

// Expects m_mutex to be held. Puts every queued job from first_job on into the recovery file,
// skipping compactions. Only if the append succeeds are those jobs, compactions included, dropped
// and m_durable raised to the highest generation among them; on failure the queue is left as it
// was.
util::Result<void> DocumentStore::write_recovery_locked(std::size_t first_job)
{
    std::vector<RecoverySection> sections;
    std::uint64_t generation = 0;
    for (std::size_t i = first_job; i < m_jobs.size(); ++i) {
        const auto& job = m_jobs[i];
        if (job.kind == Job::Kind::Compact)
            continue;
        auto kind = job.kind == Job::Kind::Append ? RecoverySection::Kind::Changes : RecoverySection::Kind::Document;
        sections.push_back({kind, job.bytes});
        generation = std::max(generation, job.generation);
    }
    if (sections.empty())
        return {};
    if (auto kept = append_recovery(recovery_path(), sections); !kept)
        return kept;
    m_jobs.erase(m_jobs.begin() + static_cast<std::ptrdiff_t>(first_job), m_jobs.end());
    // Safe in the recovery file, they count as written: the next open stores them.
    m_durable = std::max(m_durable, generation);
    m_written.notify_all();
    return {};
}

// Posting keeps the queue short. Example: with [Append 5 (in flight)], posting Append 6 pushes a
// new job, and then posting Append 7 merges into Append 6, which takes generation 7. The back is
// the in-flight job only when it is the sole job, since the writer works on the front.
void DocumentStore::post(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        // Consecutive appends merge into one write (change bytes concatenate), but never into the
        // one the writer is writing.
        bool back_in_flight = m_in_flight && m_jobs.size() == 1;
        if (job.kind == Job::Kind::Append && !m_jobs.empty() && m_jobs.back().kind == Job::Kind::Append &&
            !back_in_flight) {
            auto& last = m_jobs.back();
            last.bytes.insert(last.bytes.end(), job.bytes.begin(), job.bytes.end());
            last.generation = job.generation;
        } else if (job.kind == Job::Kind::Compact && !m_jobs.empty() && m_jobs.back().kind == Job::Kind::Compact &&
                   !back_in_flight) {
            m_jobs.back().generation = job.generation;
        } else {
            m_jobs.push_back(std::move(job));
        }
    }
    m_wake.notify_one();
}

// Runs on the writer thread with m_mutex released, apart from the rebuild's bookkeeping at the
// end. `damage` is used only by Rebuild, as the reason recorded for it.
Attempt<void> DocumentStore::write(const Job& job, const std::string& damage)
{
    switch (job.kind) {
    case Job::Kind::Append:
        return m_db.append_change(job.bytes);
    case Job::Kind::Compact: {
        auto written = compact_on_disk(m_db);
        // The log just became garbage; give its pages back instead of keeping a large WAL.
        if (written) {
            sqlite3_exec(m_db.get(), "PRAGMA incremental_vacuum", nullptr, nullptr, nullptr);
            sqlite3_wal_checkpoint_v2(m_db.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        }
        return written;
    }
    case Job::Kind::Replace:
        return m_db.in_transaction([&]() -> Attempt<void> {
            if (auto put = m_db.put_snapshot(job.bytes); !put)
                return put;
            return m_db.exec("DELETE FROM changes");
        });
    case Job::Kind::Rebuild: {
        // The connection is closed before the rebuild and reopened after it whether or not the
        // rebuild worked, so a later retry has a database whenever reopening succeeds. The fresh
        // store gets the owner's snapshot and the open session mark in one transaction.
        m_db.close();
        auto rebuilt = rebuild_damaged(m_path, damage, [&](const Database& fresh) -> Attempt<void> {
            return fresh.in_transaction([&]() -> Attempt<void> {
                if (auto put = fresh.put_snapshot(job.bytes); !put)
                    return put;
                return fresh.write_meta("session", "open");
            });
        });
        auto reopened = open_database(m_path);
        if (reopened)
            m_db = std::move(*reopened);
        if (!rebuilt)
            return std::unexpected(rebuilt.error());
        if (!reopened)
            return std::unexpected(reopened.error());
        log_repair(m_path, *rebuilt);
        std::lock_guard lock(m_mutex);
        // The log length becomes the number of changes the rebuild recovered.
        m_log_length = rebuilt->changes_recovered;
        m_reports.push_back({StoreReport::Kind::Repaired, 0, rebuilt->aside, std::move(*rebuilt)});
        m_awaiting_rebuild = false;
        m_rebuild_posted = false;
        if (m_on_change)
            m_on_change();
        return {};
    }
    }
    return {};
}

bool DocumentStore::writer_can_start() const
{
    if (m_jobs.empty())
        return false;
    // A damaged database takes nothing but the rebuild.
    return !m_awaiting_rebuild || m_jobs.front().kind == Job::Kind::Rebuild;
}

// The loop has three phases. While writes are unsynced, it waits up to sync_after for work, and a
// quiet period triggers a passive checkpoint with the lock released. Otherwise it marks the front
// job in flight and writes it unlocked; on success it pops the job and raises m_durable to its
// generation. A failure records the error, keeps the job, and waits for retry_interval or
// retry_now.
void DocumentStore::run_writer()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_unsynced && !m_stopping &&
            !m_wake.wait_for(lock, m_options.sync_after, [&] { return m_stopping || writer_can_start(); })) {
            // The writes paused: put the journal on the disk.
            m_unsynced = false;
            lock.unlock();
            sqlite3_wal_checkpoint_v2(m_db.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            lock.lock();
            continue;
        }
        m_wake.wait(lock, [&] { return m_stopping || writer_can_start(); });
        if (!writer_can_start())
            return; // stopping; what is left goes to the recovery file
        Job& job = m_jobs.front();
        if (m_stopping && job.kind == Job::Kind::Compact) {
            // Closing does not wait for a compaction; the next open asks for it again.
            m_durable = std::max(m_durable, job.generation);
            m_jobs.pop_front();
            m_written.notify_all();
            continue;
        }
        m_in_flight = true;
        // The last error's message becomes the reason given to a rebuild.
        std::string damage = m_error ? m_error->message : "a write found it damaged";
        lock.unlock();
        auto written = write(job, damage);
        lock.lock();
        m_in_flight = false;
        // A failed compaction is dropped like a successful one, but the log length and any
        // standing error stay as they were.
        if (written || job.kind == Job::Kind::Compact) {
            if (!written) {
                // The log still holds everything; a later compaction or open tries again.
                spdlog::warn("document store {}: cannot compact: {}", m_path.string(), written.error().message);
            } else {
                m_unsynced = true;
                if (job.kind == Job::Kind::Append)
                    ++m_log_length;
                else if (job.kind == Job::Kind::Compact || job.kind == Job::Kind::Replace)
                    m_log_length = 0;
                if (m_error) {
                    spdlog::info("document store {}: writing works again", m_path.string());
                    if (m_on_change)
                        m_on_change();
                }
                m_error.reset();
                m_logged_error.clear();
            }
            m_durable = std::max(m_durable, job.generation);
            m_jobs.pop_front();
            m_written.notify_all();
            continue;
        }
        // The write failed: the job stays at the front and is tried again.
        bool news = !m_error || m_error->fault != written.error().fault;
        m_error = written.error();
        if (m_error->message != m_logged_error) {
            spdlog::error("document store {}: {}; keeping the changes and trying again", m_path.string(),
                          m_error->message);
            m_logged_error = m_error->message;
        }
        if (m_error->fault == Fault::Damaged && job.kind != Job::Kind::Rebuild)
            m_awaiting_rebuild = true; // the owner hands over the document to rebuild from
        if (news && m_on_change)
            m_on_change();
        m_written.notify_all();
        // When stopping, the failed job stays queued for the destructor to put into the recovery
        // file.
        if (m_stopping)
            return;
        m_wake.wait_for(lock, m_options.retry_interval, [&] { return m_stopping || m_retry_now; });
        m_retry_now = false;
    }
}

} // namespace ruvo_ui::persist
