/*
 * Checks the wording rules of storage_notices. Each fault must give its own title and a detail
 * naming what to do, and for_health must stay silent when there is no problem. Repairs must say
 * what was lost and where the damaged file is, and counts must read as singular or plural
 * sentences. Each table case runs under SCOPED_TRACE so that a failure names its case.
 */
#include <set>

#include <gtest/gtest.h>

#include "platform/ui/storage_notices.h"

namespace {

using namespace ruvo_ui;
using persist::Fault;

TEST(StorageNotices, AFailingWriteIsNamedUntilWritesWorkAgain)
{
    // A default StoreHealth has no problem, so for_health returns nothing.
    EXPECT_FALSE(storage_notices::for_health({}, "/data/store/document.sqlite"));
    struct Case {
        Fault fault;
        const char* title;
        // A substring the detail must contain, not the whole detail, so the wording around it can
        // change.
        const char* detail_says;
    } cases[] = {
        {Fault::Full, "Not saved: the disk is full", "Free some disk space"},
        {Fault::ReadOnly, "Not saved: your chat data is read-only", "/data/store cannot be written"},
        {Fault::Busy, "Not saved: another program holds your chat data", "kept"},
        {Fault::Damaged, "Repairing your chat data", "rebuilt"},
        {Fault::Other, "Not saved: your chat data cannot be written", "disk I/O error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Every case uses the same health with the message "disk I/O error"; only Other puts that
        // message into the detail, which its row checks.
        persist::StoreHealth health{c.fault, "disk I/O error", 120};
        auto notice = storage_notices::for_health(health, "/data/store/document.sqlite");
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->title, c.title);
        EXPECT_NE(notice->detail.find(c.detail_says), std::string::npos) << notice->detail;
        EXPECT_FALSE(notice->dismissible) << "it stays while the problem does";

        // Every fault must also make unsaved_at_close an Error that offers the quit action.
        auto at_close = storage_notices::unsaved_at_close(health);
        EXPECT_EQ(at_close.level, Notice::Level::Error);
        EXPECT_EQ(at_close.action, std::optional<std::string>("Quit without saving"));
    }
}

TEST(StorageNotices, ARepairSaysWhatWasLostAndWhereTheDamagedFileIs)
{
    persist::SalvageReport whole;
    whole.changes_recovered = 1106;
    // lossy starts as a copy of whole and loses 29 of its changes (1106 = 1077 + 29); no_snapshot
    // then adds a lost snapshot on top of that.
    persist::SalvageReport lossy = whole;
    lossy.changes_recovered = 1077;
    lossy.changes_lost = 29;
    persist::SalvageReport no_snapshot = lossy;
    no_snapshot.snapshot_lost = true;
    struct Case {
        const char* name;
        persist::SalvageReport salvage;
        Notice::Level level;
        const char* detail_says;
    } cases[] = {
        {"nothing lost", whole, Notice::Level::Info, "Nothing was lost"},
        {"rows lost", lossy, Notice::Level::Warning, "29 saved changes could not be read"},
        {"snapshot lost too", no_snapshot, Notice::Level::Warning,
         "The saved workspace could not be read, nor 29 saved changes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The detail must repeat this path's file name; kept() uses only the filename, so the
        // "/d/" folder does not appear.
        persist::StoreReport report{persist::StoreReport::Kind::Repaired, 0, "/d/document.sqlite.damaged-1", c.salvage};
        auto notice = storage_notices::for_report(report);
        EXPECT_EQ(notice.level, c.level);
        EXPECT_TRUE(notice.dismissible);
        EXPECT_NE(notice.detail.find(c.detail_says), std::string::npos) << notice.detail;
        EXPECT_NE(notice.detail.find("document.sqlite.damaged-1"), std::string::npos) << notice.detail;
    }
}

TEST(StorageNotices, CountsReadAsSentences)
{
    using Kind = persist::StoreReport::Kind;
    // Count 1 checks the "A saved change" spelling; count 3 checks the plural.
    EXPECT_EQ(storage_notices::for_report({Kind::RowsSetAside, 1, {}, std::nullopt}).title,
              "A saved change could not be read");
    EXPECT_EQ(storage_notices::for_report({Kind::RowsSetAside, 3, {}, std::nullopt}).title,
              "3 saved changes could not be read");
    using storage_notices::WaitingFor;
    EXPECT_EQ(storage_notices::waiting_changes(1, WaitingFor::Members).title,
              "A change is hidden: it follows one that could not be read");
    EXPECT_EQ(storage_notices::waiting_changes(277, WaitingFor::Nobody).title,
              "277 changes are hidden: they follow ones that could not be read");
    std::set<std::string> details;
    // Getting three distinct details from the three sources shows that no two sources share
    // wording.
    for (auto source : {WaitingFor::Members, WaitingFor::AMemberToConnect, WaitingFor::Nobody})
        details.insert(storage_notices::waiting_changes(277, source).detail);
    EXPECT_EQ(details.size(), 3u) << "each says where the changes may come from";
}

} // namespace
