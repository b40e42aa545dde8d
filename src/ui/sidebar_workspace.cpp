/*
 * Paints the workspace-mode sidebar from the top down: the header band with the workspace title
 * and an optional online chip, then, clipped to the area between the header and `bottom`, the
 * add-category button, the channel rows drawn before any category, and each category row followed
 * by its channels unless it is collapsed. Each painter returns its bottom or its height, so
 * `draw_workspace_list` threads one running y through them. Hit regions are registered with
 * `add_visible_hit` against the same visible rectangle that clips the painting. The header is
 * painted before the clip is set, so the list never covers it.
 */
#include "ui/sidebar_workspace.h"

#include "platform/ui/paint.h"
#include "ui/channel_rows.h"
#include "ui/layout.h"
#include "ui/nav_paint.h"
#include "ui/navigation_model.h"
#include "ui/rename.h"
#include "ui/strings.h"

#include <algorithm>
#include <fmt/format.h>

namespace chat::ui {

// The header's height when the chip fits beside the title; a wrapped chip adds its own height plus
// a gap below this.
static constexpr double header_height = 52;
static constexpr double header_center = 26; // below the top
static constexpr double chip_height = 18;
// The chip stays on the title's line only if it leaves at least this much width for the title.
static constexpr double min_title_width = 72;

// Paints the header band; returns its bottom.
static double draw_header(ChatState& state, const DrawContext& ctx, double left)
{
    const auto& theme = ctx.theme;
    double top = state.rect.y0;
    double right = left + sidebar_width;
    double title_x = left + theme.pad;
    const auto* workspace = find_workspace(state, state.selection.workspace);
    auto title = fmt::format("{} channels", workspace ? workspace->name : std::string());

    auto chip_text = online_chip_text(state);
    double chip_width = 0;
    // The dot is centred `gap + 3` from the chip's left edge with radius 3, so it ends at `gap +
    // 6`; the text starts one more gap past that. With a gap of 4 the dot spans 4 to 10 and the
    // text starts at 14.
    double text_offset = 2 * theme.gap + 6; // past the dot
    if (chip_text)
        chip_width = text_offset + ctx.text.measure(*chip_text, 10.5).width + theme.gap;
    double chip_x = right - theme.pad - chip_width;
    // Inline only when the space between the title's start and the chip, less a gap, still reaches
    // `min_title_width`. For example, with pad 12 and gap 4 in a 260-wide sidebar, an 80-wide chip
    // starts at 168, leaving 168 - 4 - 12 = 152 for the title, so it stays inline.
    bool chip_inline = chip_text && chip_x - theme.gap - title_x >= min_title_width;
    bool chip_wrapped = chip_text && !chip_inline;

    // An inline chip cuts the title's width short so the ellipsized title ends one gap before the
    // chip. Otherwise the title may run to the right padding.
    double title_right = chip_inline ? chip_x - theme.gap : right - theme.pad;
    draw_text_centered_at(ctx, title, title_x, top + header_center, theme.title_size, 2, theme.text,
                          std::max(title_right - title_x, 1.0));

    double bottom = top + header_height;
    if (chip_text) {
        double chip_top = top + header_center - chip_height / 2;
        // A chip that does not fit moves onto its own line, aligned with the title and one gap
        // under the title's line. The band's bottom grows by the chip's height plus a gap, so the
        // separator and the list move down with it.
        if (chip_wrapped) {
            chip_x = title_x;
            chip_top = top + header_center + ctx.line(theme.title_size, 2) / 2 + theme.gap;
            bottom += chip_height + theme.gap;
        }
        // This keeps a wrapped chip from running past the right padding when it is wider than the
        // space from the title's edge.
        double width = std::min(chip_width, right - theme.pad - chip_x);
        ruvo_ui::Rect chip{chip_x, chip_top, chip_x + width, chip_top + chip_height};
        ruvo_ui::Painter painter(ctx.cr);
        painter.fill_rounded(chip, 9, ruvo_ui::Colors::lift(theme, 0.72));
        double cy = chip_top + chip_height / 2;
        painter.fill_circle({chip.x0 + theme.gap + 3, cy}, 3, theme.online);
        draw_text_centered_at(ctx, *chip_text, chip.x0 + text_offset, cy, 10.5, 0, theme.text,
                              std::max(chip.width() - text_offset - theme.gap / 2, 1.0));
    }
    // The separator is drawn after the chip so it sits below a wrapped chip as well.
    ruvo_ui::Painter(ctx.cr).separator_horizontal(left, right, bottom,
                                                  ruvo_ui::surface::edge_on(theme, theme.panel));
    return bottom;
}

// Paints the add-category button; returns its bottom.
static double draw_add_category(ChatState& state, const DrawContext& ctx,
                                const ruvo_ui::Rect& visible, double left, double top)
{
    const auto& theme = ctx.theme;
    auto label = tr("chat-sidebar-add-category");
    auto size = ctx.text.measure(label, 11);
    // The button keeps a 106 minimum width, and a height of at least the control height or 22, so
    // a short label still gives a usable target.
    double width = std::max(size.width + 2 * theme.gap, 106.0);
    double height = std::max({size.height + 2 * theme.pad, theme.control_height, 22.0});
    ruvo_ui::Rect button{left + theme.gap, top, left + theme.gap + width, top + height};
    ruvo_ui::Painter(ctx.cr).fill_rounded(button, 7, ruvo_ui::Colors::lift(theme, 0.35));
    ctx.text.draw_centered(ctx.cr, label, button, 11, 0, theme.text);
    add_visible_hit(state, visible, button, HitKind::AddCategory, state.selection.workspace);
    return button.y1;
}

// Paints one category row; returns its height.
static double draw_category_row(ChatState& state, const DrawContext& ctx,
                                const ruvo_ui::Rect& visible, double left, double top,
                                const doc::CategoryRecord& category)
{
    const auto& theme = ctx.theme;
    // The row is at least 24 tall even with a small text line.
    double height = std::max(ctx.line(10.5, 2) + 2 * theme.pad, 24.0);
    double cy = top + height / 2;
    // The row ends a fixed 240 from `left`. The plus square at its right end is as wide as the row
    // is tall.
    double right = left + 240;
    ruvo_ui::Rect plus{right - height, top, right, top + height};

    draw_text_centered_at(ctx, category.collapsed ? "▸" : "▾", left + 8, cy, 10, 0,
                          theme.muted_text);
    double name_x = left + 26;
    double name_width = std::max(plus.x0 - theme.gap - name_x, 20.0);
    // While this category is being renamed, its name is not painted; the rename field is drawn in
    // its place after the hits are added.
    bool renaming = is_renaming(state, RenameKind::Category, category.id);
    if (!renaming)
        draw_text_centered_at(ctx, upper_case(category.name), name_x, cy, 10.5, 2, theme.muted_text,
                              name_width);
    ctx.text.draw_centered(ctx.cr, "+", plus, 16, 0, theme.muted_text);

    // The toggle region stops at the plus square, so a click on the plus goes only to the
    // AddChannel region.
    add_visible_hit(state, visible, {left, top, plus.x0, top + height}, HitKind::CategoryToggle,
                    category.id);
    add_visible_hit(state, visible, plus, HitKind::AddChannel, category.workspace, category.id);
    // The field's top is set so that a line of the name's size is centred on the row's middle, and
    // it stops 2 short of the plus square.
    if (renaming)
        draw_rename_field(state, ctx, name_x, cy - ctx.line(10.5, 2) / 2, plus.x0 - 2);
    return height;
}

void draw_workspace_list(ChatState& state, const DrawContext& ctx, double left, double bottom)
{
    double header_bottom = draw_header(state, ctx, left);
    ruvo_ui::Rect visible{left, header_bottom, left + sidebar_width, bottom};
    ruvo_ui::ClipScope clip(ctx.cr, visible);

    // The button starts 6 below the header, and the first channel rows start one gap below the
    // button.
    double y = draw_add_category(state, ctx, visible, left, header_bottom + 6) + ctx.theme.gap;
    // These are the channel rows passed an empty category id, painted before any category row.
    y = draw_channel_rows(state, ctx, visible, left, y, "");
    // A category is started only while y is still above the bottom padding. One that starts just
    // above it may run past `bottom`, where the clip cuts it off.
    double stop = bottom - ctx.theme.pad;
    for (const auto* category : sidebar_categories(state)) {
        if (y > stop)
            break;
        // There are 2 between a category row and its first channel, and 6 after each category's
        // group.
        y += draw_category_row(state, ctx, visible, left, y, *category) + 2;
        if (!category->collapsed)
            y = draw_channel_rows(state, ctx, visible, left, y, category->id);
        y += 6;
    }
}

} // namespace chat::ui
