#pragma once
// Keeps one CRDT document in an SQLite database (WAL mode): a snapshot of the whole document plus
// a log of the changes committed since, each appended in its own transaction. Opening loads the
// snapshot and replays the log; a long log is folded into a new snapshot.
//
// Nothing handed to the store is dropped. A write that fails (a full disk, a file that became
// read-only) is kept and tried again, and `health` says what stands in the way until it works;
// what is still unwritten when the store closes goes to a recovery file beside it, which the
// next open puts into the store. A database found damaged, at open or by a write, is rebuilt
// from every row that still reads and the damaged file is kept aside. A logged row that does not
// load is set aside whole (quarantine), so nothing of it stays in the document. The files are
// private to their owner. `take_reports` hands over what the user should hear about once.
//
// Threads: the store and its document belong to the thread that opened it (the UI thread).
// Writes to disk happen on the store's own writer thread; the owner hands changes over without
// waiting for I/O. A killed program loses at most the change being written; a power cut at most
// the writes of the last `sync_after`. Neither makes the store unreadable.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/crdt/document.h"
#include "platform/ui/persist/store_database.h"
#include "platform/ui/persist/store_salvage.h"
#include "platform/util/result.h"

namespace ruvo_ui::persist {

struct StoreOptions {
    // Fold the log into a snapshot when it holds this many changes at open, or when
    // maybe_compact finds it this long.
    std::uint64_t compact_after_changes = 2'000;
    // How long the writer waits before trying a failed write again.
    std::chrono::milliseconds retry_interval{1'000};
    // How long closing waits for a failing write to work before it turns to the recovery file.
    std::chrono::milliseconds last_chance{2'000};
    // How long after the last write the journal is synced to the disk: what a power cut may
    // take. A killed program loses nothing the writer has written.
    std::chrono::milliseconds sync_after{1'000};
};

// Where the time of an open went, in milliseconds.
struct OpenTimings {
    double read_ms = 0;   // reading the snapshot and the change log out of the database
    double load_ms = 0;   // decoding the snapshot into a document
    double replay_ms = 0; // applying the logged changes
    double total_ms = 0;  // the whole open, database setup and a legacy merge included
    std::uint64_t logged_changes = 0;
};

// Whether what the owner hands over reaches the disk.
struct StoreHealth {
    // What stands in the way of writing; nothing while writes succeed.
    std::optional<Fault> problem;
    std::string message; // the failure in the database's own words
    // Bytes of changes handed over and not yet on disk (nor in the recovery file).
    std::uint64_t unsaved_bytes = 0;
};

// Something about the stored data the user should hear of once.
struct StoreReport {
    enum class Kind {
        Repaired,        // the database was damaged: `salvage` says what was kept
        JournalMissing,  // the write-ahead log was gone after the program last stopped abruptly
        RowsSetAside,    // `count` logged rows did not load and were set aside whole
        Recovered,       // `count` sections of the recovery file are in the store now
        RecoveryDamaged, // `count` sections of it did not check out; the file was kept at `path`
    };
    Kind kind;
    std::uint64_t count = 0;
    std::filesystem::path path;
    std::optional<SalvageReport> salvage;
};

class DocumentStore {
public:
    // Opens `<dir>/<name>.sqlite`, creating the folder and the database as needed.
    static util::Result<std::unique_ptr<DocumentStore>> open(const std::filesystem::path& dir, std::string_view name,
                                                             StoreOptions options = {});
    // Writes what is pending (waiting a moment for a failing write to recover), puts what still
    // cannot be written into the recovery file, and stops the writer thread.
    ~DocumentStore();
    DocumentStore(const DocumentStore&) = delete;
    DocumentStore& operator=(const DocumentStore&) = delete;

    crdt::Document& document() { return m_document; }
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path recovery_path() const;

    // Commits the document's open transaction, then hands every change committed since the
    // previous call to the writer. Returns the generation that will be durable once written.
    // When the writer found the database damaged, also hands it the document to rebuild from.
    std::uint64_t save_committed();

    // The latest generation known to be on disk.
    std::uint64_t durable_generation() const;

    // Waits until everything handed over is on disk; the writer's error if it failed.
    util::Result<void> flush();
    // Waits at most `timeout` for everything handed over to be on disk; whether it is.
    bool flush_for(std::chrono::milliseconds timeout);
    // Asks the writer to try a failed write again now rather than after its pause.
    void retry_now();

    // Puts what the writer has not written yet into the recovery file, and takes it off the
    // writer's hands. Nothing to write is success.
    util::Result<void> write_recovery();

    // Folds the log into a new snapshot and drops the rows it covers. The writer thread does
    // all of it from what is on disk, so the owner's thread only posts the request.
    void compact();

    // Compacts when the log has grown past the configured length.
    void maybe_compact();

    // Puts `replacement` in the place of the document, on disk too: its snapshot and an empty
    // change log are written in one transaction, so a crash leaves one document or the other.
    void replace(crdt::Document replacement);

    StoreHealth health() const;
    // Called on the writer thread whenever health() or the reports change, or the writer needs
    // the owner (a damaged database waits for the document to be rebuilt from), so the owner
    // can look at once: the window asks for a frame. It must not call back into the store.
    void set_on_change(std::function<void()> on_change);
    // What happened to the stored data since the last call: at open, and when a damaged
    // database was rebuilt while running.
    std::vector<StoreReport> take_reports();

    const OpenTimings& open_timings() const { return m_open_timings; }

    // Whether a legacy document has been merged into this store, now or at an earlier open.
    bool legacy_merged() const { return m_legacy_merged; }

    std::uint64_t changes_in_log() const;

private:
    struct Job {
        enum class Kind { Append, Compact, Replace, Rebuild } kind;
        std::vector<std::uint8_t> bytes; // changes, or a saved document for Replace and Rebuild
        std::uint64_t generation;
    };

    friend util::Result<std::unique_ptr<DocumentStore>> open_store(const std::filesystem::path&, std::string_view,
                                                                   StoreOptions,
                                                                   const std::optional<std::filesystem::path>&);

    DocumentStore(std::filesystem::path path, Database db, crdt::Document document, std::uint64_t log_length,
                  bool legacy_merged, StoreOptions options, OpenTimings timings, std::vector<StoreReport> reports);
    void run_writer();
    bool writer_can_start() const;
    Attempt<void> write(const Job& job, const std::string& damage);
    void post(Job job);
    void request_rebuild();
    util::Result<void> write_recovery_locked(std::size_t first_job);

    std::filesystem::path m_path;
    crdt::Document m_document;
    StoreOptions m_options;
    std::uint64_t m_generation = 0;
    bool m_legacy_merged = false;
    OpenTimings m_open_timings;

    // Shared with the writer thread under m_mutex.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_written;
    Database m_db;                      // used by the writer; by the owner only before and after it runs
    std::deque<Job> m_jobs;             // the front one is being written while m_in_flight
    bool m_in_flight = false;
    bool m_awaiting_rebuild = false;    // the database is damaged; appends wait for a Rebuild
    bool m_rebuild_posted = false;
    bool m_retry_now = false;
    bool m_unsynced = false;            // written since the journal was last synced
    std::uint64_t m_durable = 0;
    std::uint64_t m_log_length = 0;
    std::optional<StoreError> m_error;  // the last write's failure, until one succeeds
    std::string m_logged_error;         // the failure last logged, so a retry loop logs it once
    std::vector<StoreReport> m_reports;
    std::function<void()> m_on_change;
    bool m_stopping = false;
    std::thread m_writer;
};

using Handle = std::unique_ptr<DocumentStore>;

// Opens the store and, when `legacy_document` is given and not yet merged, merges it.
util::Result<Handle> open_store(const std::filesystem::path& dir, std::string_view name, StoreOptions options,
                                const std::optional<std::filesystem::path>& legacy_document);

// The store of `name` in `dir`.
util::Result<Handle> open(const std::filesystem::path& dir, std::string_view name);

// As open, and the first time only, merges the document saved at `legacy_document` (the CRDT
// library's save format) into the store. The legacy file is only read, never changed. A
// missing legacy file counts as merged; an unreadable one is reported in the log and tried
// again at the next open.
util::Result<Handle> open_migrating(const std::filesystem::path& dir, std::string_view name,
                                    const std::filesystem::path& legacy_document);

} // namespace ruvo_ui::persist
