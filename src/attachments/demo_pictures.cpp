/*
 * Draws the two demo pictures with cairo on an ARGB32 image surface and encodes them as PNG in
 * memory. `demo_picture_png` chooses size and drawing function by an exact reference match.
 * `encode` creates the surface, runs the drawing on a context it destroys before flushing, then
 * streams the PNG through `append` into a byte vector. Each shape helper builds one path and fills
 * or strokes it at once, so no path carries over from one shape to the next.
 */
#include "attachments/demo_pictures.h"

#include "attachments/content_uri.h"

#include <cairo.h>
#include <memory>
#include <numbers>

namespace chat::attachments {

namespace {

struct Rgb {
    double r, g, b;
};

// Splits a 0xRRGGBB value into channels in [0, 1]; for example, 0x112233 gives 17/255, 34/255 and
// 51/255.
constexpr Rgb hex(std::uint32_t value)
{
    return {((value >> 16) & 0xff) / 255.0, ((value >> 8) & 0xff) / 255.0, (value & 0xff) / 255.0};
}

void set(cairo_t* cr, Rgb c)
{
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

// Traces a rectangle with quarter-circle corners, clockwise from the top-right corner. The new
// sub-path keeps the shape from being joined to any earlier current point.
void rounded_path(cairo_t* cr, double x, double y, double w, double h, double r)
{
    constexpr double quarter = std::numbers::pi / 2;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -quarter, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, quarter);
    cairo_arc(cr, x + r, y + h - r, r, quarter, 2 * quarter);
    cairo_arc(cr, x + r, y + r, r, 2 * quarter, 3 * quarter);
    cairo_close_path(cr);
}

void rounded(cairo_t* cr, double x, double y, double w, double h, double r, Rgb c)
{
    rounded_path(cr, x, y, w, h, r);
    set(cr, c);
    cairo_fill(cr);
}

void rect(cairo_t* cr, double x, double y, double w, double h, Rgb c)
{
    cairo_rectangle(cr, x, y, w, h);
    set(cr, c);
    cairo_fill(cr);
}

// The new sub-path keeps `cairo_arc` from first drawing a line from a leftover current point to
// the circle's start.
void circle(cairo_t* cr, double x, double y, double radius, Rgb c)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, radius, 0, 2 * std::numbers::pi);
    set(cr, c);
    cairo_fill(cr);
}

// Six call tiles in a 3 × 2 grid, each with an avatar and a name strip, the speaker's tile
// outlined, and the call's control bar below.
void draw_call_grid(cairo_t* cr)
{
    rect(cr, 0, 0, call_grid_width, call_grid_height, hex(0x111318));
    constexpr Rgb tiles[] = {hex(0x1f2a44), hex(0x2a2140), hex(0x1d3331),
                             hex(0x33261d), hex(0x222833), hex(0x2d1f2b)};
    constexpr Rgb avatars[] = {hex(0x5865f2), hex(0xeb459e), hex(0x3ba55d),
                               hex(0xe67e22), hex(0x00a8fc), hex(0xfee75c)};
    // Three tiles and two gaps fill the width inside the margins: (640 - 32 - 20) / 3 = 196.
    constexpr double margin = 16, gap = 10, tile_w = (call_grid_width - 2 * margin - 2 * gap) / 3.0;
    constexpr double tile_h = 128;
    // `i % 3` is the column and `i / 3` the row, so tile 4 sits at x = 16 + 206 = 222 and y = 16 +
    // 138 = 154.
    for (int i = 0; i < 6; ++i) {
        double x = margin + (i % 3) * (tile_w + gap);
        double y = margin + (i / 3) * (tile_h + gap);
        rounded(cr, x, y, tile_w, tile_h, 14, tiles[i]);
        circle(cr, x + tile_w / 2, y + tile_h / 2 - 8, 30, avatars[i]);
        // A smaller circle and a pill in one light fill are drawn over the avatar circle, which is
        // why they come after it.
        circle(cr, x + tile_w / 2, y + tile_h / 2 - 16, 10, hex(0xf2f3f5));
        rounded(cr, x + tile_w / 2 - 18, y + tile_h / 2 - 2, 36, 16, 8, hex(0xf2f3f5));
        // The strip width depends on the column: 70, 82 or 94.
        rounded(cr, x + 10, y + tile_h - 26, 70 + 12 * (i % 3), 16, 8, hex(0x0b0c0f));
        if (i == 1) { // the speaker
            // The outline is inset by half of the 3-unit line width so the stroke stays inside the
            // tile. Its radius shrinks by the same 1.5 so it follows the fill's corner.
            rounded_path(cr, x + 1.5, y + 1.5, tile_w - 3, tile_h - 3, 12.5);
            set(cr, hex(0x3ba55d));
            cairo_set_line_width(cr, 3);
            cairo_stroke(cr);
        }
    }
    // The bar starts 18 below the two tile rows: 16 + 256 + 10 + 18 = 300. With a height of 48 it
    // ends at 348, inside the 360-high picture.
    double bar_w = 232, bar_y = margin + 2 * tile_h + gap + 18;
    double bar_x = (call_grid_width - bar_w) / 2;
    rounded(cr, bar_x, bar_y, bar_w, 48, 24, hex(0x1e2026));
    constexpr Rgb buttons[] = {hex(0x3a3d46), hex(0x3a3d46), hex(0x3a3d46), hex(0xed4245)};
    // Buttons are spaced 52 apart and the first is centred 38 in. The last is then at 38 + 3 × 52
    // = 194, which leaves 38 before the bar's end at 232.
    for (int i = 0; i < 4; ++i)
        circle(cr, bar_x + 38 + i * 52, bar_y + 24, 17, buttons[i]);
}

// A design tool's window: a title bar, a sidebar of layers, a canvas with a card of rows and
// accent shapes.
void draw_shared_shot(cairo_t* cr)
{
    // Apart from the background and the sidebar height, every coordinate below is fixed for the
    // 620 × 400 size.
    rect(cr, 0, 0, shared_shot_width, shared_shot_height, hex(0xeef0f4));
    rect(cr, 0, 0, shared_shot_width, 40, hex(0x2b2d33));
    constexpr Rgb dots[] = {hex(0xed6a5e), hex(0xf5bf4f), hex(0x61c554)};
    for (int i = 0; i < 3; ++i)
        circle(cr, 20 + i * 18, 20, 6, dots[i]);
    rounded(cr, 220, 11, 180, 18, 9, hex(0x3d4049));
    rect(cr, 0, 40, 150, shared_shot_height - 40, hex(0xffffff));
    // There are eight layer rows, 34 apart starting at 58. Row 2 uses the highlighted pair of
    // fills.
    for (int i = 0; i < 8; ++i) {
        double y = 58 + i * 34;
        rounded(cr, 14, y, 122, 24, 6, i == 2 ? hex(0xdfe3ff) : hex(0xf3f4f7));
        rounded(cr, 22, y + 8, 50 + 9 * (i % 4), 8, 4, i == 2 ? hex(0x5865f2) : hex(0xc4c8d2));
    }
    rounded(cr, 186, 70, 396, 286, 16, hex(0xffffff));
    rounded(cr, 186, 70, 396, 64, 16, hex(0x5865f2));
    // This rectangle covers the bottom 24 units of the rounded header (110 to 134), squaring its
    // lower corners so only the top ones stay round.
    rect(cr, 186, 110, 396, 24, hex(0x5865f2));
    rounded(cr, 206, 92, 140, 14, 7, hex(0xffffff));
    for (int i = 0; i < 4; ++i) {
        double y = 156 + i * 42;
        circle(cr, 222, y + 12, 12, i % 2 ? hex(0xeb459e) : hex(0x3ba55d));
        rounded(cr, 246, y + 2, 170 - 24 * (i % 3), 9, 4.5, hex(0x2b2d33));
        rounded(cr, 246, y + 16, 220 - 30 * (i % 2), 8, 4, hex(0xc4c8d2));
    }
    circle(cr, 526, 200, 34, hex(0xfee75c));
    circle(cr, 526, 200, 18, hex(0xffffff));
    rounded(cr, 470, 316, 92, 26, 13, hex(0x5865f2));
}

// Cairo's PNG stream callback. It appends each chunk to the vector passed as the closure and
// always reports success.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

std::optional<std::vector<std::uint8_t>> encode(int width, int height, void (*draw)(cairo_t*))
{
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), cairo_surface_destroy);
    // Cairo returns an error surface rather than null when creation fails, so the status is what
    // reveals the failure.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    {
        // The context lives in its own block so it is destroyed before the surface is flushed and
        // written out.
        std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()),
                                                              cairo_destroy);
        draw(cr.get());
    }
    cairo_surface_flush(surface.get());
    std::vector<std::uint8_t> png;
    if (cairo_surface_write_to_png_stream(surface.get(), append, &png) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    return png;
}

} // namespace

std::optional<std::vector<std::uint8_t>> demo_picture_png(std::string_view reference)
{
    // Only exact matches are drawn; any other reference, including other demo-scheme strings, gets
    // nothing.
    if (reference == demo_call_grid)
        return encode(call_grid_width, call_grid_height, draw_call_grid);
    if (reference == demo_shared_shot)
        return encode(shared_shot_width, shared_shot_height, draw_shared_shot);
    return std::nullopt;
}

} // namespace chat::attachments
