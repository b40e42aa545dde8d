/*
 * Tests the picker and attachment sharing on the demo chat through input events, hit regions and
 * direct calls. PickerFixture points the importer at a temporary directory and queues its
 * background jobs until a test calls finish_background, so the states of listing and importing can
 * be seen in between. The tests cover popovers closing, the permission check, keyboard reach, rows
 * per scale and the panel's placement. They also cover the message a picked file sends, the
 * channel it lands in, and cards whose pictures arrive late, including the animation frames
 * requested while they load.
 */
#include "attachments/preview_loader.h"
#include "attachments/test_support.h"
#include "doc/queries.h"
#include "platform/util/sha256.h"
#include "ui/attachment_picker.h"
#include "ui/attachment_sharing.h"
#include "ui/chat_view.h"
#include "ui/composer_geometry.h"
#include "ui/control_nodes.h"
#include "ui/input.h"
#include "ui/test_fixture.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace chat::ui {
namespace {

using attachments::PickerEntry;
using attachments::testing::HeldJobs;
using attachments::testing::InstalledStore;
using attachments::testing::TempDir;
using testkit::ChatFixture;

// The interface over the demo, with the picker listing `dir` through jobs the test runs.
struct PickerFixture {
    // Replaces the fixture's importer, so listings read dir and every job waits in jobs until the
    // test runs it.
    PickerFixture()
    {
        f.state.attachments =
            attachments::AttachmentImport({.directory = dir.path, .runner = jobs.runner()});
    }

    bool press(ruvo_ui::Point at)
    {
        return handle_chat_event(f.state,
                                 ruvo_ui::PointerDown{at, ruvo_ui::PointerButton::Primary, 1, {}});
    }
    bool click(HitKind kind, std::string_view first = {})
    {
        // Draws first so the hit regions match the current state.
        f.draw();
        const auto* region = first.empty() ? nullptr : f.region(kind, first);
        // With no first value the last region of the kind is pressed, such as the single Attach
        // button. Otherwise the region whose first value matches is pressed, and the method
        // returns false when none is found.
        if (first.empty()) {
            auto all = f.regions(kind);
            if (!all.empty())
                return press(centre(all.back().rect));
        }
        return region && press(centre(region->rect));
    }
    bool key(std::string name, bool shift = false)
    {
        return handle_chat_event(f.state,
                                 ruvo_ui::KeyDown{std::move(name), {.shift = shift}, false});
    }
    static ruvo_ui::Point centre(const ruvo_ui::Rect& r)
    {
        return {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
    }

    // Runs the background jobs and takes their results as the frame update does.
    void finish_background()
    {
        // Jobs are run before the results are collected; collecting first would find nothing
        // finished.
        jobs.run_all();
        collect_attachment_results(f.state);
    }

    ChatFixture f;
    TempDir dir;
    HeldJobs jobs;
};

// Entries with made-up paths that are not on disk, each 100 bytes and not a video. They are fed
// through open_with_entries, so no listing job is needed.
std::vector<PickerEntry> entries(int count)
{
    std::vector<PickerEntry> out;
    for (int i = 0; i < count; ++i)
        out.push_back({"/files/doc-" + std::to_string(i) + ".txt",
                       "doc-" + std::to_string(i) + ".txt", 100, false});
    return out;
}

TEST(AttachmentPicker, ThePlusButtonOpensThePickerOverTheOtherPopovers)
{
    PickerFixture p;
    p.dir.write("report.pdf", "%PDF");
    p.f.draw();
    auto plus = p.f.regions(HitKind::Attach);
    ASSERT_EQ(plus.size(), 1u);
    // Pressed from the keyboard ring while the other popovers are open.
    p.f.state.emoji_open = true;
    p.f.state.reaction_picker_target = "m_concept";
    p.f.state.edit_history_target = "m_concept";
    // Activates the button as a keyboard press would, without a pointer position. Exactly one
    // listing job must be queued.
    dispatch_click(p.f.state, plus[0]);
    EXPECT_FALSE(p.f.state.emoji_open);
    EXPECT_TRUE(p.f.state.attachments.picker_open());
    EXPECT_FALSE(p.f.state.reaction_picker_target);
    EXPECT_FALSE(p.f.state.edit_history_target);
    EXPECT_EQ(p.jobs.size(), 1u);

    p.f.draw(); // while listing, the list area says so and nothing can be picked
    EXPECT_TRUE(p.f.regions(HitKind::AttachPick).empty());
    p.finish_background();
    p.f.draw();
    auto rows = p.f.regions(HitKind::AttachPick);
    ASSERT_EQ(rows.size(), 1u);
    // A row's first value is the entry's full native path and its second is the display name.
    EXPECT_EQ(rows[0].first, (p.dir.path / "report.pdf").string());
    EXPECT_EQ(rows[0].second, "report.pdf");
    // The panel sits above the composer.
    auto panel = attachment_picker_rect(p.f.state, p.f.text);
    // The panel is short enough not to be pinned at the top, so its bottom is exactly 10 px above
    // the composer.
    EXPECT_DOUBLE_EQ(panel.y1, composer_rect(p.f.state, p.f.text).y0 - 10);
    EXPECT_TRUE(panel.contains(PickerFixture::centre(rows[0].rect)));
}

TEST(AttachmentPicker, WithoutPermissionThePlusButtonDoesNothing)
{
    PickerFixture p;
    p.f.state.permissions.revoke(ruvo_ui::Capability::ChangeWorkspace);
    open_attachment_picker(p.f.state);
    EXPECT_FALSE(p.f.state.attachments.picker_open());
    EXPECT_EQ(p.jobs.size(), 0u);
}

TEST(AttachmentPicker, TheKeyboardReachesThePlusButtonAndTheRows)
{
    PickerFixture p;
    // Opening and closing leaves entries in place with the picker closed, so the Attach button is
    // the control to reach.
    p.f.state.attachments.open_with_entries(entries(2));
    p.f.state.attachments.close_picker();
    p.f.draw();
    auto nodes = control_nodes(p.f.state);
    auto attach = std::ranges::find(nodes, HitKind::Attach,
                                    [](const ControlNode& n) { return n.target.kind; });
    ASSERT_NE(attach, nodes.end());
    // Tabs until the focus ring's index equals the Attach node's position in control_nodes.
    while (p.f.state.focus_ring != static_cast<std::size_t>(attach - nodes.begin()))
        ASSERT_TRUE(p.key("Tab"));
    ASSERT_TRUE(p.key("Enter"));
    EXPECT_TRUE(p.f.state.attachments.picker_open());

    // The rows are the last controls: Shift+Tab from the ring's start reaches them; Space picks.
    p.jobs.run_all(); // the listing of the (empty) directory is collected later
    p.f.state.attachments.open_with_entries(entries(2));
    p.f.draw();
    p.f.state.focus_ring.reset();
    // Shift+Tab from an unset ring lands on the last control; with two entries that is the row for
    // doc-1.txt.
    p.key("Tab", true);
    nodes = control_nodes(p.f.state);
    const auto& last = nodes[*p.f.state.focus_ring];
    EXPECT_EQ(last.target.kind, HitKind::AttachPick);
    EXPECT_EQ(last.label, "Attach doc-1.txt");
    ASSERT_TRUE(p.key(" "));
    // Space picks the focused row: an import becomes pending while the picker stays open.
    EXPECT_TRUE(p.f.state.attachments.import_pending());
    EXPECT_TRUE(p.f.state.attachments.picker_open());

    // Typing does not reach the composer under the picker; Escape closes only the picker.
    p.f.state.selection.thread_open = "m_concept";
    p.key("x");
    EXPECT_EQ(p.f.state.main_composer.text(), "");
    ASSERT_TRUE(p.key("Escape"));
    EXPECT_FALSE(p.f.state.attachments.picker_open());
    EXPECT_TRUE(p.f.state.selection.thread_open);
}

TEST(AttachmentPicker, AClickBesideThePanelClosesIt)
{
    PickerFixture p;
    p.f.state.attachments.open_with_entries(entries(1));
    p.f.draw();
    // A press on a point the panel does not cover lands on the Dismiss backdrop.
    ASSERT_TRUE(p.press({640, 60}));
    EXPECT_FALSE(p.f.state.attachments.picker_open());
}

TEST(AttachmentPicker, RowsFollowTheZoomAndCountTheRest)
{
    struct Case {
        float zoom;
        std::size_t rows;
    };
    // 1.15 is not above the first threshold, so it still shows 6 rows; 1.3 shows 4 and 1.6 shows
    // 2.
    for (const Case& c : {Case{1.0f, 6}, Case{1.15f, 6}, Case{1.3f, 4}, Case{1.6f, 2}}) {
        SCOPED_TRACE(c.zoom);
        PickerFixture p;
        p.f.text.set_scale(c.zoom);
        p.f.state.attachments.open_with_entries(entries(10));
        p.f.draw();
        auto rows = p.f.regions(HitKind::AttachPick);
        ASSERT_EQ(rows.size(), c.rows);
        auto panel = attachment_picker_rect(p.f.state, p.f.text);
        double z = c.zoom;
        // At z 1 this is 56 + 6 × 52 + 8 + 20 + 8 = 404, using the same terms as
        // attachment_picker_rect.
        double expected = 56 * z + static_cast<double>(c.rows) * 52 * z + 8 + 20 * z + 8;
        EXPECT_NEAR(panel.height(), std::min(expected, panel.y1 - 12), 1e-6);
        for (std::size_t i = 1; i < rows.size(); ++i)
            EXPECT_NEAR(rows[i].rect.y0 - rows[i - 1].rect.y0, 52 * z, 1e-6);
    }
}

TEST(AttachmentSharing, APickedFileIsSentAsAMessageWithItsAttachment)
{
    InstalledStore store;
    PickerFixture p;
    // The sent attachment must carry the PNG's SHA-256 as its blob and its 32×24 size.
    auto png = attachments::testing::solid_png(32, 24, 0x00ff88);
    p.dir.write("shots/mock.png", png);
    // Starts scrolled away from the latest message; sharing must bring the view back to offset 0
    // and stick it there.
    p.f.state.scroll_offset = 300;
    p.f.state.stick_to_latest = false;
    ASSERT_TRUE(p.click(HitKind::Attach));
    p.finish_background();
    ASSERT_TRUE(p.click(HitKind::AttachPick, (p.dir.path / "shots" / "mock.png").string()));
    // Right after the pick, before any job runs, the status reads as preparing.
    EXPECT_EQ(p.f.state.attachments.status(), std::string(attachments::status::preparing));
    p.f.draw();
    EXPECT_TRUE(p.f.regions(HitKind::AttachPick).empty()); // while the import is pending
    p.finish_background();

    EXPECT_EQ(p.f.state.attachments.status(), std::string(attachments::status::shared));
    EXPECT_TRUE(p.f.state.attachments.picker_open());
    EXPECT_EQ(p.f.state.scroll_offset, 0);
    EXPECT_TRUE(p.f.state.stick_to_latest);
    // The test expects the shared message in c_crit, the channel selected when the file was
    // picked.
    auto messages = doc::load_messages(p.f.doc, "c_crit");
    ASSERT_FALSE(messages.empty());
    const auto& sent = messages.back();
    EXPECT_EQ(sent.author, "u_me");
    EXPECT_EQ(sent.text, "");
    EXPECT_TRUE(sent.id.starts_with("m_"));
    EXPECT_EQ(sent.attachment, (actions::Attachment{actions::attachment::Image{
                                   "mock.png", util::sha256_hex(png), 32, 24}}));
}

TEST(AttachmentSharing, TheImportGoesToTheChannelItWasStartedIn)
{
    InstalledStore store;
    PickerFixture p;
    auto path = p.dir.write("notes.md", "# notes");
    // The channel is passed explicitly; changing the selection before the jobs run must not move
    // the message.
    ASSERT_TRUE(start_attachment_import(p.f.state, "c_general", path));
    p.f.state.selection.channel = "c_crit"; // the user moved on meanwhile
    p.finish_background();
    auto general = doc::load_messages(p.f.doc, "c_general");
    ASSERT_FALSE(general.empty());
    EXPECT_TRUE(general.back().attachment);
    EXPECT_FALSE(doc::load_messages(p.f.doc, "c_crit").back().attachment);
}

TEST(AttachmentCard, PaintsThePictureAndShowsASharedPictureThatArrivesLate)
{
    InstalledStore store;
    ChatFixture f;
    // An image cache is installed, but the blob is not yet in the store.
    f.state.previews = attachments::Previews::create();
    auto png = attachments::testing::solid_png(160, 90, 0xff00ff);
    auto id = util::sha256_hex(png);
    ASSERT_TRUE(
        f.apply(actions::SendMessage{"c_crit", "m_late", "u_hana", 1'700'000'100, "", std::nullopt,
                                     actions::attachment::Image{"late.png", id, 160, 90}}));
    f.refresh();

    f.draw();
    ASSERT_TRUE(f.state.previews->block_until_idle());
    f.draw();
    // Without the blob no magenta pixel is painted; the card shows its unavailable status instead.
    EXPECT_EQ(f.count_pixels(0xff00ff), 0u); // not in the store: "Shared image unavailable"

    ASSERT_TRUE(blobstore::put(png));
    // Drawing again after the put makes the card ask the cache again, so the picture can arrive.
    f.draw(); // the card notices and asks again
    ASSERT_TRUE(f.state.previews->block_until_idle());
    f.draw();
    EXPECT_GT(f.count_pixels(0xff00ff), 10'000u);
}

TEST(AttachmentCard, FramesKeepComingWhilePicturesAreLoading)
{
    InstalledStore store;
    ChatFixture f;
    std::atomic<bool> released = false;
    // A custom store whose loader blocks until released, so a frame can be drawn while the picture
    // is still loading.
    f.state.previews = std::make_unique<attachments::Previews>(
        ruvo_ui::ImageStore::create([&](std::string_view uri) {
            while (!released)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return attachments::load_preview(uri);
        }));
    auto id = blobstore::put(attachments::testing::solid_png(64, 36, 0x2266aa)).value();
    ASSERT_TRUE(
        f.apply(actions::SendMessage{"c_crit", "m_shot", "u_hana", 1'700'000'100, "", std::nullopt,
                                     actions::attachment::Image{"shot.png", id, 64, 36}}));
    f.refresh();
    f.draw();
    // While the picture loads, the view asks for another animation frame.
    EXPECT_TRUE(needs_animation_frame(f.state));
    released = true;
    ASSERT_TRUE(f.state.previews->block_until_idle());
    // The cache is idle, but the last frame drew the card without its picture: one more frame.
    EXPECT_TRUE(needs_animation_frame(f.state));
    f.draw();
    EXPECT_GT(f.count_pixels(0x2266aa), 10'000u);
    // Once the picture has been painted, no further frame is needed.
    EXPECT_FALSE(needs_animation_frame(f.state));
}

} // namespace
} // namespace chat::ui
