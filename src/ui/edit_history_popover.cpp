/*
 * Builds and paints the popover that lists a message's versions. The current text comes first as
 * "Now · HH:MM", followed by the history entries in reverse order as "Edited · HH:MM".
 * edit_history_rect sizes the box with the same per-entry formula the drawing loop advances by, so
 * both must change together. The target message is looked up by id in the projection on each draw.
 */
#include "ui/edit_history_popover.h"

#include "platform/ui/paint.h"
#include "ui/day_label.h"

#include <algorithm>
#include <fmt/format.h>

namespace chat::ui {

namespace {

// The popover width 380 minus 14 pixels of padding on each side.
constexpr double text_width = 352;

struct Version {
    std::string label;
    // Points into the message record, so it is only valid while that record lives.
    const std::string* text;
};

std::vector<Version> versions(const doc::MessageRecord& message)
{
    std::vector<Version> out;
    out.push_back({fmt::format("Now · {}", clock_time(message.ts)), &message.text});
    for (auto it = message.history.rbegin(); it != message.history.rend(); ++it)
        out.push_back({fmt::format("Edited · {}", clock_time(it->ts)), &it->text});
    return out;
}

double entry_text_height(ruvo_ui::TextRenderer& text, const std::string& value)
{
    // Empty text has zero height, so its entry takes only the label and the spacing.
    return value.empty() ? 0 : text.measure(value, 13, text_width).height;
}

const doc::MessageRecord* target_message(const ChatState& state)
{
    if (!state.edit_history_target)
        return nullptr;
    const auto& messages = state.projection().messages;
    auto it = std::ranges::find(messages, *state.edit_history_target, &doc::MessageRecord::id);
    return it == messages.end() ? nullptr : &*it;
}

} // namespace

ruvo_ui::Rect edit_history_rect(const ChatState& state, ruvo_ui::TextRenderer& text,
                                const doc::MessageRecord& message)
{
    // 44 covers the title. Each entry adds an 18-pixel label, its text and 14 pixels of spacing.
    // Two entries with 17-pixel texts give 44 + 2·49 = 142.
    double height = 44;
    for (const auto& version : versions(message))
        height += 18 + entry_text_height(text, *version.text) + 8 + 6;
    const auto& r = state.rect;
    auto anchor = state.edit_history_anchor;
    // The left edge follows the anchor but stays 8 pixels inside the widget. If the widget is
    // narrower than the popover, the left bound wins.
    double left = std::max(std::min(anchor.x, r.x1 - edit_history_width - 8), r.x0 + 8);
    // The same for the top; a popover taller than the widget is pinned 8 pixels below its top.
    double top = std::max(std::min(anchor.y, std::max(r.y0 + 8, r.y1 - height - 8)), r.y0 + 8);
    return ruvo_ui::Rect::from_size(left, top, edit_history_width, height);
}

void draw_edit_history_popover(ChatState& state, const DrawContext& ctx)
{
    const auto* message = target_message(state);
    // A target no longer in the projection is cleared, so later draws skip the popover.
    if (!message) {
        state.edit_history_target.reset();
        return;
    }
    // The popover registers no regions of its own, so this Dismiss region is the only one it adds.
    state.hits.add(state.rect, HitKind::Dismiss);
    const auto& theme = ctx.theme;
    auto box = edit_history_rect(state, ctx.text, *message);
    ruvo_ui::Painter paint(ctx.cr);
    paint.shadow(box, 14, theme);
    paint.fill_rounded(box, 14, theme.popover);
    paint.panel_border(box, 14, theme);
    paint.outline(box, 14, ruvo_ui::surface::edge_on(theme, theme.popover));
    ctx.text.draw_text(ctx.cr, "Edit history", {box.x0 + 14, box.y0 + 12}, 13, theme.text);

    auto entries = versions(*message);
    double y = box.y0 + 38;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        bool current = i == 0;
        // Each separator sits 7 pixels above the next label, inside the previous entry's 14-pixel
        // spacing.
        if (i > 0)
            paint.separator_horizontal(box.x0 + 14, box.x1 - 14, y - 7,
                                       ruvo_ui::surface::edge_on(theme, theme.popover));
        ctx.text.draw_text(ctx.cr, entries[i].label, {box.x0 + 14, y}, 11,
                           current ? theme.accent_text : theme.muted_text);
        double text_h = entry_text_height(ctx.text, *entries[i].text);
        if (text_h > 0)
            ctx.text.draw_text_weighted(ctx.cr, *entries[i].text, {box.x0 + 14, y + 18}, 13, 0,
                                        current ? theme.text : theme.muted_text, text_width);
        y += 18 + text_h + 8 + 6;
    }
}

} // namespace chat::ui
