/*
 * Keeps two views of the same people in step: an ordered list of ids and names, and a map of
 * chosen colours keyed by id. Adding or removing a person therefore touches both containers.
 */
#include "platform/ui/presence_context.h"

#include "platform/ui/paint.h"

#include <algorithm>

namespace ruvo_ui {

void PresenceCtx::set_local_person_id(std::optional<std::string> id)
{
    if (id && id->empty())
        id.reset(); // an empty id names nobody
    m_local_id = std::move(id);
}

void PresenceCtx::set_person(std::string id, std::string name, std::optional<Color> color)
{
    // Without a colour, any colour kept from an earlier call is dropped, so color_for falls back
    // to the colour derived from the id.
    if (color)
        m_colors.insert_or_assign(id, *color);
    else if (auto it = m_colors.find(id); it != m_colors.end())
        m_colors.erase(it);
    auto it =
        std::find_if(m_people.begin(), m_people.end(), [&](const Person& p) { return p.id == id; });
    if (it != m_people.end())
        it->name = std::move(name);
    else
        m_people.push_back({std::move(id), std::move(name)});
}

void PresenceCtx::remove_person(std::string_view id)
{
    std::erase_if(m_people, [&](const Person& p) { return p.id == id; });
    if (auto it = m_colors.find(id); it != m_colors.end())
        m_colors.erase(it);
}

Color PresenceCtx::color_for(std::string_view id) const
{
    if (auto it = m_colors.find(id); it != m_colors.end())
        return it->second;
    return presence::user_color(id);
}

} // namespace ruvo_ui
