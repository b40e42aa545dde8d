/*
 * Builds the picker's listing. `Walk` collects non-directory entries depth-first through the
 * attachment directory and one level of subdirectories, stopping at the read limit.
 * `list_attach_dir` then sorts them by lower-cased name and keeps the first ones. The preview
 * helpers pass only image entries on to the content-URI check.
 */
#include "attachments/listing.h"

#include "attachments/content_uri.h"
#include "attachments/file_names.h"

#include <algorithm>
#include <glib.h>

namespace chat::attachments {

namespace fs = std::filesystem;

namespace {

// Unicode lower case, as the picker sorts.
std::string lowered(const std::string& name)
{
    gchar* down = g_utf8_strdown(name.data(), static_cast<gssize>(name.size()));
    // If GLib returns null, the name is used unchanged as its own key.
    std::string out = down ? down : name;
    g_free(down);
    return out;
}

class Walk {
  public:
    // Walks `dir`; entering its subdirectories when `depth` > 0. Returns false once the limit
    // is reached.
    bool directory(const fs::path& dir, int depth)
    {
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        // An error opening or advancing the iterator quietly ends this directory's loop; entries
        // already added stay.
        for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            const auto& entry = *it;
            std::error_code type_ec;
            // `symlink_status` does not follow links, so a link to a directory is listed as an
            // entry and is not entered.
            auto type = entry.symlink_status(type_ec).type();
            if (type_ec)
                continue;
            if (type == fs::file_type::directory) {
                // A false return means the limit was reached inside the subdirectory. It is passed
                // upward to stop the whole walk.
                if (depth > 0 && !directory(entry.path(), depth - 1))
                    return false;
                continue;
            }
            add(entry);
            // Checked after each add, so the walk never holds more than 200 entries.
            if (m_entries.size() >= listing_read_limit)
                return false;
        }
        return true;
    }

    std::vector<PickerEntry> take() { return std::move(m_entries); }

  private:
    void add(const fs::directory_entry& entry)
    {
        PickerEntry picked;
        picked.path = entry.path();
        picked.name = file_name_text(entry.path());
        std::error_code ec;
        // `file_size` follows links, so a dangling link or unreadable target records size 0.
        auto size = fs::file_size(entry.path(), ec);
        picked.size = ec ? 0 : size;
        picked.video = has_video_extension(picked.name);
        m_entries.push_back(std::move(picked));
    }

    std::vector<PickerEntry> m_entries;
};

} // namespace

std::vector<PickerEntry> list_attach_dir(const fs::path& dir)
{
    Walk walk;
    walk.directory(dir, 1);
    auto entries = walk.take();
    // Sorting (key, index) pairs lower-cases each name only once and moves each entry only once.
    // The stable sort keeps walk order for equal keys.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        keys.emplace_back(lowered(entries[i].name), i);
    std::ranges::stable_sort(keys, {}, &std::pair<std::string, std::size_t>::first);
    std::vector<PickerEntry> kept;
    // Only the first 60 by name are kept, and only among the entries read before the walk stopped.
    for (std::size_t i = 0; i < keys.size() && i < listing_kept_entries; ++i)
        kept.push_back(std::move(entries[keys[i].second]));
    return kept;
}

bool is_image_entry(const PickerEntry& entry)
{
    return !entry.video && has_image_extension(entry.name);
}

std::optional<std::string> entry_preview_uri(const PickerEntry& entry)
{
    if (!is_image_entry(entry))
        return std::nullopt;
    // The whole path is checked as a content identifier or demo reference, so an ordinary file
    // path gets nothing.
    return preview_uri(entry.path.native());
}

} // namespace chat::attachments
