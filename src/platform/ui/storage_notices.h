#pragma once
// What the window tells the user about their stored data, in words meant for them: a write
// that keeps failing, a store that was repaired, changes that could not be read or that wait for
// earlier ones, a close that would lose work. Pure functions of what the store reports.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/ui/notice_bar.h"
#include "platform/ui/persist/document_store.h"

namespace ruvo_ui::storage_notices {

// While writes fail: what stands in their way. Nothing while they work.
std::optional<Notice> for_health(const persist::StoreHealth& health, const std::filesystem::path& store);

// Something that happened to the stored data, to hear of once.
Notice for_report(const persist::StoreReport& report);

// Where changes that wait for earlier ones that could not be read may come from.
enum class WaitingFor {
    Members,         // connected members are asked
    AMemberToConnect, // members exist, none is connected
    Nobody,          // every connected member was asked and none has them, or there are none
};

// Changes that wait for earlier ones that could not be read.
Notice waiting_changes(std::uint64_t waiting, WaitingFor source);

// The window was closed while changes could not be saved anywhere.
Notice unsaved_at_close(const persist::StoreHealth& health);

// The page shown instead of the workspace when the store cannot be opened.
struct OpenFailure {
    std::string title;
    std::string detail;
};
OpenFailure for_open_failure(const std::string& error);

} // namespace ruvo_ui::storage_notices
