#pragma once
// Painting helpers shared by the parts of the navigation pane: text placed by its vertical
// centre, count pills, avatars with a presence dot, and hit regions kept inside the visible
// part of a list. UI thread.

#include "platform/ui/geometry.h"
#include "platform/ui/text_renderer.h"
#include "ui/chat_state.h"
#include "ui/draw_context.h"

#include <optional>
#include <string>
#include <string_view>

namespace chat::ui {

inline constexpr ruvo_ui::Color white = ruvo_ui::Color::rgb(0xffffff);

// Draws one line of text starting at `x`, its box centred on `center_y`; `max_width` > 0
// ellipsizes. Returns the drawn size.
ruvo_ui::TextSize draw_text_centered_at(const DrawContext& ctx, std::string_view text, double x,
                                        double center_y, double size, int weight,
                                        ruvo_ui::Color color, double max_width = 0);

// Unicode upper case of `text` (invalid bytes are replaced first).
std::string upper_case(std::string_view text);

// An avatar disc of `radius` with the person's initials and palette colour; with a presence
// (0 online, 1 idle, 2 do not disturb, 3 offline) a dot at its lower right over a ring in
// `behind`, the colour the avatar sits on.
void draw_avatar(const DrawContext& ctx, ruvo_ui::Point center, double radius,
                 std::string_view initials, std::int64_t color_idx, std::optional<int> presence,
                 ruvo_ui::Color behind);

// Adds a hit region cut to `visible`; a region entirely outside it is not added.
void add_visible_hit(ChatState& state, const ruvo_ui::Rect& visible, const ruvo_ui::Rect& rect,
                     HitKind kind, std::string first = {}, std::string second = {});

} // namespace chat::ui
