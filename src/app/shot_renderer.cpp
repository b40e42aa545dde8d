/*
 * Renders one scene of a freshly built ChatApp into a PNG. render_shot applies the scene, then
 * creates a ShotFrame at the requested size, or 1280×800 when none is given. It syncs the frame,
 * preloads the pictures in view, lays out, applies the after-layout part of the scene, draws the
 * window and its floating surfaces, and writes the file. Any failing step returns its error
 * message and ends the render there; on success the output path is printed.
 */
#include "app/shot_renderer.h"

#include "app/chat_app.h"
#include "app/scenes.h"
#include "attachments/content_uri.h"
#include "platform/ui/shot_frame.h"
#include "ui/attachment_card.h"

#include <cstdio>

namespace chat::app {

// Asks the image cache for every picture the scene shows (image attachments of the loaded
// messages, image files in the picker) and waits for all of them, so no card is drawn with a
// loading label.
static void preload_images(ChatApp& app)
{
    auto& state = app.state();
    // Without a preview cache there is nothing to preload.
    if (!state.previews)
        return;
    for (const auto& message : state.projection().messages) {
        if (!message.attachment)
            continue;
        // Only Image attachments that attachment_viewable accepts are requested; other attachments
        // are skipped.
        const auto* image = std::get_if<actions::attachment::Image>(&*message.attachment);
        if (image && ui::attachment_viewable(state, *message.attachment))
            state.previews->get(attachments::content_uri(image->blob));
    }
    for (const auto& entry : state.attachments.entries()) {
        if (auto uri = attachments::entry_preview_uri(entry))
            state.previews->get(*uri);
    }
    // Waits here so that the draw below finds every requested picture already in the cache.
    state.previews->block_until_idle();
}

std::expected<void, std::string> render_shot(const ruvo_ui::launch::ShotRequest& request)
{
    // Checked before any app is built.
    if (!request.output)
        return std::unexpected("missing screenshot output");

    ChatApp app;
    // A missing scene becomes the empty name, which apply_scene treats as the default scene.
    std::string scene = request.scene.value_or("");
    apply_scene(app, scene);
    auto theme = ruvo_ui::launch::shot_theme(request);
    std::uint32_t width = request.has_size ? request.width : 1280;
    std::uint32_t height = request.has_size ? request.height : 800;
    auto frame = ruvo_ui::ShotFrame::create(width, height, theme);
    if (!frame)
        return std::unexpected(frame.error().message);

    (*frame)->sync(app);
    preload_images(app);
    if (auto laid_out = (*frame)->layout(app); !laid_out)
        return std::unexpected(laid_out.error().message);
    // Row-anchored menus are built after layout and before the draw that shows them.
    apply_scene_after_layout(app, scene);
    (*frame)->draw(app);
    (*frame)->draw_floating_surfaces(app);
    if (auto written = (*frame)->write_png(*request.output); !written)
        return std::unexpected(written.error().message);

    std::printf("chat: wrote shot to %s\n", request.output->c_str());
    // Flushed so the line is written out before returning, even when stdout is a pipe and
    // therefore fully buffered.
    std::fflush(stdout);
    return {};
}

} // namespace chat::app
