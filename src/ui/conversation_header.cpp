/*
 * Paints the header row of the conversation column: a channel glyph, the selected channel's name
 * and subtitle, and at the right end the call button and the people chip. Buttons are drawn only
 * when is_member finds the local person among the projection's people. draw_buttons returns the
 * leftmost button's left edge. The title is then laid out left to right and ellipsized before that
 * edge, less a 12-pixel margin. Each button's hit region is added to state.hits during the same
 * draw.
 */
#include "ui/conversation_header.h"

#include "platform/ui/paint.h"
#include "ui/layout.h"

#include <algorithm>
#include <fmt/format.h>

namespace chat::ui {

namespace {

using ruvo_ui::Colors;
using ruvo_ui::Rect;

// Linear search by id; yields null when the selection names no channel of the projection, for
// example an empty id.
const doc::ChannelRecord* selected_channel(const doc::Projection& projection, const std::string& id)
{
    auto it = std::ranges::find(projection.channels, id, &doc::ChannelRecord::id);
    return it == projection.channels.end() ? nullptr : &*it;
}

std::string workspace_name(const doc::Projection& projection, const std::string& id)
{
    auto it = std::ranges::find(projection.workspaces, id, &doc::WorkspaceRecord::id);
    // An unknown workspace id falls back to a fixed name, so the inbox subtitle always names
    // something.
    return it == projection.workspaces.end() ? std::string("Ruvo workspace") : it->name;
}

// Outside inbox mode the topic alone is returned, and an empty topic hides the subtitle. In inbox
// mode, workspace "Acme" with topic "launch" gives "Acme · launch", and with no topic gives "From
// Acme".
std::string subtitle(const ChatState& state, const doc::ChannelRecord& channel)
{
    if (!state.inbox_mode)
        return channel.topic;
    auto workspace = workspace_name(state.projection(), channel.workspace);
    if (!channel.topic.empty())
        return fmt::format("{} · {}", workspace, channel.topic);
    return fmt::format("From {}", workspace);
}

// False for an empty people list, so such a header gets no buttons and its title may run to the
// content's right edge.
bool is_member(const ChatState& state)
{
    return std::ranges::any_of(state.projection().people,
                               [&](const doc::PersonRecord& p) { return state.is_me(p.id); });
}

// Paints the two buttons from the right end; returns the left edge of the leftmost.
double draw_buttons(ChatState& state, const DrawContext& ctx, const Rect& header)
{
    const auto& theme = ctx.theme;
    ruvo_ui::Painter paint(ctx.cr);
    // Both buttons are control_height tall and centred on the header's middle line.
    double mid = (header.y0 + header.y1) / 2;
    double top = mid - theme.control_height / 2;
    double bottom = top + theme.control_height;

    bool in_call = state.call.in_call;
    std::string_view call_label = in_call ? "● In call" : "📹 Call";
    // The label width plus one spacing on each side.
    double call_w =
        ctx.text.measure_weighted(call_label, theme.label_size, 1).width + 2 * theme.spacing;
    double call_right = content_right(state) - theme.inset;
    Rect call{call_right - call_w, top, call_right, bottom};
    // While in a call the button is filled with the accent colour; otherwise it is a lifted card
    // with plain text.
    if (in_call) {
        paint.fill_rounded(call, 8, theme.accent);
        ctx.text.draw_centered(ctx.cr, call_label, call, theme.label_size, 1,
                               theme.on_surface(theme.accent));
    } else {
        paint.card(call, 8, Colors::lift(theme, 0.72), theme);
        ctx.text.draw_centered(ctx.cr, call_label, call, theme.label_size, 1, theme.text);
    }
    state.hits.add(call, HitKind::StartCall);

    // The chip shows the number of people in the projection; five people give "👥 5".
    auto people_label = fmt::format("👥 {}", state.projection().people.size());
    double chip_w =
        ctx.text.measure_weighted(people_label, theme.label_size, 1).width + 2 * theme.gap;
    // The chip sits one gap to the left of the call button and uses a gap, not spacing, as its
    // side padding.
    double chip_right = call.x0 - theme.gap;
    Rect chip{chip_right - chip_w, top, chip_right, bottom};
    // The chip is highlighted while the details pane is shown.
    if (state.details_pane.shown()) {
        paint.fill_rounded(chip, 8, theme.accent.with_alpha(0.22));
        ctx.text.draw_centered(ctx.cr, people_label, chip, theme.label_size, 1, theme.accent_label);
    } else {
        paint.card(chip, 8, Colors::lift(theme, 0.35), theme);
        ctx.text.draw_centered(ctx.cr, people_label, chip, theme.label_size, 1, theme.muted_text);
    }
    state.hits.add(chip, HitKind::ToggleRightFlap);
    // This becomes the right limit of the title text.
    return chip.x0;
}

} // namespace

void draw_conversation_header(ChatState& state, const DrawContext& ctx)
{
    const auto header = header_rect(state);
    // An empty header draws nothing and registers no regions.
    if (header.empty())
        return;
    const auto& theme = ctx.theme;
    double title_end = content_right(state);
    if (is_member(state))
        title_end = draw_buttons(state, ctx, header);
    // Keeps a 12-pixel margin between the title and the buttons, or the right edge.
    title_end -= 12;

    const double mid = (header.y0 + header.y1) / 2;
    const double tx = header_title_left(state);
    const auto* channel = selected_channel(state.projection(), state.selection.channel);
    // A channel that is not found still gets the "#" glyph.
    std::string_view glyph = channel && channel->voice ? "🔊" : "#";
    // Centred on the middle line (at z = 1 its top is 11 pixels above it); the name keeps its
    // distance from the glyph as the glyph grows with the text scale.
    ctx.text.draw_text(ctx.cr, glyph, {tx, mid - ctx.line(18) / 2}, 18, theme.muted_text);
    // Without a channel only the glyph is painted.
    if (!channel)
        return;

    // The 22-pixel offset is scaled by state.z, so at z = 1.5 the name starts 33 pixels after the
    // glyph.
    double name_left = tx + 22 * state.z;
    // With less than one pixel of room, neither the name nor the subtitle is drawn.
    if (title_end - name_left < 1)
        return;
    ruvo_ui::TextStyle name_style{
        .size = 17, .weight = 3, .ellipsize_width = title_end - name_left};
    auto name = ctx.text.draw_styled(ctx.cr, channel->name, {name_left, mid - ctx.line(17, 3) / 2},
                                     name_style, theme.text);

    // Uses the width actually drawn, after ellipsizing, so the subtitle follows a shortened name
    // 18 pixels later.
    double sub_left = name_left + name.width + 18;
    auto text = subtitle(state, *channel);
    // The subtitle needs at least 48 pixels of room. With title_end 600 and sub_left 560 only 40
    // remain, so it is dropped.
    if (text.empty() || title_end - sub_left < 48)
        return;
    ruvo_ui::TextStyle sub_style{.size = 13, .ellipsize_width = title_end - sub_left};
    ctx.text.draw_styled(ctx.cr, text, {sub_left, mid - ctx.line(13) / 2}, sub_style,
                         theme.muted_text);
}

} // namespace chat::ui
