/*
 * Copy-on-set argument map: with_text returns an altered copy, and text looks keys up without
 * building a string.
 */
#include "platform/actions/action_args.h"

namespace ruvo_actions::params {

ActionArgs ActionArgs::with_text(std::string_view key, std::string_view text) const
{
    ActionArgs args = *this;
    args.m_values.insert_or_assign(std::string(key), std::string(text));
    return args;
}

std::optional<std::string_view> ActionArgs::text(std::string_view key) const
{
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    // The view points into this object's map, so it is valid only while these args live unchanged.
    return std::string_view(it->second);
}

} // namespace ruvo_actions::params
