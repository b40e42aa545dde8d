#pragma once
// What draw leaves behind for input: every interactive thing it painted, in paint order, with
// what a click on it means. Rebuilt by every draw; events of the next frame resolve against it.
// UI thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"

namespace chat::ui {

// The numbering is fixed: input handling dispatches on it.
enum class HitKind : std::uint8_t {
    Inbox = 0,
    CurrentContext = 1,
    Channel = 2,
    VoiceChannel = 3,
    CategoryToggle = 4,
    AddChannel = 5,
    AddCategory = 6,
    FocusRename = 7,
    Reaction = 8,
    AddReaction = 9,
    OpenThread = 10,
    EditHistory = 11,
    MessageMenu = 12,
    EditSave = 13,
    EditCancel = 14,
    FocusEdit = 15,
    EmojiChoice = 16,
    FocusMain = 17,
    FocusThread = 18,
    Send = 19,
    JumpToLatest = 20,
    ComposerEmoji = 21,
    Attach = 22,
    AttachPick = 23,
    StartCall = 24,
    CloseThread = 25,
    CallDragHandle = 26,
    CallParticipantsToggle = 27,
    CallMute = 28,
    CallDeafen = 29,
    CallAudioOnly = 30,
    CallShareScreen = 31,
    CallExpand = 32,
    CallLeave = 33,
    ToggleLeftFlap = 34,
    ToggleRightFlap = 35,
    Dismiss = 36,
};

inline constexpr int hit_kind_count = 37;

struct HitRegion {
    ruvo_ui::Rect rect;
    HitKind kind = HitKind::Dismiss;
    // Up to two identifiers (a channel id; a workspace and a category id; a message id and an
    // emoji), and for the popover openers the point where the popover opens.
    std::string first;
    std::string second;
    std::optional<ruvo_ui::Point> anchor;

    bool operator==(const HitRegion&) const = default;
};

class HitList {
public:
    void clear() { m_regions.clear(); }
    void add(const ruvo_ui::Rect& rect, HitKind kind, std::string first = {}, std::string second = {})
    {
        m_regions.push_back({rect, kind, std::move(first), std::move(second), std::nullopt});
    }
    void add_anchored(const ruvo_ui::Rect& rect, HitKind kind, ruvo_ui::Point anchor, std::string first = {})
    {
        m_regions.push_back({rect, kind, std::move(first), {}, anchor});
    }

    // The region painted last among those containing `point`: the one the user sees on top.
    const HitRegion* topmost_at(ruvo_ui::Point point) const
    {
        for (auto it = m_regions.rbegin(); it != m_regions.rend(); ++it) {
            if (it->rect.contains(point))
                return &*it;
        }
        return nullptr;
    }

    const std::vector<HitRegion>& regions() const { return m_regions; }

private:
    std::vector<HitRegion> m_regions;
};

} // namespace chat::ui
