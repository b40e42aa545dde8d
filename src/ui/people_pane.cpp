/*
 * Builds and paints the people pane: a title and subtitle whose wording depends on whether any
 * agent is present, a close button, and one row per person from people_rows. people_rows puts
 * people in a voice channel first, then orders by presence, name and id, and attaches the name of
 * the voice channel. draw_people_pane derives the header and row heights from text metrics, adds
 * the close button's hit region, and paints rows until one would start past the pane's bottom.
 */
#include "ui/people_pane.h"

#include "platform/ui/button.h"
#include "platform/ui/paint.h"
#include "ui/person_avatar.h"

#include <algorithm>
#include <fmt/format.h>
#include <tuple>

namespace chat::ui {

namespace {

using ruvo_ui::Rect;

// Rows and the header band keep these heights unless larger text needs more room.
constexpr double min_row_height = 46;
constexpr double min_separator_offset = 52;

// True when any person has the agent flag set. This alone switches the wording between people and
// collaborators.
bool has_agent(const doc::Projection& projection)
{
    return std::ranges::any_of(projection.people, &doc::PersonRecord::agent);
}

std::string_view presence_label(doc::Presence presence)
{
    switch (presence) {
    case doc::Presence::Online:
        return "Online";
    case doc::Presence::Idle:
        return "Idle";
    case doc::Presence::Dnd:
        return "Do not disturb";
    case doc::Presence::Offline:
        return "Offline";
    }
    // Reached only for a value outside the four enumerators, which is labelled Online.
    return "Online";
}

// Scans projection.voice in its own order and returns the name of the first channel whose
// participants include the person. If that channel is absent from the projection, its id is
// returned instead. An empty string means the person is not in voice.
std::string voice_channel_of(const doc::Projection& projection, const std::string& person)
{
    for (const auto& [channel_id, participants] : projection.voice) {
        if (std::ranges::find(participants, person, &doc::VoiceParticipant::user) ==
            participants.end())
            continue;
        auto channel = std::ranges::find(projection.channels, channel_id, &doc::ChannelRecord::id);
        return channel == projection.channels.end() ? channel_id : channel->name;
    }
    return {};
}

} // namespace

std::vector<PeopleRow> people_rows(const ChatState& state)
{
    const auto& projection = state.projection();
    std::vector<PeopleRow> rows;
    rows.reserve(projection.people.size());
    for (const auto& person : projection.people)
        rows.push_back({&person, voice_channel_of(projection, person.id)});
    // The stable sort uses a tuple key. false sorts before true, so people in voice lead. Presence
    // then compares by underlying enumerator value, and name and id break ties, so equal names
    // still get a fixed order.
    std::ranges::stable_sort(rows, [](const PeopleRow& a, const PeopleRow& b) {
        return std::tuple(a.voice_channel.empty(), a.person->presence, a.person->name,
                          a.person->id) < std::tuple(b.voice_channel.empty(), b.person->presence,
                                                     b.person->name, b.person->id);
    });
    return rows;
}

std::string people_title(const doc::Projection& projection)
{
    return has_agent(projection) ? "Collaborators" : "People";
}

std::string people_subtitle(const ChatState& state)
{
    const auto& projection = state.projection();
    std::size_t count = projection.people.size();
    // Produces for example "1 person · " or "3 collaborators · " followed by the selected
    // workspace's name, which is left empty when that workspace is not in the projection.
    bool one = count == 1;
    std::string_view noun = has_agent(projection) ? (one ? "collaborator" : "collaborators")
                                                  : (one ? "person" : "people");
    auto workspace = std::ranges::find(projection.workspaces, state.selection.workspace,
                                       &doc::WorkspaceRecord::id);
    std::string_view name =
        workspace == projection.workspaces.end() ? std::string_view() : workspace->name;
    return fmt::format("{} {} · {}", count, noun, name);
}

void draw_people_pane(ChatState& state, const DrawContext& ctx, const Rect& pane)
{
    const auto& theme = ctx.theme;
    ruvo_ui::Painter paint(ctx.cr);
    paint.fill_rect(pane, theme.panel);
    const double left = pane.x0;
    const double right = pane.x1;
    const double top = pane.y0;

    // The close button is a 28-unit square inset 12 from the top-right corner. Title and subtitle
    // are ellipsized to end 8 before it, with at least 1 unit of room.
    Rect close{right - 40, top + 12, right - 12, top + 40};
    double text_room = std::max(close.x0 - 8 - (left + 16), 1.0);
    ruvo_ui::TextStyle title_style{.size = 15, .weight = 2, .ellipsize_width = text_room};
    ctx.text.draw_styled(ctx.cr, people_title(state.projection()), {left + 16, top + 12},
                         title_style, theme.text);
    ruvo_ui::TextStyle sub_style{.size = 11.5, .ellipsize_width = text_room};
    double sub_top = top + 12 + ctx.line(15, 2) + 1;
    ctx.text.draw_styled(ctx.cr, people_subtitle(state), {left + 16, sub_top}, sub_style,
                         theme.muted_text);
    // The separator sits 6 below the subtitle but never less than 52 from the top. For example,
    // with title and subtitle lines of 20 and 15, 12 + 20 + 1 + 15 + 6 = 54 beats 52.
    const double separator_offset =
        std::max(min_separator_offset, sub_top + ctx.line(11.5) + 6 - top);
    // The row height fits a bold 14 name line and an 11.5 status line plus 12, and never drops
    // below 46.
    const double row_height = std::max(min_row_height, ctx.line(14, 2) + ctx.line(11.5) + 12);
    ruvo_ui::Button::paint(ctx.cr, ctx.text, theme, close, "✕", {.radius = 8, .label_size = 14});
    // The hit region is added right after the button is painted, keeping hits in paint order.
    state.hits.add(close, HitKind::ToggleRightFlap);
    paint.separator_horizontal(left, right, top + separator_offset,
                               ruvo_ui::surface::edge_on(theme, theme.panel));

    Rect list{left, top + separator_offset + 1, right, pane.y1};
    // A pane too short for anything below the header stops here, before clipping or drawing rows.
    if (list.empty())
        return;
    ruvo_ui::ClipScope clip(ctx.cr, list);
    double y = top + separator_offset + 4;
    // The name column starts after a 16 margin, the 32-wide avatar and a 12 gap. The avatar's
    // centre is at left + 32 with radius 16.
    const double name_left = left + 16 + 32 + 12;
    const double name_room = std::max(right - 16 - name_left, 1.0);
    for (const auto& row : people_rows(state)) {
        // Drawing stops at the first row that starts at or below the pane's bottom, and the clip
        // trims a last row that is only partly visible.
        if (y >= pane.y1)
            break;
        const auto& person = *row.person;
        if (state.selected_person == person.id)
            paint.fill_rounded({left + 8, y, right - 8, y + row_height}, 10,
                               ruvo_ui::Colors::lift(theme, 0.55));
        double mid = y + row_height / 2;
        draw_person_avatar(ctx, {left + 16 + 16, mid}, 16, &person, theme.panel);
        std::string name = person.name;
        // The local user's "(you)" suffix takes precedence over "(agent)".
        if (state.is_me(person.id))
            name = fmt::format("{} (you)", person.name);
        else if (person.agent)
            name = fmt::format("{} (agent)", person.name);
        double name_h = ctx.line(14, 2);
        double status_h = ctx.line(11.5);
        // The name and status lines are centred together as a pair on the row's middle.
        double text_top = mid - (name_h + status_h) / 2;
        ctx.text.draw_styled(ctx.cr, name, {name_left, text_top},
                             {.size = 14, .weight = 2, .ellipsize_width = name_room}, theme.text);
        std::string status = row.voice_channel.empty()
                                 ? std::string(presence_label(person.presence))
                                 : fmt::format("🔊 In voice · {}", row.voice_channel);
        ctx.text.draw_styled(ctx.cr, status, {name_left, text_top + name_h},
                             {.size = 11.5, .ellipsize_width = name_room}, theme.muted_text);
        y += row_height;
    }
}

} // namespace chat::ui
