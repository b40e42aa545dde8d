/*
 * Holds the English labels as one raw-text catalogue and installs it into the framework's
 * `I18nManager` singleton, which `tr` then asks for every label. `install_catalogue` must run
 * before labels are looked up.
 */
#include "ui/strings.h"

#include "platform/ui/catalog.h"
#include "platform/util/fatal.h"

namespace chat::ui {

const std::string_view english_catalogue = R"(# Chat — user-facing strings.

# Marks an automated agent among the people offered by the "@" mention picker.
chat-mention-agent-tag = agent

# The status line under the local user's name in the sidebar's identity panel.
chat-identity-available = Available
chat-identity-in-voice = In voice

# The sidebar chip that creates a category in the current workspace.
chat-sidebar-add-category = ＋ Category

# Call control buttons.
chat-call-mute = Mute
chat-call-unmute = Unmute
chat-call-deafen = Deafen
chat-call-undeafen = Undeafen
chat-call-audio-only = Audio only
chat-call-collapse = Collapse
chat-call-leave = Leave
)";

void install_catalogue()
{
    auto& manager = ruvo_ui::I18nManager::instance();
    // The presence of one known key is taken to mean this catalogue is already active, so repeated
    // calls, such as one per test fixture, skip parsing again. Any active catalogue that has this
    // key is left in place.
    if (manager.catalog().contains("chat-identity-available"))
        return;
    auto catalogue = ruvo_ui::EmbeddedCatalog::parse("en-US", english_catalogue);
    // A catalogue that fails to parse stops the program instead of running without labels.
    if (!catalogue)
        ::util::fatal("parse chat catalogue");
    manager.set_catalog(std::move(*catalogue));
}

std::string tr(std::string_view key)
{
    // Each call asks the singleton again, so labels follow whichever catalogue is active at that
    // moment.
    return ruvo_ui::I18nManager::instance().t(key);
}

} // namespace chat::ui
