/*
 * Looks people up in the projection by id, picks the name shown for a message author, and paints a
 * person's avatar disc with a presence dot. author_display_name uses find_person and falls back,
 * in order, from the local user to the record's trimmed name to a short tag built from the id.
 * draw_person_avatar paints through the platform Avatar and then overlays the dot with a Painter.
 */
#include "ui/person_avatar.h"

#include "actions/text_rules.h"
#include "platform/ui/avatar.h"
#include "platform/ui/paint.h"

#include <algorithm>
#include <fmt/format.h>

namespace chat::ui {

// The first `count` characters (not bytes) of `text`.
static std::string_view first_characters(std::string_view text, std::size_t count)
{
    // Each pass counts one character: it steps over the lead byte and then over every continuation
    // byte (10xxxxxx). For "éab", where é is two bytes, a count of 2 ends at byte 3 and gives
    // "éa". Shorter text returns whole.
    std::size_t end = 0;
    while (count > 0 && end < text.size()) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
        --count;
    }
    return text.substr(0, end);
}

const doc::PersonRecord* find_person(const doc::Projection& projection, std::string_view id)
{
    auto it = std::ranges::find(projection.people, id, &doc::PersonRecord::id);
    return it == projection.people.end() ? nullptr : &*it;
}

std::string author_display_name(const ChatState& state, std::string_view author)
{
    if (state.is_me(author))
        return "You";
    if (const auto* person = find_person(state.projection(), author)) {
        auto name = actions::trim(person->name);
        if (!name.empty())
            return std::string(name);
    }
    // Only an id with a colon is cut to four characters: "user:abcdef" gives "Someone (abcd)",
    // while "xyz" keeps the whole id and gives "Someone (xyz)".
    auto colon = author.find(':');
    std::string_view tail = colon == std::string_view::npos ? author : author.substr(colon + 1);
    if (colon != std::string_view::npos)
        tail = first_characters(tail, 4);
    return fmt::format("Someone ({})", tail);
}

void draw_person_avatar(const DrawContext& ctx, ruvo_ui::Point center, double radius,
                        const doc::PersonRecord* person, ruvo_ui::Color behind)
{
    if (!person) {
        ruvo_ui::Avatar::draw_at(ctx.cr, ctx.text, ctx.theme, center, radius, "?",
                                 ctx.theme.avatar_color(0));
        return;
    }
    ruvo_ui::Avatar::draw_at(ctx.cr, ctx.text, ctx.theme, center, radius, person->initials,
                             ctx.theme.avatar_color(static_cast<int>(person->color_idx)));
    ruvo_ui::Painter painter(ctx.cr);
    // The dot sits at the lower right, 0.72 radius out on both axes.
    ruvo_ui::Point dot{center.x + 0.72 * radius, center.y + 0.72 * radius};
    // The wider disc in `behind` is painted first, so a ring two units wide separates the dot from
    // the avatar.
    painter.fill_circle(dot, 0.32 * radius + 2, behind);
    painter.fill_circle(dot, 0.32 * radius,
                        ctx.theme.presence_color(static_cast<int>(person->presence)));
}

} // namespace chat::ui
