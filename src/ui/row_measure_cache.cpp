#include "ui/row_measure_cache.h"

#include <algorithm>

namespace chat::ui {

std::optional<double> RowMeasureCache::find(const std::string& message_id, std::string_view text,
                                            std::span<const actions::Mention> mentions,
                                            double width, float scale)
{
    if (m_enabled) {
        auto it = m_entries.find(message_id);
        if (it != m_entries.end()) {
            auto& entry = it->second;
            if (entry.frame != m_frame)
                ++m_used_this_frame;
            entry.frame = m_frame;
            if (entry.scale == scale && entry.width == width && entry.text == text &&
                std::ranges::equal(entry.mentions, mentions))
                return entry.height;
        }
    }
    ++m_misses;
    return std::nullopt;
}

void RowMeasureCache::store(const std::string& message_id, std::string_view text,
                            std::span<const actions::Mention> mentions, double width, float scale,
                            double height)
{
    if (!m_enabled)
        return;
    auto& entry = m_entries[message_id];
    if (entry.frame != m_frame)
        ++m_used_this_frame;
    entry.frame = m_frame;
    entry.text.assign(text);
    entry.mentions.assign(mentions.begin(), mentions.end());
    entry.width = width;
    entry.scale = scale;
    entry.height = height;
}

void RowMeasureCache::end_frame()
{
    if (m_entries.size() > 2 * m_used_this_frame + 64) {
        std::erase_if(m_entries, [&](const auto& item) { return item.second.frame != m_frame; });
    }
    ++m_frame;
    m_used_this_frame = 0;
}

void RowMeasureCache::set_enabled(bool enabled)
{
    m_enabled = enabled;
    if (!enabled)
        m_entries.clear();
}

} // namespace chat::ui
