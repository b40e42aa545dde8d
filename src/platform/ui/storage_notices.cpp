/*
 * Turns what the store reports into user-facing Notice values, keeping no state between calls.
 * for_health and unsaved_at_close word the current write fault, for_report words a one-time event,
 * and waiting_changes words changes held back by unreadable earlier ones. Counts pass through
 * changes() so that a count of one reads in the singular.
 */
#include "platform/ui/storage_notices.h"

#include <fmt/format.h>

namespace ruvo_ui::storage_notices {

namespace {

// For example, 1 gives "1 saved change" and 29 gives "29 saved changes".
std::string changes(std::uint64_t count)
{
    return count == 1 ? "1 saved change" : fmt::format("{} saved changes", count);
}

// Precondition: health.problem holds a value; unsaved_at_close only calls this when it does. Other
// breaks out of the switch and takes the generic wording below it.
std::string reason_of(const persist::StoreHealth& health)
{
    switch (*health.problem) {
    case persist::Fault::Full:
        return "the disk is full";
    case persist::Fault::ReadOnly:
        return "your chat data is read-only";
    case persist::Fault::Busy:
        return "another program holds your chat data";
    case persist::Fault::Damaged:
        return "your chat data is damaged";
    case persist::Fault::Other:
        break;
    }
    return "your chat data cannot be written";
}

} // namespace

std::optional<Notice> for_health(const persist::StoreHealth& health, const std::filesystem::path& store)
{
    // No problem means writes work, so there is no notice.
    if (!health.problem)
        return std::nullopt;
    Notice notice;
    // dismissible is left at its default here, unlike in for_report and waiting_changes, so the
    // test expects these notices not to be dismissible.
    notice.level = Notice::Level::Warning;
    switch (*health.problem) {
    case persist::Fault::Full:
        notice.title = "Not saved: the disk is full";
        notice.detail = "Your changes are kept and saved as soon as there is room. Free some disk space.";
        break;
    case persist::Fault::ReadOnly:
        notice.title = "Not saved: your chat data is read-only";
        // Names the folder that holds the store: for /data/store/document.sqlite the detail begins
        // "/data/store cannot be written."
        notice.detail = fmt::format("{} cannot be written. Your changes are kept and saved once it can.",
                                    store.parent_path().string());
        break;
    case persist::Fault::Busy:
        notice.title = "Not saved: another program holds your chat data";
        notice.detail = "Your changes are kept and saved once it lets go.";
        break;
    case persist::Fault::Damaged:
        notice.title = "Repairing your chat data";
        notice.detail = "The stored file is damaged; it is being rebuilt from your open workspace.";
        break;
    case persist::Fault::Other:
        notice.title = "Not saved: your chat data cannot be written";
        // Only Other shows the store's own message, since no fixed wording fits it.
        notice.detail = health.message + ". Your changes are kept and saving is tried again.";
        break;
    }
    return notice;
}

Notice for_report(const persist::StoreReport& report)
{
    Notice notice;
    notice.dismissible = true;
    notice.level = Notice::Level::Warning;
    auto kept = [&](const std::filesystem::path& path) {
        return fmt::format("The damaged file is kept as {}.", path.filename().string());
    };
    switch (report.kind) {
    case persist::StoreReport::Kind::Repaired: {
        // Precondition: a Repaired report carries salvage, which is dereferenced without a check.
        const auto& salvage = *report.salvage;
        notice.title = "Your chat data was damaged and has been repaired";
        std::string lost;
        if (salvage.snapshot_lost)
            lost = "The saved workspace could not be read";
        // Joins the two losses into one clause. With snapshot_lost and 29 changes lost it reads
        // "The saved workspace could not be read, nor 29 saved changes"; with only the changes
        // lost it reads "29 saved changes could not be read".
        if (salvage.changes_lost > 0)
            lost += lost.empty() ? fmt::format("{} could not be read", changes(salvage.changes_lost))
                                 : fmt::format(", nor {}", changes(salvage.changes_lost));
        // When nothing was lost the level drops to Info, but the notice still says where the
        // damaged file is kept.
        if (lost.empty()) {
            notice.level = Notice::Level::Info;
            notice.detail = "Nothing was lost. " + kept(report.path);
        } else {
            notice.detail = lost + "; members who have them send them again. " + kept(report.path);
        }
        break;
    }
    case persist::StoreReport::Kind::JournalMissing:
        notice.title = "Your latest changes may be missing";
        notice.detail = "The file that held the last changes saved before the program stopped is gone. "
                        "Members who have them send them again.";
        break;
    case persist::StoreReport::Kind::RowsSetAside:
        // A count of 1 is written "A saved change" rather than "1 saved change", giving "A saved
        // change could not be read".
        notice.title = fmt::format("{} could not be read", report.count == 1 ? std::string("A saved change")
                                                                                : changes(report.count));
        notice.detail = "They were set aside, not deleted. Members who have them send them again.";
        break;
    case persist::StoreReport::Kind::Recovered:
        notice.level = Notice::Level::Info;
        notice.title = "Changes from your last session are saved now";
        notice.detail = "They could not be saved when the program closed.";
        break;
    case persist::StoreReport::Kind::RecoveryDamaged:
        notice.title = "Some unsaved changes from your last session could not be read";
        notice.detail = fmt::format("The file that held them is kept as {}.", report.path.filename().string());
        break;
    }
    return notice;
}

Notice waiting_changes(std::uint64_t waiting, WaitingFor source)
{
    Notice notice;
    notice.level = Notice::Level::Warning;
    notice.dismissible = true;
    // Same singular rule: 1 gives "A change is hidden…", while 277 gives "277 changes are
    // hidden…".
    notice.title = waiting == 1 ? "A change is hidden: it follows one that could not be read"
                                : fmt::format("{} changes are hidden: they follow ones that could not be read",
                                              waiting);
    switch (source) {
    case WaitingFor::Members:
        notice.detail = "Asking the members for what is missing.";
        break;
    case WaitingFor::AMemberToConnect:
        notice.detail = "They appear when a member who has what is missing connects.";
        break;
    case WaitingFor::Nobody:
        notice.detail = "No member has what is missing. They are kept, and appear if it ever arrives.";
        break;
    }
    return notice;
}

Notice unsaved_at_close(const persist::StoreHealth& health)
{
    Notice notice;
    notice.level = Notice::Level::Error;
    // With no fault recorded, the reason given is that saving is still in progress.
    notice.title = "Not saved: " + (health.problem ? reason_of(health) : std::string("saving has not finished"));
    notice.detail = "Closing now would lose your latest changes. ";
    // Only a full disk gets a hint of what the user can do before the window closes by itself.
    if (health.problem == persist::Fault::Full)
        notice.detail += "Free some disk space: ";
    notice.detail += "the window closes by itself once they are saved.";
    notice.action = "Quit without saving";
    return notice;
}

OpenFailure for_open_failure(const std::string& error)
{
    // The error text becomes the first sentence, because a period and a line break are added right
    // after it.
    return {"Your chat data cannot be opened",
            error + ".\nNothing has been changed or replaced. Fix the problem, then try again."};
}

} // namespace ruvo_ui::storage_notices
