/*
 * Lays out and paints the card for a message attachment, which is a variant of Image, Video or
 * File. attachment_block_height reserves the vertical space, and draw_attachment_card paints into
 * that block. A blocked attachment gets a locked card, an image gets a picture area over a title
 * band, and a video or file gets a glyph beside its title and caption. Image pixels come from
 * state.previews when the cache has them ready; until then a placeholder shows a status worked out
 * from the blob reference. Measuring and painting both call picture_height, so for the same width
 * and scale they agree on the picture's size.
 */
#include "ui/attachment_card.h"

#include "attachments/content_uri.h"
#include "platform/blobstore/blobstore.h"
#include "platform/ui/format.h"
#include "platform/ui/paint.h"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>
#include <glib.h>

namespace chat::ui {

namespace {

// Cards never grow wider than this, however wide the text column is.
constexpr double card_width_limit = 420;
// The gap under each card: attachment_block_height adds it and draw_attachment_card subtracts it
// again, so the card does not paint over it.
constexpr double space_below = 8;

// Every alternative has a blob field, so the visit returns a reference into the attachment itself,
// valid only while the attachment lives.
const std::string& blob_of(const actions::Attachment& a)
{
    return std::visit([](const auto& v) -> const std::string& { return v.blob; }, a);
}

// Like blob_of: every alternative has a name, returned by reference into the attachment.
const std::string& name_of(const actions::Attachment& a)
{
    return std::visit([](const auto& v) -> const std::string& { return v.name; }, a);
}

// The text after the last ".", except for a name whose only "." is its first character.
std::string extension_of(std::string_view name)
{
    // rfind takes the last dot, so "archive.tar.gz" gives "gz". "draft." gives an empty string
    // because nothing follows the dot, and ".profile" has its dot at 0.
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return std::string(name.substr(dot + 1));
}

// GLib's UTF-8 aware upper-casing turns "épub" into "ÉPUB". The returned buffer is newly allocated
// and must go back through g_free, and a null result becomes an empty string.
std::string upper(std::string_view text)
{
    gchar* up = g_utf8_strup(text.data(), static_cast<gssize>(text.size()));
    std::string out = up ? up : "";
    g_free(up);
    return out;
}

// Clamps the width to between 1 and 420: 600 gives 420, and 0 or a negative width gives 1, so the
// card is never empty or inverted.
double card_width(double width)
{
    return std::max(std::min(width, card_width_limit), 1.0);
}

// The picture area of an image card: the stored aspect, kept between a strip and a square.
double picture_height(const actions::attachment::Image& image, double width, double z)
{
    // The aspect is height over width, and a zero dimension falls back to 9/16. At width 600 and z
    // 1, a 640×360 image gives 420 × 0.5625 = 236.25, inside [90, 280]. A 1×100000 image is
    // clamped to 280. The bounds scale with z, but the width limit does not.
    double w = card_width(width);
    double aspect =
        image.w > 0 && image.h > 0 ? static_cast<double>(image.h) / image.w : 9.0 / 16.0;
    return std::clamp(w * aspect, 90.0 * z, 280.0 * z);
}

double caption_band(double z)
{
    // The band under the picture that holds the title and caption, scaled with the text.
    return 48 * z;
}

void draw_title_and_caption(const DrawContext& ctx, const ruvo_ui::Rect& band, double left,
                            const std::string& title, const std::string& caption)
{
    // Keeps a 12 px margin on the right and centres the title, the caption and the 2 px gap
    // between them vertically in the band.
    double right = band.x1 - 12;
    double title_h = ctx.line(13.5, 2);
    double caption_h = ctx.line(11.5);
    double top = (band.y0 + band.y1 - title_h - caption_h - 2) / 2;
    ruvo_ui::TextStyle title_style{
        .size = 13.5, .weight = 2, .ellipsize_width = std::max(right - left, 1.0)};
    ctx.text.draw_styled(ctx.cr, title, {left, top}, title_style, ctx.theme.text);
    ruvo_ui::TextStyle caption_style{.size = 11.5, .ellipsize_width = std::max(right - left, 1.0)};
    ctx.text.draw_styled(ctx.cr, caption, {left, top + title_h + 2}, caption_style,
                         ctx.theme.muted_text);
}

// Demo references report loading without asking any store. A reference that yields no content id
// counts as Unavailable. With an image cache the cache's view of the blob is used, and without one
// the blob store is asked directly. Any state the switch does not list gives an empty string.
std::string image_status(const ChatState& state, std::string_view blob)
{
    if (blob.starts_with(attachments::demo_scheme))
        return "Loading image…";
    auto id = attachments::blob_id_of(attachments::content_uri(blob));
    auto content = !id              ? blobstore::BlobState::Unavailable
                   : state.previews ? state.previews->blob_state(*id)
                                    : blobstore::state(*id);
    switch (content) {
    case blobstore::BlobState::Decoding:
        return "Decoding image…";
    case blobstore::BlobState::Loading:
        return "Loading shared image…";
    case blobstore::BlobState::Unavailable:
        return "Shared image unavailable";
    }
    return {};
}

} // namespace

// Both checks must pass: a recognised reference and the ReadWorkspace permission. Without the
// permission even a demo picture is locked.
bool attachment_viewable(const ChatState& state, const actions::Attachment& attachment)
{
    const auto& blob = blob_of(attachment);
    bool known = attachments::is_content_id(blob) || attachments::is_demo_picture(blob);
    return known && state.permissions.check(ruvo_ui::Capability::ReadWorkspace);
}

// An image always shows its dimensions, even "0×0". A video shows dimensions only when both are
// non-zero. A file shows its upper-cased extension, when it has one, before the size.
std::string attachment_caption(const actions::Attachment& attachment)
{
    if (const auto* image = std::get_if<actions::attachment::Image>(&attachment))
        return fmt::format("{}×{}", image->w, image->h);
    if (const auto* video = std::get_if<actions::attachment::Video>(&attachment)) {
        if (video->w != 0 && video->h != 0)
            return fmt::format("{}×{} · {}", video->w, video->h,
                               ruvo_ui::format::bytes(video->size));
        return "video · " + ruvo_ui::format::bytes(video->size);
    }
    // Neither an image nor a video was matched above, so this is the File alternative.
    const auto& file = std::get<actions::attachment::File>(attachment);
    auto extension = extension_of(file.name);
    if (extension.empty())
        return ruvo_ui::format::bytes(file.size);
    return upper(extension) + " · " + ruvo_ui::format::bytes(file.size);
}

double attachment_block_height(const actions::Attachment& attachment, double width, double z)
{
    // A 640×360 image at width 600 and z 1 gives 236.25 + 48 + 8 = 292.25. Every other kind is a
    // fixed 60 × z + 8, which is 68 at z 1.
    if (const auto* image = std::get_if<actions::attachment::Image>(&attachment))
        return picture_height(*image, width, z) + caption_band(z) + space_below;
    return 60 * z + space_below;
}

void draw_attachment_card(const ChatState& state, const DrawContext& ctx,
                          const actions::Attachment& attachment, const ruvo_ui::Rect& block)
{
    const auto& theme = ctx.theme;
    ruvo_ui::Painter painter(ctx.cr);
    double z = state.z;
    // The card's height is the block's height less the gap, and the gap stays empty.
    double height = block.height() - space_below;
    ruvo_ui::Rect card{block.x0, block.y0, block.x0 + card_width(block.width()), block.y0 + height};
    painter.card(card, 10, ruvo_ui::Colors::lift(theme, 0.35), theme);
    const auto& name = name_of(attachment);

    // The locked card shows a lock in a 36 px glyph column, titled "Access not granted", with the
    // file name as its caption. Nothing of the picture is requested.
    if (!attachment_viewable(state, attachment)) {
        ruvo_ui::Rect glyph{card.x0 + 8, card.y0, card.x0 + 44, card.y1};
        ctx.text.draw_centered(ctx.cr, "🔒", glyph, 18, 0, theme.muted_text);
        draw_title_and_caption(ctx, card, glyph.x1 + 6, "Access not granted", name);
        return;
    }
    if (const auto* image = std::get_if<actions::attachment::Image>(&attachment)) {
        // Recomputed from the block's width with the same helper the measurement used, so the
        // picture fills what was reserved for it.
        ruvo_ui::Rect picture{card.x0, card.y0, card.x1,
                              card.y0 + picture_height(*image, block.width(), z)};
        ruvo_ui::ImageLookup lookup;
        // The cache is asked only when there is one; otherwise the lookup stays
        // default-constructed.
        if (state.previews)
            lookup = state.previews->get(attachments::content_uri(image->blob));
        if (lookup.ready()) {
            painter.image_cover(*lookup.image, picture, 10);
        } else {
            {
                // The clip is scoped to the fill alone, so the rounded corners shape the
                // placeholder and the clip is gone before the glyph and status text are drawn.
                ruvo_ui::ClipScope clip(ctx.cr, picture, 10);
                painter.fill_rect(picture, ruvo_ui::Colors::lift(theme, 0.6));
            }
            // Until the image cache has the picture the card says why it waits.
            double mid = (picture.y0 + picture.y1) / 2;
            ctx.text.draw_centered(ctx.cr, "🖼", {picture.x0, mid - 30, picture.x1, mid + 4}, 26,
                                   0, theme.muted_text);
            ctx.text.draw_centered(ctx.cr, image_status(state, image->blob),
                                   {picture.x0 + 8, mid + 8, picture.x1 - 8, mid + 28}, 11.5, 0,
                                   theme.muted_text);
        }
        // The band is whatever is left of the card below the picture, which is caption_band's
        // height.
        ruvo_ui::Rect band{card.x0, picture.y1, card.x1, card.y1};
        draw_title_and_caption(ctx, band, card.x0 + 12, "🖼  " + name,
                               attachment_caption(attachment));
        return;
    }
    // Videos and files share one layout: a 40 px glyph column, with the play glyph in the accent
    // colour.
    bool video = std::holds_alternative<actions::attachment::Video>(attachment);
    ruvo_ui::Rect glyph{card.x0 + 8, card.y0, card.x0 + 48, card.y1};
    ctx.text.draw_centered(ctx.cr, video ? "▶" : "📄", glyph, 20, 0,
                           video ? theme.accent_text : theme.muted_text);
    std::string title = video ? "🎬  " + name : name;
    draw_title_and_caption(ctx, card, glyph.x1 + 6, title, attachment_caption(attachment));
}

} // namespace chat::ui
