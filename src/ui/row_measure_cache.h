#pragma once
// Remembered measurements of the message list: the last frame's rows, reused whole while
// nothing they depend on changed, and the text height of every message, so a frame that must
// rebuild the rows shapes only the messages whose text, mentions, column width or text scale
// changed since they were last measured. Owned by the interface state; UI thread.

#include "actions/message_parts.h"
#include "ui/message_row_model.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace chat::ui {

// Everything the rows of a frame depend on besides the messages' own content, which the
// document's version stands for.
struct RowsKey {
    const void* doc = nullptr;
    std::uint64_t doc_version = 0;
    std::string channel;
    double width = 0;
    float scale = 0; // the renderer's text scale
    float z = 0;     // the zoom that the fixed row parts follow
    double pad = 0;
    std::optional<std::string> editing;
    std::string edit_text;

    bool operator==(const RowsKey&) const = default;
};

class RowMeasureCache {
  public:
    // The rows remembered under `key`, or null (always, with the cache disabled or without a
    // document to stand for the content).
    const MessageRows* find_rows(const RowsKey& key) const;
    // Remembers this frame's rows; returns the remembered copy.
    const MessageRows& store_rows(RowsKey key, MessageRows rows);

    // Starts measuring the rows of a frame afresh. Text heights asked for since the previous
    // call are kept; any other is forgotten, so the cache holds one channel's messages at most.
    void begin_rows();
    // The height remembered for this message under exactly these inputs; none when it must be
    // measured (always, with the cache disabled). Asked in row order, a message is usually found
    // where it was in the previous build (messages are mostly appended), without a search.
    std::optional<double> find(const std::string& message_id, std::string_view text,
                               std::span<const actions::Mention> mentions, double width,
                               float scale);
    // Remembers a measured height under these inputs.
    void store(const std::string& message_id, std::string_view text,
               std::span<const actions::Mention> mentions, double width, float scale,
               double height);

    // Turning the cache off measures afresh on every call (a reference for benchmarks).
    void set_enabled(bool enabled);
    bool enabled() const { return m_enabled; }
    std::uint64_t misses() const { return m_misses; }

  private:
    struct Entry {
        std::string id;
        std::string text;
        std::vector<actions::Mention> mentions;
        double width = 0;
        float scale = 0;
        double height = 0;
    };
    Entry* previous_entry(const std::string& message_id);

    // The entries of the rows being built, and those of the previous build in row order.
    std::vector<Entry> m_current;
    std::vector<Entry> m_previous;
    std::unordered_map<std::string, std::size_t> m_previous_index;
    bool m_index_built = false;
    std::optional<RowsKey> m_rows_key;
    MessageRows m_rows;
    std::uint64_t m_misses = 0;
    bool m_enabled = true;
};

} // namespace chat::ui
