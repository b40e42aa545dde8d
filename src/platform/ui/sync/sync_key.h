#pragma once
// The key pair that names this instance to its members. It must survive restarts, or every
// member would see a stranger: it lives in the framework's data folder, readable only by the
// user, and is created once.

#include "platform/p2p/secret_key.h"
#include "platform/util/result.h"

#include <filesystem>

namespace ruvo_ui::sync {

inline constexpr const char* sync_key_file = "sync-key";

// Reads the key at `path`, or creates it when there is none. Two processes creating it at once
// end up with the same key. A damaged key file is moved aside (with a log line) and replaced,
// since without a key the instance cannot sync at all.
util::Result<p2p::SecretKey> load_or_create_key(const std::filesystem::path& path);

} // namespace ruvo_ui::sync
