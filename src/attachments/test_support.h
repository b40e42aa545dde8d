#pragma once
// Small fixtures for tests of attachments: a temporary folder with files in it, a content store
// in a temporary folder installed as the process-wide store, and a background runner that holds
// jobs until the test runs them. The test's thread.

#include "attachments/background.h"
#include "platform/blobstore/blobstore.h"
#include "platform/blobstore/fs_blob_store.h"
#include "platform/util/random.h"

#include <cairo.h>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace chat::attachments::testing {

class TempDir {
  public:
    TempDir()
        : path(std::filesystem::temp_directory_path() / ("attach-test-" + util::uuid_v4_hex()))
    {
        std::filesystem::create_directories(path);
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Writes `bytes` to `relative` (folders made as needed) and returns the full path.
    std::filesystem::path write(std::string_view relative,
                                const std::vector<std::uint8_t>& bytes) const
    {
        auto file = path / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return file;
    }
    std::filesystem::path write(std::string_view relative, std::string_view text) const
    {
        return write(relative, std::vector<std::uint8_t>(text.begin(), text.end()));
    }

    std::filesystem::path path;
};

// A w × h PNG of one opaque colour, 0xRRGGBB.
inline std::vector<std::uint8_t> solid_png(int w, int h, std::uint32_t rgb)
{
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    auto* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                         (rgb & 0xff) / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::vector<std::uint8_t> png;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* out, const unsigned char* data, unsigned int length) {
            auto* bytes = static_cast<std::vector<std::uint8_t>*>(out);
            bytes->insert(bytes->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(surface);
    return png;
}

// A content store in a temporary folder, installed for the test's lifetime.
class InstalledStore {
  public:
    explicit InstalledStore(blobstore::Limits limits = {})
        : store(std::make_shared<blobstore::FsBlobStore>(dir.path / "blobs", limits))
    {
        blobstore::set_store(store);
    }
    ~InstalledStore() { blobstore::set_store(nullptr); }
    InstalledStore(const InstalledStore&) = delete;
    InstalledStore& operator=(const InstalledStore&) = delete;

    TempDir dir;
    std::shared_ptr<blobstore::FsBlobStore> store;
};

// Holds every job it is given until run_all.
class HeldJobs {
  public:
    BackgroundRunner runner()
    {
        return [this](BackgroundJob job) {
            m_jobs.push_back(std::move(job));
            return true;
        };
    }
    std::size_t size() const { return m_jobs.size(); }
    void run_all()
    {
        auto jobs = std::move(m_jobs);
        m_jobs.clear();
        for (auto& job : jobs)
            job();
    }

  private:
    std::vector<BackgroundJob> m_jobs;
};

} // namespace chat::attachments::testing
