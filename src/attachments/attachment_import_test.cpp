/*
 * Tests AttachmentImport's request bookkeeping in a temporary folder with HeldJobs, whose jobs run
 * only when run_all is called, so each test decides when background work finishes. It covers one
 * listing per opening, cancellation on close, exhausted counters, runners that refuse, one import
 * at a time, failure and permission statuses, and a final run on real threads with wake callbacks.
 * The Picker fixture builds the importer on its folder and runner, with chosen starting counters.
 */
#include "attachments/attachment_import.h"
#include "attachments/test_support.h"
#include "platform/util/sha256.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <limits>
#include <thread>

namespace chat::attachments {
namespace {

using testing::HeldJobs;
using testing::InstalledStore;
using testing::TempDir;

constexpr auto last_request = std::numeric_limits<std::uint64_t>::max();

struct Picker {
    explicit Picker(std::uint64_t first_listing = 0, std::uint64_t first_import = 0)
        : picker({.directory = dir.path,
                  .runner = jobs.runner(),
                  .first_listing_request = first_listing,
                  .first_import_request = first_import})
    {
    }

    // dir and jobs are declared before picker, so they are built first, and picker's initializer
    // can read both.
    TempDir dir;
    HeldJobs jobs;
    AttachmentImport picker;
};

TEST(AttachmentPicker, OpeningTwiceWhileListingStartsOneListing)
{
    Picker p;
    // The files are written b first, yet A.txt must come first below, so the listing order does
    // not follow creation order.
    p.dir.write("b.txt", "b");
    p.dir.write("A.txt", "a");
    p.picker.open_picker();
    p.picker.close_picker();
    // The first listing is still outstanding, so this second open starts no job.
    p.picker.open_picker();
    EXPECT_EQ(p.jobs.size(), 1u);
    EXPECT_TRUE(p.picker.picker_open());
    EXPECT_TRUE(p.picker.listing_outstanding());
    EXPECT_EQ(p.picker.status(), std::string(status::loading));

    p.picker.collect(true); // nothing has arrived: nothing changes
    EXPECT_TRUE(p.picker.listing_outstanding());
    p.jobs.run_all();
    p.picker.collect(true);
    EXPECT_FALSE(p.picker.listing_outstanding());
    EXPECT_EQ(p.picker.status(), std::nullopt);
    ASSERT_EQ(p.picker.entries().size(), 2u);
    EXPECT_EQ(p.picker.entries()[0].name, "A.txt");
}

TEST(AttachmentPicker, ClosingBeforeTheListingArrivesCancelsIt)
{
    Picker p;
    p.dir.write("a.txt", "a");
    // Closing before the job runs means the delivered listing is discarded as cancelled.
    p.picker.open_picker();
    p.picker.close_picker();
    p.jobs.run_all();
    p.picker.collect(true);
    EXPECT_FALSE(p.picker.picker_open());
    EXPECT_FALSE(p.picker.listing_outstanding());
    EXPECT_TRUE(p.picker.entries().empty());
    EXPECT_EQ(p.picker.status(), std::string(status::picker_cancelled));

    // The next opening lists again.
    p.picker.open_picker();
    EXPECT_EQ(p.jobs.size(), 1u);
}

TEST(AttachmentPicker, ExhaustedCountersAndListingsThatCannotStartSaySo)
{
    // Both counters start at the refusing value.
    Picker exhausted(last_request, last_request);
    exhausted.picker.open_picker();
    // open_picker refuses before setting the open flag, so the picker stays closed.
    EXPECT_FALSE(exhausted.picker.picker_open());
    EXPECT_EQ(exhausted.picker.status(), std::string(status::picker_exhausted));
    EXPECT_FALSE(exhausted.picker.start_import("c_general", "u_me", exhausted.dir.path / "a.txt"));
    EXPECT_FALSE(exhausted.picker.import_pending());
    EXPECT_EQ(exhausted.picker.status(), std::string(status::import_exhausted));
    // Neither refusal queued any job.
    EXPECT_EQ(exhausted.jobs.size(), 0u);

    // The last number is still given out.
    Picker last(last_request - 1);
    last.picker.open_picker();
    EXPECT_EQ(last.jobs.size(), 1u);

    // This runner refuses every job, so the failure is already in the slot and shows up on the
    // first collect.
    AttachmentImport no_threads({.directory = "/", .runner = [](BackgroundJob) { return false; }});
    no_threads.open_picker();
    no_threads.collect(true);
    EXPECT_EQ(no_threads.status(),
              std::string(status::picker_failed) + "could not start listing the folder");
    EXPECT_FALSE(no_threads.listing_outstanding());
}

TEST(AttachmentImport, OneImportAtATimeAndItsResultIsShared)
{
    InstalledStore store;
    Picker p;
    // The file has a .png name but text content, and the share expected below is a File
    // attachment.
    auto png = p.dir.write("shot.png", "not a picture after all");
    ASSERT_TRUE(p.picker.start_import("c_general", "u_me", png));
    EXPECT_TRUE(p.picker.import_pending());
    EXPECT_EQ(p.picker.status(), std::string(status::preparing));
    // Refused while the first import is pending; the job count stays at one.
    EXPECT_FALSE(p.picker.start_import("c_other", "u_me", png));
    EXPECT_EQ(p.jobs.size(), 1u);

    // Nothing has run yet, so there is nothing to share.
    EXPECT_FALSE(p.picker.collect(true));
    p.jobs.run_all();
    auto share = p.picker.collect(true);
    ASSERT_TRUE(share);
    EXPECT_EQ(share->channel, "c_general");
    EXPECT_EQ(share->author, "u_me");
    const std::string text = "not a picture after all";
    // The blob is the SHA-256 hex of the content, and the size is its byte count, here 23.
    auto blob = util::sha256_hex(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    EXPECT_EQ(share->attachment,
              (actions::Attachment{actions::attachment::File{"shot.png", blob, text.size()}}));
    EXPECT_EQ(p.picker.status(), std::string(status::shared));
    EXPECT_FALSE(p.picker.import_pending());
    EXPECT_FALSE(p.picker.collect(true)); // taken once
}

TEST(AttachmentImport, FailuresAndLostPermissionBecomeTheStatus)
{
    InstalledStore store;
    struct Case {
        const char* name;
        std::string file; // empty: a path that does not exist
        bool may_share;
        std::string_view status;
    };
    const Case cases[] = {
        {"missing file", "", true, "Attachment import failed: file is unavailable"},
        {"empty file", "empty.txt", true, "Attachment import failed: file is empty"},
        {"permission lost meanwhile", "notes.txt", false, status::permission_changed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Picker p;
        // absent.txt is never written, so reading it fails.
        auto path = c.file.empty() ? p.dir.path / "absent.txt"
                                   : p.dir.write(c.file, c.file == "empty.txt" ? "" : "notes");
        ASSERT_TRUE(p.picker.start_import("c_general", "u_me", path));
        p.jobs.run_all();
        // Every case returns no share and ends the pending import, whether the read failed or
        // permission was lost.
        EXPECT_FALSE(p.picker.collect(c.may_share));
        EXPECT_EQ(p.picker.status(), std::string(c.status));
        EXPECT_FALSE(p.picker.import_pending());
    }
}

TEST(AttachmentImport, BackgroundThreadsDeliverAndWakeTheInterface)
{
    InstalledStore store;
    TempDir dir;
    // The single listed entry must have size 8, the byte length of "%PDF-1.7", even though the
    // file lies in a subfolder.
    dir.write("sub/report.pdf", "%PDF-1.7");
    std::atomic<int> wakes = 0;
    // No runner is given, so the default run_on_own_thread runs both jobs; wakes is atomic because
    // wake is called on those threads.
    AttachmentImport picker({.directory = dir.path, .wake = [&] { ++wakes; }});
    picker.open_picker();
    ASSERT_TRUE(picker.start_import("c_general", "u_me", dir.path / "sub" / "report.pdf"));

    std::optional<Share> share;
    // The 20-second deadline keeps the loop from hanging if a job never delivers.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Wait for the wakes too: each comes right after its result, and they use this frame.
    while ((picker.listing_outstanding() || picker.import_pending() || wakes < 2) &&
           std::chrono::steady_clock::now() < deadline) {
        // The share can arrive on any pass, so it is kept once it is taken.
        if (auto taken = picker.collect(true))
            share = std::move(taken);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(share);
    EXPECT_EQ(std::get<actions::attachment::File>(share->attachment).name, "report.pdf");
    ASSERT_EQ(picker.entries().size(), 1u);
    EXPECT_EQ(picker.entries()[0].size, 8u);
    // Exactly one wake per job: one for the listing and one for the import.
    EXPECT_EQ(wakes.load(), 2);
}

} // namespace
} // namespace chat::attachments
