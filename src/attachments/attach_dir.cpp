/*
 * Chooses the attachment folder: the environment variable when it is set, else the default.
 */
#include "attachments/attach_dir.h"

namespace chat::attachments {

std::filesystem::path attach_dir(const identity::xdg::Environment& env)
{
    if (auto value = env(attach_dir_variable))
        return *value;
    return std::filesystem::path(default_attach_dir);
}

} // namespace chat::attachments
