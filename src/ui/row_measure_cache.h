#pragma once
// Remembered text heights of message rows, so a frame shapes only the messages whose text,
// mentions, column width or text scale changed since they were last measured. Owned by the
// interface state; UI thread.

#include "actions/message_parts.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace chat::ui {

class RowMeasureCache {
  public:
    // The height remembered for this message under exactly these inputs; none when it must be
    // measured (always, with the cache disabled).
    std::optional<double> find(const std::string& message_id, std::string_view text,
                               std::span<const actions::Mention> mentions, double width,
                               float scale);
    // Remembers a measured height under these inputs.
    void store(const std::string& message_id, std::string_view text,
               std::span<const actions::Mention> mentions, double width, float scale,
               double height);

    // Ends a frame: forgets the messages not asked about since the previous call once the cache
    // holds many more of them than were asked about (a channel switch), so it never grows
    // without bound.
    void end_frame();

    // Turning the cache off measures afresh on every call (a reference for benchmarks).
    void set_enabled(bool enabled);
    bool enabled() const { return m_enabled; }
    std::size_t size() const { return m_entries.size(); }
    std::uint64_t misses() const { return m_misses; }

  private:
    struct Entry {
        std::string text;
        std::vector<actions::Mention> mentions;
        double width = 0;
        float scale = 0;
        double height = 0;
        std::uint64_t frame = 0;
    };
    std::unordered_map<std::string, Entry> m_entries;
    std::uint64_t m_frame = 1;
    std::size_t m_used_this_frame = 0;
    std::uint64_t m_misses = 0;
    bool m_enabled = true;
};

} // namespace chat::ui
