#pragma once
// Where the attachment listing and imports run: each on a thread of its own, started for the
// request. The runner is a parameter so tests can hold jobs back and run them when they choose.

#include <functional>

namespace chat::attachments {

using BackgroundJob = std::function<void()>;

// Starts `job` away from the calling thread; returns false when it could not be started.
using BackgroundRunner = std::function<bool(BackgroundJob job)>;

// Runs `job` on a new detached thread. A job owns everything it uses (results go through a
// shared one-shot slot), so it may outlive whoever started it.
bool run_on_own_thread(BackgroundJob job);

} // namespace chat::attachments
