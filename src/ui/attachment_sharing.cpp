/*
 * Lets the local person share a file into a channel. An import starts only with permission to
 * change the workspace. Each frame update collects a finished result and sends its attachment as a
 * new message through dispatch.
 */
#include "ui/attachment_sharing.h"

#include "actions/text_rules.h"
#include "ui/composing.h"
#include "ui/dispatch.h"

namespace chat::ui {

namespace {

bool may_write(const ChatState& state)
{
    return state.permissions.check(ruvo_ui::Capability::ChangeWorkspace);
}

} // namespace

bool start_attachment_import(ChatState& state, std::string_view channel,
                             const std::filesystem::path& path)
{
    if (!may_write(state))
        return false;
    return state.attachments.start_import(std::string(channel), state.me.id, path);
}

void collect_attachment_results(ChatState& state)
{
    auto share = state.attachments.collect(may_write(state));
    if (!share)
        return;
    actions::SendMessage send;
    send.id = actions::new_id(actions::message_id_prefix);
    send.channel = std::move(share->channel);
    send.author = std::move(share->author);
    send.ts = now_seconds();
    send.attachment = std::move(share->attachment);
    dispatch(state, send);
    // Resetting the offset and sticking to the latest message keeps the just-shared attachment in
    // view.
    state.scroll_offset = 0;
    state.stick_to_latest = true;
}

} // namespace chat::ui
