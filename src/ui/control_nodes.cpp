/*
 * Turns the hit regions of the last draw into control nodes for focus and assistive technology.
 * semantic_id gives each region kind an identifier from the shared control-id helpers, adding the
 * region's ids where a kind has many instances. control_nodes walks the regions in registration
 * order and skips three kinds. It keeps the first region per identifier and pairs it with its
 * label and outline.
 */
#include "ui/control_nodes.h"

#include <unordered_set>

#include "actions/control_ids.h"
#include "ui/control_labels.h"

namespace chat::ui {

namespace ids = actions::control_ids;

// Kinds with one instance per view map to a fixed id. Kinds repeated per channel, message or emoji
// pass the region's ids, so each instance gets its own.
std::string semantic_id(const HitRegion& r)
{
    switch (r.kind) {
    case HitKind::Inbox: return std::string(ids::inbox);
    case HitKind::CurrentContext: return std::string(ids::current_context);
    case HitKind::Channel: return ids::channel(r.first);
    case HitKind::VoiceChannel: return ids::voice_channel(r.first);
    case HitKind::CategoryToggle: return ids::category_toggle(r.first);
    case HitKind::AddChannel: return ids::add_channel(r.first, r.second);
    case HitKind::AddCategory: return ids::add_category(r.first);
    case HitKind::FocusRename: return std::string(ids::rename);
    case HitKind::Reaction: return ids::reaction(r.first, r.second);
    case HitKind::AddReaction: return ids::add_reaction(r.first);
    case HitKind::OpenThread: return ids::open_thread(r.first);
    case HitKind::EditHistory: return ids::edit_history(r.first);
    // MessageMenu, CallDragHandle and Dismiss take generic control ids, though control_nodes
    // leaves these kinds out.
    case HitKind::MessageMenu: return ids::control("MessageMenu", r.first);
    case HitKind::EditSave: return std::string(ids::edit_save);
    case HitKind::EditCancel: return std::string(ids::edit_cancel);
    case HitKind::FocusEdit: return std::string(ids::message_edit);
    case HitKind::EmojiChoice: return ids::emoji_choice(r.first);
    case HitKind::FocusMain: return std::string(ids::composer);
    case HitKind::FocusThread: return std::string(ids::thread_composer);
    case HitKind::Send: return std::string(ids::send);
    case HitKind::JumpToLatest: return std::string(ids::jump_to_latest);
    case HitKind::ComposerEmoji: return std::string(ids::composer_emoji);
    case HitKind::Attach: return std::string(ids::attach);
    case HitKind::AttachPick: return ids::attach_pick(r.first);
    case HitKind::StartCall: return std::string(ids::start_call);
    case HitKind::CloseThread: return std::string(ids::close_thread);
    case HitKind::CallDragHandle: return ids::control("CallDragHandle");
    case HitKind::CallParticipantsToggle: return std::string(ids::call_participants);
    case HitKind::CallMute: return std::string(ids::call_mute);
    case HitKind::CallDeafen: return std::string(ids::call_deafen);
    case HitKind::CallAudioOnly: return std::string(ids::call_audio_only);
    case HitKind::CallShareScreen: return std::string(ids::call_share_screen);
    case HitKind::CallExpand: return std::string(ids::call_expand);
    case HitKind::CallLeave: return std::string(ids::call_leave);
    case HitKind::ToggleLeftFlap: return std::string(ids::toggle_navigation);
    case HitKind::ToggleRightFlap: return std::string(ids::toggle_details);
    case HitKind::Dismiss: return ids::control("Dismiss");
    }
    // Empty for a kind value outside the listed cases.
    return {};
}

static ruvo_ui::Rect node_rect(const ChatState& state, const HitRegion& region)
{
    // A composer is outlined around its text field, not around the whole box.
    const ruvo_ui::TextInput* input = region.kind == HitKind::FocusMain     ? &state.main_composer
                                      : region.kind == HitKind::FocusThread ? &state.thread_composer
                                                                            : nullptr;
    // A composer whose input has an empty rect falls back to the region's own rect.
    if (input && !input->rect().empty())
        return input->rect();
    return region.rect;
}

std::vector<ControlNode> control_nodes(const ChatState& state)
{
    std::vector<ControlNode> nodes;
    std::unordered_set<std::string> seen;
    for (const auto& region : state.hits.regions()) {
        // Menu openers, the call's drag handle and backdrops are not listed as nodes.
        if (region.kind == HitKind::MessageMenu || region.kind == HitKind::CallDragHandle
            || region.kind == HitKind::Dismiss)
            continue;
        auto id = semantic_id(region);
        // Regions sharing an identifier yield one node: the first registered keeps it and later
        // ones are dropped.
        if (!seen.insert(id).second)
            continue;
        nodes.push_back({std::move(id), control_label(state, region), node_rect(state, region), region});
    }
    return nodes;
}

} // namespace chat::ui
