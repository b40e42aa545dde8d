#include "attachments/background.h"

#include <spdlog/spdlog.h>
#include <system_error>
#include <thread>

namespace chat::attachments {

bool run_on_own_thread(BackgroundJob job)
{
    try {
        std::thread(std::move(job)).detach();
        return true;
    } catch (const std::system_error& error) {
        // The one place std::thread reports that the system has no thread left to give.
        spdlog::warn("cannot start a background thread: {}", error.what());
        return false;
    }
}

} // namespace chat::attachments
