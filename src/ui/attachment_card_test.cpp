/*
 * Tests the three public card functions directly. They cover which blob references are viewable
 * and how revoking permission blocks them, and the caption text for each attachment kind,
 * including extension edge cases. They also check that block heights stay inside the clamp on the
 * picture height.
 */
#include "ui/attachment_card.h"

#include <gtest/gtest.h>

#include "platform/ui/format.h"
#include "ui/test_fixture.h"

namespace chat::ui {
namespace {

using actions::attachment::File;
using actions::attachment::Image;
using actions::attachment::Video;

TEST(AttachmentCard, OnlyContentIdsAndTheTwoDemoPicturesAreViewableAndOnlyWithPermission)
{
    testkit::ChatFixture f;
    struct Case {
        const char* name;
        std::string blob;
        bool viewable;
    };
    // The image's size and name do not matter here; only the reference's length, its hex digits
    // and the two demo names decide.
    const Case cases[] = {
        {"64 lower-case hex digits", std::string(64, 'a'), true},
        {"64 upper-case hex digits", std::string(64, 'F'), true},
        {"63 hex digits", std::string(63, 'a'), false},
        {"a non-hex digit", std::string(63, 'a') + "g", false},
        {"the call-grid picture", "ruvo-demo://call-grid", true},
        {"the shared-shot picture", "ruvo-demo://shared-shot", true},
        {"another demo reference", "ruvo-demo://other", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(attachment_viewable(f.state, Image{"a.png", c.blob, 10, 10}), c.viewable);
    }
    // With ReadWorkspace revoked, even a recognised demo picture is no longer viewable.
    f.state.permissions.revoke(ruvo_ui::Capability::ReadWorkspace);
    EXPECT_FALSE(attachment_viewable(f.state, Image{"grid.png", "ruvo-demo://call-grid", 640, 360}));
}

TEST(AttachmentCard, CaptionsNameSizeAndKind)
{
    struct Case {
        const char* name;
        actions::Attachment attachment;
        std::string caption;
    };
    // Expected sizes come from the same formatter, so the test does not depend on how bytes are
    // rounded or which units are shown.
    const std::string size = ruvo_ui::format::bytes(6'815'744);
    const Case cases[] = {
        {"image dimensions", Image{"a.png", "", 640, 360}, "640×360"},
        {"video without dimensions", Video{"clip.webm", "", 0, 0, 6'815'744}, "video · " + size},
        {"video with dimensions", Video{"clip.webm", "", 1280, 720, 6'815'744}, "1280×720 · " + size},
        {"file without extension", File{"README", "", 2048}, ruvo_ui::format::bytes(2048)},
        {"file with extension", File{"notes.md", "", 2048}, "MD · " + ruvo_ui::format::bytes(2048)},
        {"hidden file", File{".profile", "", 2048}, ruvo_ui::format::bytes(2048)},
        {"trailing dot", File{"draft.", "", 2048}, ruvo_ui::format::bytes(2048)},
        {"unicode extension", File{"résumé.épub", "", 2048}, "ÉPUB · " + ruvo_ui::format::bytes(2048)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(attachment_caption(c.attachment), c.caption);
    }
}

TEST(AttachmentCard, MessagesWithAttachmentsMakeRoomForTheirCards)
{
    testkit::ChatFixture f;
    // At width 600 and z 1 the image block is 236.25 + 48 + 8 = 292.25 and the file block is 60 +
    // 8 = 68.
    double tall = attachment_block_height(Image{"a.png", "", 640, 360}, 600, 1);
    double file = attachment_block_height(File{"a.txt", "", 1}, 600, 1);
    EXPECT_GT(tall, file);
    EXPECT_GT(file, 40);
    // A picture of extreme proportions stays between a strip and a square.
    EXPECT_LE(attachment_block_height(Image{"tall.png", "", 1, 100000}, 600, 1), 280 + 48 + 8);
    EXPECT_GE(attachment_block_height(Image{"wide.png", "", 100000, 1}, 600, 1), 90 + 48 + 8);
}

} // namespace
} // namespace chat::ui
