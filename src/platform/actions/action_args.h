#pragma once
// The arguments of one invocation of an action, by key. A text action collects its single
// parameter under `value_key`. Plain value; any thread.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ruvo_actions::params {

// The key under which the framework passes the text of an action's single parameter.
inline constexpr std::string_view value_key = "value";

class ActionArgs {
  public:
    // The arguments with `key` set to `text` (replacing an earlier value of that key).
    ActionArgs with_text(std::string_view key, std::string_view text) const;

    // The text under `key`, or nothing when the invocation did not pass it.
    std::optional<std::string_view> text(std::string_view key) const;

    bool empty() const { return m_values.empty(); }

    bool operator==(const ActionArgs&) const = default;

  private:
    std::map<std::string, std::string, std::less<>> m_values;
};

} // namespace ruvo_actions::params
