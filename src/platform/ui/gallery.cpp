// ruvo-ui-gallery: renders every widget and text style of the toolkit in the dark and the
// light theme, so the look can be checked at a glance.
//
//   ruvo-ui-gallery --out DIR   writes DIR/gallery-dark.png and DIR/gallery-light.png, and the
//                               notice bars and the open-failure page in
//                               DIR/gallery-notices-dark.png and DIR/gallery-notices-light.png

#include "platform/ui/avatar.h"
#include "platform/ui/button.h"
#include "platform/ui/context_menu.h"
#include "platform/ui/format.h"
#include "platform/ui/notice_bar.h"
#include "platform/ui/open_failure_page.h"
#include "platform/ui/paint.h"
#include "platform/ui/rich_text.h"
#include "platform/ui/text_input.h"
#include "platform/ui/text_renderer.h"
#include "platform/ui/theme.h"
#include "platform/ui/tooltip.h"
#include "platform/ui/transition.h"

#include <cairo.h>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

using namespace ruvo_ui;
using namespace std::chrono_literals;

namespace {

// Canvas size of the two main gallery images; the notice images share the width.
constexpr int width = 1280;
constexpr int height = 900;

Image gradient_picture(std::uint32_t w, std::uint32_t h)
{
    // Builds a synthetic scene so image drawing needs no file: a gradient sky, a disc at (0.7,
    // 0.35) of the unit square, and a wavy band below.
    Image image;
    image.width = w;
    image.height = h;
    image.pixels.resize(std::size_t(w) * h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // Coordinates are normalised to 0..1, so the disc of radius 0.12 becomes an ellipse on
            // a non-square picture: on 320×180 it is about 38 by 22 pixels around pixel (224, 63).
            double fx = double(x) / w, fy = double(y) / h;
            bool sun = std::hypot(fx - 0.7, fy - 0.35) < 0.12;
            // Outside the disc the top-left pixel (fx = fy = 0) gets r 40, g 150, b 160.
            auto r = std::uint8_t(sun ? 255 : 40 + 180 * fx);
            auto g = std::uint8_t(sun ? 210 : 60 + 90 * (1 - fy));
            auto b = std::uint8_t(sun ? 90 : 160 + 80 * fy);
            // Pixels below a sine wave swinging 0.08 around 70% of the height are repainted as
            // ground.
            if (fy > 0.7 + 0.08 * std::sin(fx * 9))
                r = 30, g = std::uint8_t(90 + 40 * fx), b = 70;
            image.pixels[std::size_t(y) * w + x] = premultiplied_argb(r, g, b, 255);
        }
    return image;
}

struct Gallery {
    cairo_t* cr;
    TextRenderer& text;
    const Theme& theme;
    // Built from `cr` in its member initializer, so `cr` must stay declared before `paint`.
    Painter paint{cr};

    void section(double x, double y, std::string_view title)
    {
        text.draw_text_weighted(cr, title, {x, y}, 11, 2, theme.muted_text);
    }

    void draw()
    {
        Rect all{0, 0, width, height};
        // Columns from here: rail x 0..72, sidebar up to 316, main column at 340, second column at
        // 960.
        surface::fill_window(paint, theme, all);
        // Navigation rail and sidebar, as the chat panes sit.
        paint.fill_rect({0, 0, 72, height}, theme.rail);
        paint.fill_rect({72, 0, 316, height}, theme.panel);
        // The separator colour is picked against the panel colour it borders.
        paint.separator_vertical(316, 0, height, surface::edge_on(theme, theme.panel));
        draw_sidebar();
        // Each section below receives its own top edge; the y values are spaced by hand to fit
        // each section's height.
        double x = 340;
        text.draw_text_weighted(cr, "Toolkit gallery", {x, 20}, theme.title_size + 6, 3,
                                theme.text);
        text.draw_text(cr, theme.mode == ThemeMode::Dark ? "Dark theme" : "Light theme", {x, 50},
                       theme.label_size, theme.muted_text);
        draw_type(x, 84);
        draw_buttons(x, 324);
        draw_cards(x, 404);
        draw_inputs(x, 580);
        draw_colours(x, 776);
        draw_menu_and_tooltip(960, 84);
        draw_media(960, 420);
    }

    void draw_sidebar()
    {
        // Rail tiles.
        for (int i = 0; i < 4; ++i) {
            Rect tile = Rect::from_size(14, 16 + i * 56, 44, 44);
            // The first tile has radius 14 (a rounded square, the selected look); the others have
            // radius 22, half their 44-pixel side, so they are circles.
            paint.fill_rounded(tile, i == 0 ? 14 : 22,
                               i == 0 ? theme.accent : Colors::lift(theme, 0.72));
            // Tiles 1 to 3 are labelled 'A' + i, giving B, C and D.
            text.draw_centered(cr, i == 0 ? "R" : std::string(1, char('A' + i)), tile, 16, 2,
                               i == 0 ? theme.on_accent : theme.text);
        }
        // The bar spans y 26..50, centred on the first tile's centre at y 38.
        paint.fill_rounded({4, 26, 8, 50}, 2, theme.text);
        double sx = 72;
        text.draw_text_weighted(cr, "Ruvo Design", {sx + 16, 22}, theme.title_size, 2, theme.text);
        const char* channels[] = {"general", "design-review",
                                  "a-very-long-channel-name-that-ellipsizes", "random"};
        for (int i = 0; i < 4; ++i) {
            // Rows run from x 80 to 312, 38 pixels apart.
            Rect row = Rect::from_size(sx + 8, 64 + i * 38, 232, 34);
            bool selected = i == 1;
            if (selected)
                paint.fill_rounded(row, 8, theme.accent.with_alpha(0.18));
            draw_icon(cr, Icon::Hash, Rect::from_size(row.x0 + 10, row.y0 + 9, 16, 16),
                      selected ? theme.accent_label : theme.muted_text);
            TextStyle style;
            style.size = 13.5;
            style.weight = i == 0 ? 2 : 0;
            // The first row is cut at 140 pixels, so its text (from x 114 to 254) stays clear of
            // the count pill at x 278; the other rows may run to 294.
            style.ellipsize_width = i == 0 ? 140 : 180;
            // The text is centred vertically by half the row height left over: (34 − lh) / 2.
            double lh = text.line_height(13.5, style.weight);
            text.draw_styled(cr, channels[i], {row.x0 + 34, row.y0 + (34 - lh) / 2}, style,
                             i == 0 || selected ? theme.text : theme.muted_text);
            if (i == 0) {
                Rect pill = Rect::from_size(row.x1 - 34, row.y0 + 8, 26, 18);
                paint.fill_rounded(pill, 9, theme.accent);
                text.draw_centered(cr, "12", pill, 11, 2, theme.on_accent);
            }
        }
        text.draw_text_weighted(cr, "PEOPLE", {sx + 16, 230}, 10.5, 2, theme.muted_text);
        const char* people[] = {"Ada Lovelace", "grace hopper", "Jean-Luc Picard", "李 小龙",
                                "🙂 bot"};
        for (int i = 0; i < 5; ++i) {
            // Avatars sit 40 pixels apart from y 268.
            Point c{sx + 32, 268 + i * 40.0};
            Avatar::draw_at(cr, text, theme, c, 14, Avatar::initials_for_name(people[i]),
                            theme.avatar_color(i));
            double r = 14;
            Point dot{c.x + 0.72 * r, c.y + 0.72 * r};
            // A disc 2 pixels larger in the panel colour is drawn first, as a ring that separates
            // the status dot from the avatar.
            paint.fill_circle(dot, 0.32 * r + 2, theme.panel);
            // Only four presence colours are cycled, so the fifth person reuses the first.
            paint.fill_circle(dot, 0.32 * r, theme.presence_color(i % 4));
            // The name's top is lifted by half a line height so the text centres on the avatar's
            // centre.
            text.draw_text(cr, people[i], {sx + 56, c.y - text.line_height(13) / 2}, 13,
                           theme.text);
        }
        // Identity panel.
        Rect panel{72, height - 64, 316, height};
        paint.fill_rect(panel, theme.rail);
        Avatar::draw_at(cr, text, theme, {72 + 30, height - 32}, 16, "AL", theme.avatar_color(0));
        text.draw_text(cr, "Ada Lovelace", {72 + 56, height - 48}, 13, theme.text);
        text.draw_text(cr, "Available", {72 + 56, height - 30}, 11, theme.muted_text);
        // The two 32-pixel buttons end 12 pixels short of the sidebar edge, with 8 pixels between
        // them.
        Button::paint(cr, text, theme, Rect::from_size(316 - 84, height - 48, 32, 32), "🎤", {});
        ButtonLook on;
        on.kind = ButtonKind::Destructive;
        Button::paint(cr, text, theme, Rect::from_size(316 - 44, height - 48, 32, 32), "🔇", on);
    }

    void draw_type(double x, double y)
    {
        section(x, y, "TEXT");
        double cy = y + 20;
        // Each row moves down by its measured height plus 4, so the spacing follows the real size
        // of each style.
        for (auto [size, weight, label] :
             {std::tuple{theme.title_size, 2, "Title 16 semibold"},
              std::tuple{14.5, 2, "Author 14.5 semibold"},
              std::tuple{theme.body_size, 0, "Body 14 — The quick brown fox, 0x68 ≠ 0×68"},
              std::tuple{theme.label_size, 1, "Label 13 medium"},
              std::tuple{theme.small_size, 0, "Small 11 · 12:04 · edited"}}) {
            auto s = text.draw_text_weighted(cr, label, {x, cy}, size, weight, theme.text);
            cy += s.height + 4;
        }
        text.draw_text(cr,
                       "Emoji 🔊 👍 🎉 ❤️ 🚀 👀 🙂 🔇 🎧 🔕 🎤 ✉️ 📹 👥 🔒 🖼 ⭐ ⚡ ☕ ✅ ❌ ✨ ☀️ "
                       "✌️",
                       {x, cy}, 14, theme.text);
        cy += 24;
        text.draw_text(cr, "Symbols ☰ ➤ ▾ ▸ ● ↓ ☺ ＋ Category · ellipsized:", {x, cy}, 14,
                       theme.text);
        TextStyle cut;
        cut.size = 14;
        // Cut at 150 pixels, the sentence has to be ellipsized.
        cut.ellipsize_width = 150;
        text.draw_styled(cr, "this sentence is far too long for its box", {x + 390, cy}, cut,
                         theme.muted_text);
        cy += 24;
        text.draw_text(cr,
                       "RTL: שלום עולם · مرحبا · combining: e\xcc\x81 Z\xcd\x91 · flags 🇩🇪 "
                       "🏳️‍🌈 · 👩‍👩‍👧",
                       {x, cy}, 14, theme.muted_text);
        cy += 26;
        RichTextLayout rich;
        Color bg = theme.window_surface;
        // Each mention colour comes from the user id and is passed through `readable_on` against
        // the window surface; the second mention also gets a tinted background.
        Color mention = readable_on(presence::user_color("u_grace"), bg, 4.5);
        Color me = readable_on(presence::user_color("u_ada"), bg, 4.5);
        rich.push("Thanks ", theme.text);
        rich.push("@grace", mention, std::nullopt, 2);
        rich.push(" — could you and ", theme.text);
        rich.push("@ada", me, me.with_alpha(0.18), 2);
        rich.push(
            " review the composer before Friday? It wraps across lines when the pane is narrow.",
            theme.text);
        // Wrapped at 560 pixels, the same width as the input box below.
        text.draw_rich(cr, rich, {x, cy}, 14, 560.0);
    }

    void draw_buttons(double x, double y)
    {
        section(x, y, "BUTTONS");
        double bx = x, by = y + 20;
        struct B {
            const char* label;
            ButtonLook look;
        };
        // Each base look is paired with its hovered variant so the difference shows side by side.
        ButtonLook primary{ButtonKind::Primary};
        ButtonLook primary_hover{ButtonKind::Primary};
        primary_hover.hovered = true;
        ButtonLook plain{};
        ButtonLook plain_hover{};
        plain_hover.hovered = true;
        ButtonLook disabled{ButtonKind::Primary};
        disabled.disabled = true;
        ButtonLook destructive{ButtonKind::Destructive};
        ButtonLook active{};
        active.active = true;
        const B buttons[] = {{"Primary", primary},   {"Hovered", primary_hover},
                             {"Plain", plain},       {"Hovered", plain_hover},
                             {"Disabled", disabled}, {"Leave", destructive},
                             {"Muted", active}};
        for (const auto& b : buttons) {
            // The button width is the label width at weight 1 plus 28 pixels; `gap` then spaces
            // the buttons.
            double w = text.measure_weighted(b.label, theme.label_size, 1).width + 28;
            Button::paint(cr, text, theme, Rect::from_size(bx, by, w, theme.control_height),
                          b.label, b.look);
            bx += w + theme.gap;
        }
        ButtonLook send{ButtonKind::Primary};
        send.radius = 9;
        send.label_size = 16;
        // The send button comes after the last measured button, with a fixed 44-pixel width and a
        // larger glyph.
        Button::paint(cr, text, theme, Rect::from_size(bx, by, 44, theme.control_height), "➤",
                      send);
    }

    void draw_cards(double x, double y)
    {
        section(x, y, "CARDS, LIFT AND SHADOWS");
        double cx = x;
        // Five lift levels on 96-pixel cards spaced 104 apart, leaving 8-pixel gaps.
        for (double a : {0.3, 0.35, 0.45, 0.55, 0.72}) {
            Rect card = Rect::from_size(cx, y + 22, 96, 56);
            paint.card(card, 10, Colors::lift(theme, a), theme);
            text.draw_centered(cr, fmt_lift(a), card, 12, 1, theme.text);
            cx += 104;
        }
        Rect pop = Rect::from_size(x, y + 96, 250, 64);
        // Layers are drawn in order: shadow, fill, border, outline. The fill hides the shadow
        // inside the shape; the outline goes last so it stays visible.
        paint.shadow(pop, 14, theme);
        paint.fill_rounded(pop, 14, theme.popover);
        paint.panel_border(pop, 14, theme);
        paint.outline(pop, 14, surface::edge_on(theme, theme.popover));
        text.draw_text(cr, "Popover with the framework shadow", {pop.x0 + 14, pop.y0 + 12}, 13,
                       theme.text);
        text.draw_text(cr, "radius 14, panel border, outline", {pop.x0 + 14, pop.y0 + 34}, 11.5,
                       theme.muted_text);
        Rect pill = Rect::from_size(x + 280, y + 108, 180, 36);
        Rect shadow = pill;
        // A hand-made shadow: the pill grown by 3 pixels on each side in translucent black, drawn
        // before the pill.
        shadow.x0 -= 3, shadow.y0 -= 3, shadow.x1 += 3, shadow.y1 += 3;
        paint.fill_rounded(shadow, 12, Color{0, 0, 0, 0.29});
        paint.fill_rounded(pill, 10, theme.accent);
        text.draw_centered(cr, "↓ Jump to latest", pill, 12, 2, Color::rgb(0xffffff));
        Rect chip = Rect::from_size(x + 480, y + 110, 64, 30);
        paint.fill_rounded(chip, 8, theme.accent.with_alpha(0.22));
        paint.outline(chip, 8, theme.accent);
        text.draw_centered(cr, "👍 3", chip, 12, 1, theme.accent_label);
    }

    static std::string fmt_lift(double a)
    {
        char buf[32];
        // For example 0.3 becomes "lift 0.30"; the buffer has room to spare for values this small.
        std::snprintf(buf, sizeof buf, "lift %.2f", a);
        return buf;
    }

    void draw_inputs(double x, double y)
    {
        section(x, y, "TEXT INPUTS");
        // One default instant is used for all steps, so focus and drawing happen at the same
        // moment and every run draws the same frame.
        Instant now{};
        Rect box = Rect::from_size(x, y + 20, 560, 92);
        paint.fill_rounded(box, 14, theme.surface);
        paint.outline(box, 14, theme.focus);
        TextInput composer(InputMode::MultiLine);
        composer.set_text("Shipping the composer on the shared TextInput — real caret, selection, "
                          "and Ctrl+C/V now.\n"
                          "Enter sends, Shift+Enter for a new line.");
        // Layout must be set before selecting or drawing; the text sits 8 pixels inside the
        // rounded box.
        composer.apply_layout_external(box.inset(8));
        composer.set_focused(true, now);
        // The text begins "Shipping the composer", so offsets 9 and 21 bound the 12 characters
        // "the composer" when read as positions with an exclusive end.
        composer.select(9, 21);
        composer.draw(cr, text, theme, now);

        Rect line = Rect::from_size(x, y + 124, 270, 40);
        paint.fill_rounded(line, 10, theme.surface);
        paint.outline(line, 10, surface::edge_on(theme, theme.surface));
        // No text and no focus, so the placeholder is drawn; the outline uses the plain edge
        // colour, not the focus colour.
        TextInput empty(InputMode::SingleLine);
        empty.set_placeholder("Message #design-review");
        empty.apply_layout_external(line);
        empty.draw(cr, text, theme, now);

        Rect ime = Rect::from_size(x + 290, y + 124, 270, 40);
        paint.fill_rounded(ime, 10, theme.surface);
        paint.outline(ime, 10, theme.focus);
        TextInput composing(InputMode::SingleLine);
        composing.set_text("Kanji: ");
        composing.apply_layout_external(ime);
        composing.set_focused(true, now);
        // Fed after focusing, so the uncommitted text is drawn as part of the focused field after
        // "Kanji: ".
        composing.handle_event(TextComposition{"かんじ", 3}, now);
        composing.draw(cr, text, theme, now);
    }

    void draw_colours(double x, double y)
    {
        section(x, y, "ROLES AND PALETTE");
        struct Swatch {
            const char* name;
            Color color;
        };
        const Swatch roles[] = {{"rail", theme.rail},       {"panel", theme.panel},
                                {"surface", theme.surface}, {"popover", theme.popover},
                                {"accent", theme.accent},   {"danger", theme.danger},
                                {"focus", theme.focus},     {"online", theme.online},
                                {"idle", theme.idle},       {"offline", theme.offline}};
        // Ten swatches 58 pixels apart take 580 pixels.
        double sx = x;
        for (const auto& s : roles) {
            Rect r = Rect::from_size(sx, y + 20, 52, 30);
            paint.card(r, 6, s.color, theme);
            text.draw_text(cr, s.name, {sx, y + 54}, 10, theme.muted_text);
            sx += 58;
        }
        sx = x;
        for (int i = 0; i < 8; ++i) {
            Avatar::draw_at(cr, text, theme, {sx + 14, y + 92}, 13, std::to_string(i),
                            theme.avatar_color(i));
            sx += 34;
        }
        sx += 10;
        // The sizes sit around unit steps: 1023 just below 1024, 1536 = 1.5 × 1024, 5 << 20 = 5 ×
        // 1048576 and 3 << 30 = 3 × 1073741824.
        for (auto bytes : {0ull, 1023ull, 1536ull, 5ull << 20, 3ull << 30})
            sx +=
                text.draw_text(cr, format::bytes(bytes), {sx, y + 84}, 12, theme.muted_text).width +
                16;
    }

    void draw_menu_and_tooltip(double x, double y)
    {
        section(x, y, "CONTEXT MENU AND TOOLTIP");
        ContextMenu menu;
        menu.push("Rename", Icon::Edit);
        menu.push("Move up", Icon::ArrowUp);
        menu.push("Move down", Icon::ArrowDown);
        menu.push("New text channel", Icon::Add);
        menu.push("Archive / unarchive", Icon::Archive);
        menu.push("Delete", Icon::Delete, true);
        // Opened at width 220 just under the section title; the items must be pushed first.
        menu.open_at({x, y + 22}, 220);
        PointerMove hover;
        // A synthetic pointer move 10 pixels into the second item gives it the hover look.
        hover.position = {x + 40, menu.item_rect(1).y0 + 10};
        menu.handle_event(hover);
        menu.draw(cr, text, theme);

        // With a zero delay, no time has to pass between `set_target` and `tick` for the tooltip
        // to show.
        TooltipHost tips(0ms);
        Instant now{};
        tips.set_target({x + 10, y + 260}, "Send message", now);
        tips.tick(now);
        // The whole canvas is passed as the bounds the tooltip must stay within.
        tips.draw(cr, text, theme, {0, 0, width, height});
    }

    void draw_media(double x, double y)
    {
        section(x, y, "IMAGES AND TRANSITIONS");
        // Static, so the picture is built once and reused for both theme renders.
        static const Image picture = gradient_picture(320, 180);
        Rect wide = Rect::from_size(x, y + 22, 280, 110);
        paint.shadow(wide, 12, theme, 10, 0.6);
        // The 320×180 source (ratio 1.78) is wider than its 280×110 box (2.55) is not, so cover
        // crops its top and bottom; the 90×130 box below crops its sides.
        paint.image_cover(picture, wide, 12);
        Rect tall = Rect::from_size(x, y + 146, 90, 130);
        paint.image_cover(picture, tall, 10);
        text.draw_text(cr, "cover: cropped, centred", {x + 100, y + 150}, 12, theme.muted_text);
        Instant t0{};
        auto t = Transition::closed(200ms);
        // Opened at t0 and sampled at 0, 50, 100, 150 and 200 ms, the five bars show the
        // transition from start to its full 200 ms.
        t.set_open(true, t0);
        for (int i = 0; i <= 4; ++i) {
            double v = t.value(t0 + std::chrono::milliseconds(50 * i));
            Rect track = Rect::from_size(x + 100, y + 176 + i * 20, 180, 8);
            paint.fill_rounded(track, 4, Colors::lift(theme, 0.72));
            // The filled width is 180 × v, drawn over a full-width track.
            paint.fill_rounded(Rect::from_size(track.x0, track.y0, 180 * v, 8), 4, theme.accent);
        }
    }
};

// Writes the surface to `path` and releases it.
int write_png(cairo_surface_t* surface, const std::filesystem::path& path)
{
    // The surface is released whether or not writing succeeded, so callers must not use it
    // afterwards.
    auto status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), cairo_status_to_string(status));
        return 1;
    }
    std::printf("wrote %s\n", path.c_str());
    return 0;
}

int render(const std::filesystem::path& path, const Theme& theme)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    TextRenderer text;
    Gallery{cr, text, theme}.draw();
    // Destroying the context first leaves the surface alive, because the caller still holds its
    // own reference.
    cairo_destroy(cr);
    return write_png(surface, path);
}

int render_notices(const std::filesystem::path& path, const Theme& theme)
{
    constexpr int notices_height = 560;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, notices_height);
    cairo_t* cr = cairo_create(surface);
    TextRenderer text;
    // The whole canvas is filled first, because the image surface starts transparent.
    Painter(cr).fill_rect({0, 0, double(width), double(notices_height)}, theme.window_surface);
    Notice notices[] = {
        {Notice::Level::Info, "Your chat data was damaged and has been repaired",
         "Nothing was lost. The damaged file is kept as document.sqlite.damaged-1797178107.", std::nullopt, true},
        {Notice::Level::Warning, "Not saved: the disk is full",
         "Your changes are kept and saved as soon as there is room. Free some disk space.", std::nullopt, false},
        {Notice::Level::Error, "Not saved: the disk is full",
         "Closing now would lose your latest changes. Free some disk space: the window closes by itself once "
         "they are saved.",
         "Quit without saving", false},
    };
    double y = 0;
    // Each bar is placed below the previous one with a 12-pixel gap.
    for (const auto& notice : notices) {
        NoticeBar bar;
        bar.paint(cr, text, theme, {0, y, double(width), y + NoticeBar::height(theme)}, notice, std::nullopt);
        y += NoticeBar::height(theme) + 12;
    }
    cairo_save(cr);
    // The page paints from its own origin, so the bars' total height is added as an offset and its
    // size is the height left over; save and restore undo the offset.
    cairo_translate(cr, 0, y);
    OpenFailurePage page;
    page.paint(cr, text, theme, {double(width), notices_height - y}, "Your chat data cannot be opened",
               "cannot open the document store /home/ana/.local/share/ruvo/dev.ruvo.Chat/document.sqlite: Is a "
               "directory.\nNothing has been changed or replaced. Fix the problem, then try again.",
               std::nullopt);
    cairo_restore(cr);
    cairo_destroy(cr);
    return write_png(surface, path);
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path out = ".";
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // `--out` needs a following value; any other argument, or `--out` at the end, prints usage
        // and exits with 2.
        if (arg == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else {
            std::fprintf(stderr, "usage: ruvo-ui-gallery [--out DIR]\n");
            return 2;
        }
    }
    std::error_code ec;
    // The error code keeps a failure from throwing; any problem then shows up as a failed write
    // below.
    std::filesystem::create_directories(out, ec);
    int rc = render(out / "gallery-dark.png", Theme::dark());
    // All four images are attempted even after a failure; OR-ing the 0/1 results gives 1 if any
    // write failed.
    rc |= render(out / "gallery-light.png", Theme::light());
    rc |= render_notices(out / "gallery-notices-dark.png", Theme::dark());
    rc |= render_notices(out / "gallery-notices-light.png", Theme::light());
    return rc;
}
