#pragma once
// Where the attachment picker looks for files. Any thread.

#include "platform/identity/xdg.h"

#include <filesystem>
#include <string_view>

namespace chat::attachments {

inline constexpr std::string_view attach_dir_variable = "RUVO_CHAT_ATTACH_DIR";
inline constexpr std::string_view default_attach_dir = "/var/workspace";

// $RUVO_CHAT_ATTACH_DIR whenever it is set (an empty value too), else /var/workspace.
std::filesystem::path
attach_dir(const identity::xdg::Environment& env = identity::xdg::process_environment());

} // namespace chat::attachments
