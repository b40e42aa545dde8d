#pragma once
// Who is around, as the framework's presence service sees it: the local person's id and name
// when the service knows them, and the other people it lists, each with a display name and a
// colour. A plain value that the host fills from its presence service (or tests and scenes fill
// directly) and hands to the root widget's draw. UI thread.

#include "platform/ui/color.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvo_ui {

class PresenceCtx {
  public:
    struct Person {
        std::string id;
        std::string name;
    };

    // The local person's id, when the service names one (never empty).
    const std::optional<std::string>& local_person_id() const { return m_local_id; }
    void set_local_person_id(std::optional<std::string> id);

    // The local person's name, when the service knows one.
    const std::optional<std::string>& self_name() const { return m_self_name; }
    void set_self_name(std::optional<std::string> name) { m_self_name = std::move(name); }

    // The other people, in the order they were added; adding an id again replaces its entry.
    const std::vector<Person>& people() const { return m_people; }
    void set_person(std::string id, std::string name, std::optional<Color> color = std::nullopt);
    void remove_person(std::string_view id);

    // The colour the service chose for a person, or the stable colour derived from the id.
    Color color_for(std::string_view id) const;

  private:
    std::optional<std::string> m_local_id;
    std::optional<std::string> m_self_name;
    std::vector<Person> m_people;
    std::map<std::string, Color, std::less<>> m_colors;
};

} // namespace ruvo_ui
