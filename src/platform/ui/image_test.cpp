/*
 * Tests image decoding and the asynchronous image store against generated test pictures. The
 * decode tests check that each format yields the same premultiplied ARGB pixels, that oversized
 * headers and caller limits are refused before decoding, and that truncated or foreign bytes give
 * an answer without a crash. The store tests drive ImageStore through GatedLoader, whose loader
 * blocks every request until open() is called. That lets a test see the Pending state reliably and
 * then wait with block_until_idle. The loader's call count shows whether the store answered from
 * what it kept or loaded again.
 */
#include "platform/ui/image_decode.h"
#include "platform/ui/image_store.h"
#include "platform/ui/test_images.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <thread>

using namespace ruvo_ui;
namespace ti = ruvo_ui::test_images;

namespace {

// Packs an opaque pixel as 0xAARRGGBB; for example argb(160, 80, 200) gives 0xffa050c8.
std::uint32_t argb(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return 0xff000000u | r << 16 | g << 8 | b;
}

} // namespace

TEST(ImageDecode, EveryFormatDecodesToTheSamePixels)
{
    // One row per format: its bytes, the format sniffing must report, whether pixel (0,0) is
    // transparent, and the largest difference allowed in any one channel.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        ImageFormat format;
        bool has_alpha;
        int tolerance;
    };
    // JPEG is lossy, so its channels may be off by up to 24; the lossless formats must match
    // exactly.
    const Case cases[] = {
        {"png", ti::png(5, 3), ImageFormat::Png, true, 0},
        {"webp", ti::webp(5, 3), ImageFormat::WebP, true, 0},
        {"bmp", ti::bmp24(5, 3), ImageFormat::Bmp, false, 0},
        {"jpeg", ti::jpeg(5, 3), ImageFormat::Jpeg, false, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sniff_image_format(c.bytes), c.format);
        auto image = decode_image(c.bytes);
        ASSERT_TRUE(image) << image.error().message;
        ASSERT_EQ(image->width, 5u);
        ASSERT_EQ(image->height, 3u);
        ASSERT_EQ(image->pixels.size(), 15u);
        // Every test picture has red x*40, green y*40 and blue 200, so pixel (4,2) must be
        // 0xffa050c8.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                std::uint32_t got = image->pixels[std::size_t(y) * 5 + x];
                // In formats with alpha the first pixel is fully transparent, and
                // premultiplication turns all four of its channels to zero.
                if (x == 0 && y == 0 && c.has_alpha) {
                    EXPECT_EQ(got, 0u); // transparent, premultiplied to zero
                    continue;
                }
                std::uint32_t want = argb(std::uint8_t(x * 40), std::uint8_t(y * 40), 200);
                // Compares each byte (blue, green, red, alpha) on its own, so the tolerance
                // applies per channel and not to the packed value.
                for (int shift : {0, 8, 16, 24}) {
                    int a = int((got >> shift) & 0xff), b = int((want >> shift) & 0xff);
                    EXPECT_LE(std::abs(a - b), c.tolerance)
                        << "pixel " << x << "," << y << " shift " << shift;
                }
            }
    }
}

TEST(ImageDecode, GifFirstFrameWithTransparency)
{
    // Both GIFs are single pixels; the first frame of the transparent one must come out as
    // premultiplied zero.
    auto white = decode_image(ti::gif_white());
    ASSERT_TRUE(white) << white.error().message;
    EXPECT_EQ(white->width, 1u);
    EXPECT_EQ(white->pixels.at(0), 0xffffffffu);
    auto clear = decode_image(ti::gif_transparent());
    ASSERT_TRUE(clear) << clear.error().message;
    EXPECT_EQ(clear->pixels.at(0), 0u);
}

TEST(ImageDecode, HugeHeadersAreRefusedBeforeDecoding)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // Each header claims a huge size while the data stays tiny, so the refusal must come from the
    // header alone; 50000 x 50000 is 2.5 billion pixels, a negative BMP height means top-down
    // rows, and the last case is refused although its area is only 100000 pixels.
    const Case cases[] = {
        {"png", ti::with_png_size(ti::png(2, 2), 50000, 50000)},
        {"jpeg", ti::with_jpeg_size(ti::jpeg(8, 8), 50000, 50000)},
        {"gif", ti::with_gif_size(ti::gif_white(), 50000, 50000)},
        {"bmp", ti::bmp_header_only(50000, 50000)},
        {"bmp top-down", ti::bmp_header_only(50000, -50000)},
        {"png one long side", ti::with_png_size(ti::png(2, 2), 100000, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = decode_image(c.bytes);
        ASSERT_FALSE(image);
        EXPECT_NE(image.error().message.find("exceeds the pixel limit"), std::string::npos)
            << image.error().message;
    }
}

TEST(ImageDecode, LimitsAreTheCallers)
{
    // The limit counts width times height: 4x4 is 16 pixels and is refused, 3x3 is 9 and decodes.
    DecodeLimits tight;
    tight.max_pixels = 10;
    EXPECT_FALSE(decode_image(ti::png(4, 4), tight));
    EXPECT_TRUE(decode_image(ti::png(3, 3), tight));
}

TEST(ImageDecode, EveryTruncationFailsCleanly)
{
    for (auto bytes :
         {ti::png(6, 4), ti::jpeg(16, 16), ti::webp(6, 4), ti::bmp24(6, 4), ti::gif_white()}) {
        // Tries every proper prefix, from the empty one to one byte short.
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
            auto image = decode_image(prefix);
            // Formats whose tail holds no pixels (trailers, end markers) may still decode;
            // what matters is an answer without a crash, and a complete size when it decodes.
            if (image) {
                EXPECT_EQ(image->pixels.size(), std::size_t(image->width) * image->height);
            }
        }
        // The first third of each file must always be refused outright.
        EXPECT_FALSE(decode_image(std::span<const std::uint8_t>(bytes.data(), bytes.size() / 3)));
    }
}

TEST(ImageDecode, NonPicturesAreRefused)
{
    // Plain text matches no format's signature, so sniffing gives the unknown-format error; an
    // empty span is refused too.
    std::vector<std::uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
    auto image = decode_image(text);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().message, "unknown image format");
    EXPECT_FALSE(decode_image({}));
}

namespace {

// A loader that holds every request until the test opens the gate.
class GatedLoader {
  public:
    // May be called after open(): the loader looks files up at request time, so a picture added
    // later is found by the next load.
    void add(std::string uri, std::vector<std::uint8_t> bytes)
    {
        std::lock_guard lock(m_mutex);
        m_files[std::move(uri)] = std::move(bytes);
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    // The returned loader captures this, so the GatedLoader must outlive every store built with
    // it. Each call waits on the condition variable until open(), then counts itself and returns a
    // copy of the bytes, or nullopt for an unknown uri.
    ImageLoader loader()
    {
        return [this](std::string_view uri) -> std::optional<std::vector<std::uint8_t>> {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [&] { return m_open; });
            ++m_calls;
            auto it = m_files.find(std::string(uri));
            if (it == m_files.end())
                return std::nullopt;
            return it->second;
        };
    }
    // Read without the mutex, which is why m_calls is atomic.
    int calls() const { return m_calls; }

  private:
    std::map<std::string, std::vector<std::uint8_t>> m_files;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
    std::atomic<int> m_calls = 0;
};

} // namespace

TEST(ImageStoreStates, PendingThenReadyOrFailed)
{
    GatedLoader files;
    files.add("good", ti::png(4, 2));
    files.add("garbage", {1, 2, 3});
    files.add("huge", ti::with_png_size(ti::png(2, 2), 50000, 50000));
    auto store = ImageStore::create(files.loader());
    // A fresh store has no requests, so it is idle.
    EXPECT_TRUE(store->is_idle());
    // With the gate closed no load can finish, so every first get must answer Pending.
    for (const char* uri : {"good", "garbage", "huge", "missing"})
        EXPECT_EQ(store->get(uri).state, ImageState::Pending) << uri;
    EXPECT_FALSE(store->is_idle());
    files.open();
    // Undecodable bytes, an over-limit header and a uri the loader lacks all end as Failed; the
    // last one fails through the loader's nullopt.
    ASSERT_TRUE(store->block_until_idle());
    auto good = store->get("good");
    ASSERT_EQ(good.state, ImageState::Ready);
    ASSERT_NE(good.image, nullptr);
    EXPECT_EQ(good.image->width, 4u);
    EXPECT_EQ(store->get("garbage").state, ImageState::Failed);
    auto huge = store->get("huge");
    EXPECT_EQ(huge.state, ImageState::Failed);
    EXPECT_NE(huge.error.find("pixel limit"), std::string::npos);
    EXPECT_EQ(store->get("missing").state, ImageState::Failed);
    EXPECT_TRUE(store->is_idle());
    // Answers are kept: asking again loads nothing.
    int calls = files.calls();
    store->get("good");
    store->get("missing");
    EXPECT_EQ(files.calls(), calls);
}

namespace {

// Twelve pictures asked for from a store whose queue holds two, then the files let through.
std::unique_ptr<ImageStore> ask_twelve_through_a_queue_of_two(GatedLoader& files)
{
    // Widths 1 to 12 let each lookup prove which file it got.
    for (int i = 0; i < 12; ++i)
        files.add("img" + std::to_string(i), ti::png(1 + i, 1));
    ImageStoreOptions options;
    options.queue_capacity = 2;
    auto store = ImageStore::create(files.loader(), options);
    // All twelve requests are made before the gate opens, so they outnumber the two-slot queue
    // while no load can finish.
    for (int i = 0; i < 12; ++i)
        store->get("img" + std::to_string(i));
    files.open();
    return store;
}

} // namespace

TEST(ImageStoreStates, RequestsBeyondTheQueueAreServedLater)
{
    GatedLoader files;
    auto store = ask_twelve_through_a_queue_of_two(files);
    ASSERT_TRUE(store->block_until_idle());
    for (int i = 0; i < 12; ++i) {
        auto lookup = store->get("img" + std::to_string(i));
        ASSERT_EQ(lookup.state, ImageState::Ready) << i;
        EXPECT_EQ(lookup.image->width, std::uint32_t(1 + i));
    }
}

TEST(ImageStoreStates, RequestsBeyondTheQueueAreServedWhileOnlyIdlenessIsAsked)
{
    // The pictures are asked for once (drawn once, then scrolled away); a host that then only
    // asks whether the store is busy must still see it become idle.
    GatedLoader files;
    auto store = ask_twelve_through_a_queue_of_two(files);
    // Polls every 2 ms for at most 20 seconds. Only is_idle is called, so the store must start the
    // requests that did not fit the queue by itself.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!store->is_idle() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(store->is_idle());
    // Twelve calls show that each picture was loaded exactly once.
    EXPECT_EQ(files.calls(), 12);
}

TEST(ImageStoreStates, AFailedPictureIsLoadedAgainOnlyWhenRetried)
{
    GatedLoader files;
    files.add("good", ti::png(3, 3));
    files.open();
    auto store = ImageStore::create(files.loader());
    EXPECT_FALSE(store->retry_failed("late")); // never asked for
    store->get("late");
    store->get("good");
    ASSERT_TRUE(store->block_until_idle());
    // The loader had no file for late yet, so it fails.
    EXPECT_EQ(store->get("late").state, ImageState::Failed);
    EXPECT_FALSE(store->retry_failed("good")); // ready pictures stay as they are
    EXPECT_TRUE(store->get("good").ready());

    // The source gets the picture after the first answer; get alone keeps the failure.
    files.add("late", ti::png(5, 2));
    EXPECT_EQ(store->get("late").state, ImageState::Failed);
    ASSERT_TRUE(store->retry_failed("late"));
    EXPECT_FALSE(store->retry_failed("late")); // pending or ready by now, not failed
    ASSERT_TRUE(store->block_until_idle());
    auto late = store->get("late");
    ASSERT_TRUE(late.ready());
    EXPECT_EQ(late.image->width, 5u);
    // Three loads: late twice, before and after the retry, and good once.
    EXPECT_EQ(files.calls(), 3);
}

TEST(ImageStoreStates, CacheEvictsLeastRecentlyUsedPictures)
{
    GatedLoader files;
    files.add("a", ti::png(16, 16));
    files.add("b", ti::png(16, 16));
    files.open();
    ImageStoreOptions options;
    options.max_cached_bytes = 16 * 16 * 4; // room for one
    auto store = ImageStore::create(files.loader(), options);
    store->get("a");
    ASSERT_TRUE(store->block_until_idle());
    EXPECT_TRUE(store->get("a").ready());
    store->get("b");
    ASSERT_TRUE(store->block_until_idle());
    EXPECT_TRUE(store->get("b").ready());
    // A 16x16 picture at 4 bytes per pixel is 1024 bytes, so loading b must push out a, the one
    // used less recently.
    EXPECT_LE(store->cached_bytes(), options.max_cached_bytes);
    EXPECT_EQ(store->get("a").state, ImageState::Pending); // evicted, asked again
}

TEST(ImageStoreStates, DestroyingWithWorkOutstandingDoesNotHang)
{
    GatedLoader files;
    files.add("a", ti::png(2, 2));
    auto store = ImageStore::create(files.loader());
    store->get("a");
    store->get("b");
    files.open();
    // Destroys the store while loads may still be running; the test passes if this returns.
    store.reset();
    SUCCEED();
}
