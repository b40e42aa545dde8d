/*
 * Tests render_shot end to end. A missing output path fails, the default and requested sizes reach
 * the PNG, unknown scene names still render, and an unwritable path fails. The tests also check
 * that a picture in view is drawn decoded, by counting its pixels, and that the three attach
 * scenes leave the picker in their states. Output goes to uniquely named temporary files that are
 * read back with cairo.
 */
#include "app/chat_app.h"
#include "app/scenes.h"
#include "app/shot_renderer.h"
#include "platform/util/random.h"

#include <cairo.h>
#include <cstring>
#include <gtest/gtest.h>

namespace {

struct PngSize {
    int width;
    int height;
};

// Reads the PNG back with cairo and returns its pixel width and height.
PngSize png_size(const std::filesystem::path& path)
{
    auto* png = cairo_image_surface_create_from_png(path.c_str());
    PngSize size{cairo_image_surface_get_width(png), cairo_image_surface_get_height(png)};
    cairo_surface_destroy(png);
    return size;
}

TEST(ShotRenderer, RequiresAnOutputPath)
{
    ruvo_ui::launch::ShotRequest request;
    request.scene = "default";
    auto result = chat::app::render_shot(request);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "missing screenshot output");
}

TEST(ShotRenderer, RendersAtTheDefaultOrRequestedSize)
{
    // A random name keeps concurrent test runs from writing the same file.
    auto path = std::filesystem::temp_directory_path() / ("scene-" + util::uuid_v4_hex() + ".png");
    ruvo_ui::launch::ShotRequest request;
    request.output = path;
    // With no scene and no size, the default 1280×800 applies.
    ASSERT_TRUE(chat::app::render_shot(request));
    EXPECT_EQ(png_size(path).width, 1280);
    EXPECT_EQ(png_size(path).height, 800);

    request.has_size = true;
    request.width = 800;
    request.height = 600;
    request.scene = "Floating-call"; // unknown names are no error
    ASSERT_TRUE(chat::app::render_shot(request));
    EXPECT_EQ(png_size(path).width, 800);
    EXPECT_EQ(png_size(path).height, 600);
    std::filesystem::remove(path);

    // The file was removed above; this path lies in a folder that does not exist, so the render
    // must report failure.
    request.output = "/nonexistent-dir/scene.png";
    EXPECT_FALSE(chat::app::render_shot(request));
}

// How many pixels of the PNG are exactly 0xRRGGBB.
std::size_t count_pixels(const std::filesystem::path& path, std::uint32_t rgb)
{
    auto* png = cairo_image_surface_create_from_png(path.c_str());
    const auto* data = cairo_image_surface_get_data(png);
    int stride = cairo_image_surface_get_stride(png);
    std::size_t count = 0;
    for (int y = 0; y < cairo_image_surface_get_height(png); ++y) {
        for (int x = 0; x < cairo_image_surface_get_width(png); ++x) {
            std::uint32_t argb;
            // A cairo image surface keeps each pixel as a native-endian 32-bit word with alpha in
            // the top byte, so masking with 0xffffff compares the colour alone; rows start y *
            // stride apart because rows can be padded.
            std::memcpy(&argb, data + y * stride + x * 4, 4);
            count += (argb & 0xffffff) == rgb;
        }
    }
    cairo_surface_destroy(png);
    return count;
}

TEST(ShotRenderer, PicturesInViewAreDrawnNeverTheirLoadingLabel)
{
    // The thread pane shows the concept message's call-grid picture; its dark call tiles only
    // appear once the picture is decoded.
    auto path = std::filesystem::temp_directory_path() / ("scene-" + util::uuid_v4_hex() + ".png");
    ruvo_ui::launch::ShotRequest request;
    request.output = path;
    request.scene = "thread-narrow";
    ASSERT_TRUE(chat::app::render_shot(request));
    // The count only has to exceed 500, so the exact size the picture is drawn at does not matter.
    EXPECT_GT(count_pixels(path, 0x1f2a44), 500u);
    std::filesystem::remove(path);
}

TEST(ShotRenderer, TheAttachScenesShowThePicker)
{
    struct Case {
        const char* scene;
        std::size_t entries;
        bool listing;
        std::optional<std::string> status;
    };
    // attach-loading expects 0 entries because its open_picker cleared the preset pair and its
    // held listing never delivers; attach-error keeps both entries.
    const Case cases[] = {
        {"attach", 2, false, std::nullopt},
        {"attach-loading", 0, true, "Loading attachments…"},
        {"attach-error", 2, false, "Attachment import failed: file is unavailable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        chat::app::ChatApp app;
        chat::app::apply_scene(app, c.scene);
        crdt::Document doc;
        // Syncing with an empty document must leave the picker and the thread selection as the
        // scene set them.
        app.sync(doc);
        const auto& picker = app.state().attachments;
        EXPECT_TRUE(picker.picker_open());
        EXPECT_EQ(picker.entries().size(), c.entries);
        EXPECT_EQ(picker.listing_outstanding(), c.listing);
        EXPECT_EQ(picker.status(), c.status);
        // None of the attach scenes opens a thread.
        EXPECT_FALSE(app.state().selection.thread_open);
    }
    chat::app::ChatApp app;
    chat::app::apply_scene(app, "attach");
    const auto& files = app.state().attachments.entries();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], (chat::attachments::PickerEntry{"ruvo-demo://call-grid",
                                                        "call-overlay-v3.png", 84'992}));
    EXPECT_EQ(files[1], (chat::attachments::PickerEntry{"ruvo-demo://shared-shot",
                                                        "design-handoff.png", 132'480}));
}

} // namespace
