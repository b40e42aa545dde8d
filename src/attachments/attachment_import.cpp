/*
 * Runs the picker's folder listing and the import of a picked file as background jobs, each tagged
 * with a request number. open_picker and start_import take the next number from their own counter,
 * create a fresh one-shot slot, and hand the runner a job that fills the slot and then calls wake.
 * If the runner refuses the job, the failure goes into the slot at once. collect, on the UI
 * thread, polls both slots without waiting and acts on a result only when its number matches the
 * request still outstanding. Both flows report through the one status line.
 */
#include "attachments/attachment_import.h"

#include <limits>

namespace chat::attachments {

namespace {

// Counters refuse at this value, so it is never given out and a counter never wraps.
constexpr auto last_request = std::numeric_limits<std::uint64_t>::max();

// The job stores the result under its request number before calling wake, so a woken UI already
// finds the result waiting; wake may be empty.
template <typename T>
BackgroundJob deliver_to(util::OneShotSlot<T> slot, std::uint64_t request,
                         std::function<void()> wake, std::function<T()> work)
{
    return [slot = std::move(slot), request, wake = std::move(wake), work = std::move(work)] {
        slot->fulfil(request, work());
        if (wake)
            wake();
    };
}

} // namespace

AttachmentImport::AttachmentImport(AttachmentImportOptions options)
    : m_options(std::move(options)), m_listing_counter(m_options.first_listing_request),
      m_import_counter(m_options.first_import_request)
{
}

void AttachmentImport::open_picker()
{
    // Reopening while a listing is outstanding only reopens the picker and shows loading; no
    // second job is started.
    if (m_listing) {
        m_status = std::string(status::loading);
        m_open = true;
        return;
    }
    if (m_listing_counter == last_request) {
        m_status = std::string(status::picker_exhausted);
        return;
    }
    // Post-increment: a counter at max−1 hands out max−1 and is left at the refusing value.
    std::uint64_t request = m_listing_counter++;
    m_listing = request;
    m_status = std::string(status::loading);
    // The old entries are cleared so they are not shown while the new listing loads.
    m_entries.clear();
    m_open = true;

    using Listing = util::Result<std::vector<PickerEntry>>;
    m_listing_result = util::make_one_shot<Listing>();
    auto job = deliver_to<Listing>(
        m_listing_result, request, m_options.wake,
        [dir = m_options.directory]() -> Listing { return list_attach_dir(dir); });
    // A runner returns false when it did not take the job; the failure put in the slot here is
    // reported by the next collect like any other failed listing.
    if (!m_options.runner(std::move(job)))
        m_listing_result->fulfil(request, util::fail("could not start listing the folder"));
}

void AttachmentImport::close_picker()
{
    m_open = false;
}

bool AttachmentImport::start_import(std::string channel, std::string author,
                                    const std::filesystem::path& path)
{
    // A second import is refused without touching the status.
    if (m_import)
        return false;
    if (m_import_counter == last_request) {
        m_status = std::string(status::import_exhausted);
        return false;
    }
    std::uint64_t request = m_import_counter++;
    m_import = PendingImport{request, std::move(channel), std::move(author)};
    m_status = std::string(status::preparing);

    using Imported = util::Result<ImportedFile>;
    m_import_result = util::make_one_shot<Imported>();
    auto job = deliver_to<Imported>(m_import_result, request, m_options.wake,
                                    [path]() -> Imported { return import_file(path); });
    if (!m_options.runner(std::move(job)))
        m_import_result->fulfil(request, util::fail("could not start reading the file"));
    return true;
}

std::optional<Share> AttachmentImport::collect(bool may_share)
{
    // The listing is collected first, and then the import.
    collect_listing();
    return collect_import(may_share);
}

void AttachmentImport::collect_listing()
{
    if (!m_listing_result)
        return;
    auto result = m_listing_result->poll_take();
    if (!result)
        return;
    // The slot is dropped once its result is taken, so later collects stop at the first check.
    m_listing_result.reset();
    // A result for a request that is no longer outstanding is dropped without a status.
    if (result->request != m_listing)
        return;
    m_listing.reset();
    // If the picker was closed in the meantime, the entries are discarded and the listing counts
    // as cancelled; m_listing is already cleared, so the next open lists again.
    if (!m_open) {
        m_status = std::string(status::picker_cancelled);
        return;
    }
    if (!result->value) {
        m_status = std::string(status::picker_failed) + result->value.error().message;
        return;
    }
    m_entries = std::move(*result->value);
    m_status.reset();
}

std::optional<Share> AttachmentImport::collect_import(bool may_share)
{
    if (!m_import_result)
        return std::nullopt;
    auto result = m_import_result->poll_take();
    if (!result)
        return std::nullopt;
    m_import_result.reset();
    // There is no pending import, or it has a different number: the status says stale.
    if (!m_import || result->request != m_import->request) {
        m_status = std::string(status::stale);
        return std::nullopt;
    }
    // The pending import ends with any delivered result, whether it failed, was refused or was
    // shared.
    auto pending = std::move(*m_import);
    m_import.reset();
    if (!result->value) {
        m_status = std::string(status::import_failed) + result->value.error().message;
        return std::nullopt;
    }
    // may_share is checked at delivery, so losing permission while the file was being read cancels
    // the share.
    if (!may_share) {
        m_status = std::string(status::permission_changed);
        return std::nullopt;
    }
    m_status = std::string(status::shared);
    return Share{std::move(pending.channel), std::move(pending.author),
                 attachment_for(*result->value)};
}

void AttachmentImport::open_with_entries(std::vector<PickerEntry> entries)
{
    // Leaves m_listing and the status untouched.
    m_entries = std::move(entries);
    m_open = true;
}

} // namespace chat::attachments
