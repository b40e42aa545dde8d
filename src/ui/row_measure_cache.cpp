#include "ui/row_measure_cache.h"

#include <algorithm>

namespace chat::ui {

const MessageRows* RowMeasureCache::find_rows(const RowsKey& key) const
{
    if (!m_enabled || !key.doc || m_rows_key != key)
        return nullptr;
    return &m_rows;
}

const MessageRows& RowMeasureCache::store_rows(RowsKey key, MessageRows rows)
{
    m_rows = std::move(rows);
    m_rows_key = std::move(key);
    return m_rows;
}

void RowMeasureCache::begin_rows()
{
    std::swap(m_previous, m_current);
    m_current.clear();
    m_current.reserve(m_previous.size() + 16);
    m_previous_index.clear();
    m_index_built = false;
}

RowMeasureCache::Entry* RowMeasureCache::previous_entry(const std::string& message_id)
{
    std::size_t ordinal = m_current.size();
    if (ordinal < m_previous.size() && m_previous[ordinal].id == message_id)
        return &m_previous[ordinal];
    // Something was removed or inserted above this row: find it by id. The index is built once
    // per rebuild, and only when a row moved.
    if (!m_index_built) {
        for (std::size_t i = 0; i < m_previous.size(); ++i)
            m_previous_index.emplace(m_previous[i].id, i);
        m_index_built = true;
    }
    auto it = m_previous_index.find(message_id);
    // An entry already taken by an earlier row (ids repeated by a hostile peer) no longer
    // carries its id and does not match.
    if (it == m_previous_index.end() || m_previous[it->second].id != message_id)
        return nullptr;
    return &m_previous[it->second];
}

std::optional<double> RowMeasureCache::find(const std::string& message_id, std::string_view text,
                                            std::span<const actions::Mention> mentions,
                                            double width, float scale)
{
    if (m_enabled) {
        if (auto* entry = previous_entry(message_id)) {
            if (entry->scale == scale && entry->width == width && entry->text == text &&
                std::ranges::equal(entry->mentions, mentions)) {
                double height = entry->height;
                m_current.push_back(std::move(*entry));
                entry->id.clear();
                return height;
            }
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
    // A changed message takes its old entry's place, so the rows below still find theirs.
    m_current.push_back({message_id, std::string(text),
                         std::vector<actions::Mention>(mentions.begin(), mentions.end()), width,
                         scale, height});
}

void RowMeasureCache::set_enabled(bool enabled)
{
    m_enabled = enabled;
    m_current.clear();
    m_previous.clear();
    m_rows_key.reset();
}

} // namespace chat::ui
