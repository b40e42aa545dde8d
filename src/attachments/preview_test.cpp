#include "attachments/content_uri.h"
#include "attachments/demo_pictures.h"
#include "attachments/preview_loader.h"
#include "attachments/previews.h"
#include "attachments/test_support.h"
#include "platform/ui/image_decode.h"
#include "platform/ui/test_images.h"
#include "platform/util/sha256.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <thread>

namespace chat::attachments {
namespace {

using testing::InstalledStore;

std::string blob_uri(std::string_view id)
{
    return std::string(blob_scheme) + std::string(id);
}

std::string upper(std::string text)
{
    for (auto& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST(ContentUri, DemoReferencesStandForThemselvesEverythingElseIsABlob)
{
    const std::string id(64, 'b');
    EXPECT_EQ(content_uri("ruvo-demo://call-grid"), "ruvo-demo://call-grid");
    EXPECT_EQ(content_uri("ruvo-demo://other"), "ruvo-demo://other");
    EXPECT_EQ(content_uri(id), "ruvo-blob://" + id);
    EXPECT_EQ(blob_id_of("ruvo-blob://" + upper(id)), id);
    EXPECT_EQ(blob_id_of("ruvo-blob://" + id.substr(1)), std::nullopt);
    EXPECT_EQ(blob_id_of("ruvo-demo://call-grid"), std::nullopt);
    EXPECT_EQ(preview_uri("ruvo-demo://other"), std::nullopt);
    EXPECT_EQ(preview_uri("/var/workspace/a.png"), std::nullopt);
}

TEST(LoadPreview, DemoPicturesAreDrawnAtTheirSizes)
{
    struct Case {
        const char* uri;
        std::uint32_t width;
        std::uint32_t height;
    };
    for (const Case& c :
         {Case{"ruvo-demo://call-grid", 640, 360}, Case{"ruvo-demo://shared-shot", 620, 400}}) {
        SCOPED_TRACE(c.uri);
        auto bytes = load_preview(c.uri);
        ASSERT_TRUE(bytes);
        auto image = ruvo_ui::decode_image(*bytes, {});
        ASSERT_TRUE(image) << image.error().message;
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
    }
}

TEST(LoadPreview, SharedBytesComeFromTheStoreAndNothingElseLoads)
{
    InstalledStore store;
    auto png = ruvo_ui::test_images::png(3, 2);
    auto id = blobstore::put(png).value();
    auto empty = blobstore::put(std::vector<std::uint8_t>{});
    struct Case {
        const char* name;
        std::string uri;
        bool loads;
    };
    const Case cases[] = {
        {"stored blob", blob_uri(id), true},
        {"stored blob named in upper case", blob_uri(upper(id)), true},
        {"missing blob", blob_uri(std::string(64, 'c')), false},
        {"empty blob", empty ? blob_uri(*empty) : blob_uri(std::string(64, 'd')), false},
        {"another demo reference", "ruvo-demo://other", false},
        {"not a content id", "ruvo-blob://../../etc/passwd", false},
        {"a local file", "file:///etc/passwd", false},
        {"a bare path", "/etc/passwd", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = load_preview(c.uri);
        EXPECT_EQ(bytes.has_value(), c.loads);
        if (bytes) {
            EXPECT_EQ(*bytes, png);
        }
    }
}

// Previews over the real loader, counting its calls.
struct CountedPreviews {
    CountedPreviews()
        : previews(ruvo_ui::ImageStore::create([this](std::string_view uri) {
              while (held)
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              ++loads;
              return load_preview(uri);
          }))
    {
    }
    // Asks for the picture, waits for the answer and returns it (as the store has it, before
    // the previews look at a failure).
    ruvo_ui::ImageState settle(const std::string& uri)
    {
        previews.get(uri);
        EXPECT_TRUE(previews.block_until_idle());
        return previews.store().get(uri).state;
    }

    std::atomic<int> loads = 0;
    // While set, loads wait, so the test sees requests pending.
    std::atomic<bool> held = false;
    Previews previews;
};

TEST(Previews, ASharedPictureThatArrivesLateIsLoadedThen)
{
    InstalledStore store;
    CountedPreviews p;
    auto png = ruvo_ui::test_images::png(4, 4);
    auto uri = blob_uri(util::sha256_hex(png));

    EXPECT_EQ(p.settle(uri), ruvo_ui::ImageState::Failed);
    // It was drawn pending and has been answered since: one more frame, then none.
    EXPECT_TRUE(p.previews.busy());
    EXPECT_TRUE(p.previews.busy()); // asking again changes nothing
    p.previews.begin_frame();
    // Drawn again and again while nothing changes: no more loads, no more frames.
    for (int frame = 0; frame < 5; ++frame)
        EXPECT_EQ(p.previews.get(uri).state, ruvo_ui::ImageState::Failed);
    EXPECT_EQ(p.loads.load(), 1);
    EXPECT_FALSE(p.previews.busy());

    // Other content arriving moves the store's count; this picture is looked up once more but
    // not loaded, since the store still lacks it.
    ASSERT_TRUE(blobstore::put(ruvo_ui::test_images::png(1, 1)));
    EXPECT_EQ(p.previews.get(uri).state, ruvo_ui::ImageState::Failed);
    EXPECT_EQ(p.loads.load(), 1);

    ASSERT_TRUE(blobstore::put(png));
    p.held = true;
    EXPECT_EQ(p.previews.get(uri).state, ruvo_ui::ImageState::Pending);
    EXPECT_TRUE(p.previews.busy());
    p.held = false;
    EXPECT_EQ(p.settle(uri), ruvo_ui::ImageState::Ready);
    EXPECT_EQ(p.loads.load(), 2);
}

TEST(Previews, BytesThatNeverDecodeAreNotLoadedOverAndOver)
{
    InstalledStore store;
    CountedPreviews p;
    auto id = blobstore::put(
        std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    ASSERT_TRUE(id);
    auto uri = blob_uri(*id);
    EXPECT_EQ(p.settle(uri), ruvo_ui::ImageState::Failed);
    // The store has the bytes: the first look at the failure tries once more (they may have
    // arrived just after the load), then no more until the store changes.
    p.held = true;
    EXPECT_EQ(p.previews.get(uri).state, ruvo_ui::ImageState::Pending);
    p.held = false;
    EXPECT_TRUE(p.previews.block_until_idle());
    p.previews.begin_frame();
    for (int frame = 0; frame < 5; ++frame)
        EXPECT_EQ(p.previews.get(uri).state, ruvo_ui::ImageState::Failed);
    EXPECT_FALSE(p.previews.busy());
    EXPECT_EQ(p.loads.load(), 2);

    // A demo reference without a picture fails for good.
    EXPECT_EQ(p.settle("ruvo-demo://other"), ruvo_ui::ImageState::Failed);
    ASSERT_TRUE(blobstore::put(ruvo_ui::test_images::png(1, 1)));
    EXPECT_EQ(p.previews.get("ruvo-demo://other").state, ruvo_ui::ImageState::Failed);
}

// A content store in memory that counts how often it is asked about blobs.
class CountingStore final : public blobstore::BlobStore {
  public:
    util::Result<blobstore::Bytes> get(std::string_view id) override
    {
        std::lock_guard lock(m_mutex);
        auto it = m_blobs.find(std::string(id));
        if (it == m_blobs.end())
            return util::fail("missing");
        return it->second;
    }
    util::Result<blobstore::BlobId> put(std::span<const std::uint8_t> bytes) override
    {
        auto id = util::sha256_hex(bytes);
        {
            std::lock_guard lock(m_mutex);
            m_blobs[id] = blobstore::Bytes(bytes.begin(), bytes.end());
        }
        note_change();
        return id;
    }
    util::Result<blobstore::BlobId> put_checked(std::span<const std::uint8_t> bytes,
                                                std::string_view) override
    {
        return put(bytes);
    }
    util::Result<blobstore::EvictionReport>
    evict_unreferenced(const std::unordered_set<std::string>&) override
    {
        return blobstore::EvictionReport{};
    }
    bool has(std::string_view id) override
    {
        ++looks;
        std::lock_guard lock(m_mutex);
        return m_blobs.contains(std::string(id));
    }
    blobstore::BlobState state(std::string_view id) override
    {
        ++looks;
        std::lock_guard lock(m_mutex);
        return m_blobs.contains(std::string(id)) ? blobstore::BlobState::Decoding
                                                 : blobstore::BlobState::Unavailable;
    }

    std::atomic<int> looks = 0;

  private:
    std::mutex m_mutex;
    std::map<std::string, blobstore::Bytes> m_blobs;
};

TEST(Previews, AWaitingCardLooksAtTheStoreOnlyAfterItChanged)
{
    auto store = std::make_shared<CountingStore>();
    blobstore::set_store(store);
    {
        CountedPreviews p;
        auto png = ruvo_ui::test_images::png(2, 2);
        auto id = util::sha256_hex(png);
        auto uri = blob_uri(id);
        // What a card does every frame while its picture is not there: ask for the picture and
        // for the blob's state, for its status line.
        auto frame = [&] {
            p.previews.begin_frame();
            auto state = p.previews.get(uri).state;
            if (state != ruvo_ui::ImageState::Ready)
                p.previews.blob_state(id);
            return state;
        };
        EXPECT_EQ(p.settle(uri), ruvo_ui::ImageState::Failed);
        frame();
        int looks = store->looks;
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(frame(), ruvo_ui::ImageState::Failed);
        EXPECT_EQ(store->looks, looks);
        EXPECT_EQ(p.previews.blob_state(id), blobstore::BlobState::Unavailable);

        ASSERT_TRUE(blobstore::put(png));
        EXPECT_EQ(frame(), ruvo_ui::ImageState::Pending);
        EXPECT_EQ(store->looks, looks + 1);
        ASSERT_TRUE(p.previews.block_until_idle());
        EXPECT_EQ(frame(), ruvo_ui::ImageState::Ready);
    }
    blobstore::set_store(nullptr);
}

} // namespace
} // namespace chat::attachments
