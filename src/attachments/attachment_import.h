#pragma once
// The attachment picker and the import of a picked file, as the root widget keeps them: the
// open flag and the listed entries, the outstanding listing request, the pending import, and
// the one status line both report through. Listing and importing run in the background
// (background.h); collect() takes their results without waiting, dropping those of requests
// that are no longer outstanding.
//
// Threads: owned by the UI thread; the background jobs share only their one-shot result slots.

#include "actions/message_parts.h"
#include "attachments/attach_dir.h"
#include "attachments/background.h"
#include "attachments/import_file.h"
#include "attachments/listing.h"
#include "platform/util/one_shot.h"
#include "platform/util/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chat::attachments::status {

inline constexpr std::string_view loading = "Loading attachments…";
inline constexpr std::string_view picker_exhausted =
    "Attachment picker unavailable: request counter exhausted";
inline constexpr std::string_view picker_cancelled = "Attachment picker cancelled";
inline constexpr std::string_view picker_failed = "Attachment picker failed: ";
inline constexpr std::string_view import_exhausted =
    "Attachment import unavailable: request counter exhausted";
inline constexpr std::string_view preparing = "Preparing attachment…";
inline constexpr std::string_view stale = "Attachment import discarded: stale result";
inline constexpr std::string_view permission_changed =
    "Attachment import cancelled: permission changed";
inline constexpr std::string_view import_failed = "Attachment import failed: ";
inline constexpr std::string_view shared = "Attachment shared";

} // namespace chat::attachments::status

namespace chat::attachments {

struct AttachmentImportOptions {
    std::filesystem::path directory = attach_dir();
    BackgroundRunner runner = run_on_own_thread;
    // Called on the background thread right after it delivered its result, so a sleeping
    // interface wakes up to collect it. May be empty.
    std::function<void()> wake{};
    // Where the request counters start (they count up to 2^64 − 1 and then refuse).
    std::uint64_t first_listing_request = 0;
    std::uint64_t first_import_request = 0;
};

// A finished import, ready to be sent as a message.
struct Share {
    std::string channel;
    std::string author; // the local person when the import was started
    actions::Attachment attachment;
};

class AttachmentImport {
  public:
    explicit AttachmentImport(AttachmentImportOptions options = {});

    const std::filesystem::path& directory() const { return m_options.directory; }

    bool picker_open() const { return m_open; }
    const std::vector<PickerEntry>& entries() const { return m_entries; }
    bool listing_outstanding() const { return m_listing.has_value(); }
    bool import_pending() const { return m_import.has_value(); }
    const std::optional<std::string>& status() const { return m_status; }

    // Opens the picker and lists the directory, unless a listing is already on its way. The
    // caller has checked that the user may change the workspace.
    void open_picker();
    // Clears the open flag only; a listing on its way stays outstanding.
    void close_picker();

    // Starts importing `path` for a message to `channel` by `author`. Not accepted, changing
    // nothing, while another import is pending; not accepted, with a status, when the counter
    // is exhausted. The caller has checked that the user may change the workspace.
    bool start_import(std::string channel, std::string author, const std::filesystem::path& path);

    // Takes the finished listing and import, if any, without waiting. Returns the import to
    // send when one succeeded and `may_share` (the user may still change the workspace).
    std::optional<Share> collect(bool may_share);

    // For the screenshot scenes: the picker open on entries known in advance, and a status.
    void open_with_entries(std::vector<PickerEntry> entries);
    void set_status(std::string text) { m_status = std::move(text); }

  private:
    struct PendingImport {
        std::uint64_t request = 0;
        std::string channel;
        std::string author;
    };

    void collect_listing();
    std::optional<Share> collect_import(bool may_share);

    AttachmentImportOptions m_options;

    bool m_open = false;
    std::vector<PickerEntry> m_entries;
    std::optional<std::uint64_t> m_listing; // the outstanding listing request
    std::uint64_t m_listing_counter = 0;
    util::OneShotSlot<util::Result<std::vector<PickerEntry>>> m_listing_result;

    std::optional<PendingImport> m_import;
    std::uint64_t m_import_counter = 0;
    util::OneShotSlot<util::Result<ImportedFile>> m_import_result;

    std::optional<std::string> m_status;
};

} // namespace chat::attachments
