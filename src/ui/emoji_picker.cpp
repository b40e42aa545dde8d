/*
 * Provides the emoji picker. Opening it stores an anchor and an optional message whose reaction it
 * sets. Drawing adds a Dismiss region over the widget, then the panel and one EmojiChoice region
 * per cell. Choosing closes the picker and either reacts to the stored message or inserts the
 * emoji as text. Opening and reacting both require permission to change the workspace.
 */
#include "ui/emoji_picker.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/paint.h"
#include "ui/composing.h"
#include "ui/conversation_clicks.h"

namespace chat::ui {

namespace {

constexpr std::string_view frequent[] = {"👍", "🎉", "❤️", "😂", "🚀", "👀"};
constexpr std::string_view smileys[] = {"😀", "😄", "😁", "😂", "🙂", "😉", "😍", "😎", "🤔", "😇", "🥳", "😴"};
constexpr std::string_view gestures[] = {"👍", "👎", "👏", "🙌", "🙏", "💪", "🤝", "👋", "✌️", "🤙", "👀", "🫶"};
constexpr std::string_view symbols[] = {"❤️", "🔥", "⭐", "✨", "🎉", "🚀", "💯", "✅", "❌", "⚡", "💡", "📌"};
constexpr std::string_view objects[] = {"☕", "🍕", "🎧", "📷", "🖥️", "📝", "🐛", "🌈", "🌙", "☀️", "🎈", "🧩"};

// The sections share some emoji, so one emoji may have several cells.
constexpr EmojiSection sections[] = {
    {"Frequent", frequent}, {"Smileys", smileys}, {"Gestures", gestures}, {"Symbols", symbols}, {"Objects", objects},
};

constexpr int columns = 7;
// Seven cells across 296 pixels, about 42.29 each; a cell is 4 pixels smaller than the pitch.
constexpr double pitch = 296.0 / 7.0;

} // namespace

std::span<const EmojiSection> emoji_sections()
{
    return sections;
}

void open_emoji_picker(ChatState& state, ruvo_ui::Point anchor, std::optional<std::string> message)
{
    // Without permission the picker stays closed and its state is untouched.
    if (!state.permissions.check(ruvo_ui::Capability::ChangeWorkspace))
        return;
    state.emoji_open = true;
    state.emoji_anchor = anchor;
    // A message id makes a choice a reaction; nullopt makes it a text insertion.
    state.reaction_picker_target = std::move(message);
}

ruvo_ui::Rect emoji_panel_rect(const ChatState& state)
{
    const auto& r = state.rect;
    // The max keeps the upper bound at or above the lower one, as std::clamp requires, when the
    // widget is narrower than the panel.
    double left = std::clamp(state.emoji_anchor.x, r.x0 + 8, std::max(r.x0 + 8, r.x1 - emoji_panel_width - 8));
    double top = std::clamp(state.emoji_anchor.y, r.y0 + 8, std::max(r.y0 + 8, r.y1 - emoji_panel_height - 8));
    return ruvo_ui::Rect::from_size(left, top, emoji_panel_width, emoji_panel_height);
}

void draw_emoji_picker(ChatState& state, const DrawContext& ctx)
{
    const auto& theme = ctx.theme;
    // Registered before the cells, which are added on top of it.
    state.hits.add(state.rect, HitKind::Dismiss);
    auto panel = emoji_panel_rect(state);
    ruvo_ui::Painter painter(ctx.cr);
    painter.shadow(panel, 14, theme);
    painter.fill_rounded(panel, 14, theme.popover);
    painter.panel_border(panel, 14, theme);
    painter.outline(panel, 14, ruvo_ui::surface::edge_on(theme, theme.popover));

    std::string_view title = state.reaction_picker_target ? "Add reaction" : "Emoji";
    ctx.text.draw_text(ctx.cr, title, {panel.x0 + 14, panel.y0 + 12}, 13, theme.text);

    double y = panel.y0 + 36;
    for (const auto& section : sections) {
        ctx.text.draw_text(ctx.cr, section.name, {panel.x0 + 14, y}, 10.5, theme.muted_text);
        double grid_top = y + 16;
        for (std::size_t i = 0; i < section.emoji.size(); ++i) {
            // Cell i sits in column i % 7 and row i / 7; i = 9 is column 2, row 1.
            double x = panel.x0 + 12 + static_cast<double>(i % columns) * pitch;
            double cell_top = grid_top + static_cast<double>(i / columns) * pitch;
            auto cell = ruvo_ui::Rect::from_size(x, cell_top, pitch - 4, pitch - 4);
            ctx.text.draw_centered(ctx.cr, section.emoji[i], cell, 19, 0, theme.text);
            state.hits.add(cell, HitKind::EmojiChoice, std::string(section.emoji[i]));
        }
        // Rows rounded up: 12 emoji take 2 rows, 6 take 1.
        auto rows = static_cast<double>((section.emoji.size() + columns - 1) / columns);
        y = grid_top + rows * pitch + 6;
    }
}

void choose_emoji(ChatState& state, std::string_view emoji)
{
    // Clears the target and closes the picker before acting, so both happen even when permission
    // is denied.
    auto target = std::exchange(state.reaction_picker_target, std::nullopt);
    state.emoji_open = false;
    if (target) {
        // Permission is checked again at the moment of choosing.
        if (state.permissions.check(ruvo_ui::Capability::ChangeWorkspace))
            click_reaction(state, *target, emoji);
        return;
    }
    insert_text(state, emoji);
}

} // namespace chat::ui
