/*
 * Opens, positions and paints the attachment picker popover above the main composer, reading
 * entries, status and the pending flags from state.attachments. attachment_picker_rect sizes the
 * panel from the composer's rect and from how many rows fit at the current scale.
 * draw_attachment_picker uses the same row helpers, so the rows it paints match the height the
 * panel was given. Drawing registers a Dismiss region over the whole widget first, then an
 * AttachPick region for each visible row while no import is pending. pick_attachment starts an
 * import of a given path into the selected channel.
 */
#include "ui/attachment_picker.h"

#include "platform/ui/format.h"
#include "platform/ui/paint.h"
#include "ui/attachment_sharing.h"
#include "ui/composer_geometry.h"

#include <algorithm>
#include <fmt/format.h>

namespace chat::ui {

namespace {

// The unscaled height of one row; every use multiplies it by z.
constexpr double row_pitch = 52;

std::size_t rows_shown(const ChatState& state)
{
    // Ten entries at z 1.3 give min(10, 4) = 4 rows.
    return std::min(state.attachments.entries().size(), attachment_picker_rows(state.z));
}

double list_height(const ChatState& state)
{
    double z = state.z;
    auto n = state.attachments.entries().size();
    // With entries, the list is the shown rows plus 8 px of padding, so 3 entries at z 1 give 3 ×
    // 52 + 8 = 164. With none it is a single 46 × z line for the loading or empty text.
    return n > 0 ? static_cast<double>(rows_shown(state)) * row_pitch * z + 8 : 46 * z;
}

double more_height(const ChatState& state)
{
    // Space for the "+N more" line, reserved only when some entries are not shown.
    return state.attachments.entries().size() > rows_shown(state) ? 20 * state.z : 0;
}

// Failures and cancellations read as warnings; progress and success do not.
bool is_warning(std::string_view status)
{
    // A case-sensitive substring test: any status containing either word is drawn in the danger
    // colour.
    return status.find("failed") != std::string_view::npos ||
           status.find("cancelled") != std::string_view::npos;
}

std::string_view entry_icon(const attachments::PickerEntry& entry)
{
    // The video flag is tested before the image test, so a video entry always gets the clapper
    // icon.
    if (entry.video)
        return "🎬";
    return attachments::is_image_entry(entry) ? "🖼" : "📄";
}

// The picture of an image entry when the image cache has it ready.
const ruvo_ui::Image* thumbnail(ChatState& state, const attachments::PickerEntry& entry)
{
    // Returns null when there is no cache, when the entry has no preview URI, or while the picture
    // is still loading, and the row then draws its icon placeholder instead.
    auto uri = state.previews ? attachments::entry_preview_uri(entry) : std::nullopt;
    if (!uri)
        return nullptr;
    auto lookup = state.previews->get(*uri);
    return lookup.ready() ? lookup.image : nullptr;
}

void draw_row(ChatState& state, const DrawContext& ctx, const attachments::PickerEntry& entry,
              const ruvo_ui::Rect& row)
{
    const auto& theme = ctx.theme;
    ruvo_ui::Painter painter(ctx.cr);
    double z = state.z;
    // Paddings stop growing at scale 1.2 and the thumbnail slot's width at 1.15, so large text
    // mostly widens the name column.
    double m = std::min(z, 1.2);
    // Hover highlight for the row under the pointer.
    if (row.contains(state.pointer))
        painter.fill_rounded(row, 10, ruvo_ui::Colors::lift(theme, 0.35));

    ruvo_ui::Rect slot{row.x0 + 6 * m, row.y0 + 5 * m, row.x0 + 6 * m + 52 * std::min(z, 1.15),
                       row.y1 - 5 * m};
    if (const auto* picture = thumbnail(state, entry)) {
        painter.image_cover(*picture, slot, 8);
        painter.outline(slot, 8, ruvo_ui::surface::edge_on(theme, theme.popover));
    } else {
        painter.fill_rounded(slot, 8, ruvo_ui::Colors::lift(theme, 0.6));
        ctx.text.draw_centered(ctx.cr, entry_icon(entry), slot, 16, 0, theme.muted_text);
    }

    double left = slot.x1 + 12;
    // The text column begins 12 px after the thumbnail and ends 16 px before the row's edge. It is
    // kept at least 1 px wide for ellipsizing.
    double width = std::max(row.x1 - 16 - left, 1.0);
    double name_h = ctx.line(13.5);
    double size_h = ctx.line(11);
    // Centres the name line, the size line and a 2 px gap between them vertically in the row.
    double top = (row.y0 + row.y1 - name_h - size_h - 2) / 2;
    ctx.text.draw_styled(ctx.cr, entry.name, {left, top}, {.size = 13.5, .ellipsize_width = width},
                         theme.text);
    ctx.text.draw_styled(ctx.cr, ruvo_ui::format::bytes(entry.size), {left, top + name_h + 2},
                         {.size = 11, .ellipsize_width = width}, theme.muted_text);
    // While an import is pending the rows are painted but register no AttachPick region, so no
    // second pick can start.
    if (!state.attachments.import_pending())
        state.hits.add(row, HitKind::AttachPick, entry.path.native(), entry.name);
}

} // namespace

void open_attachment_picker(ChatState& state)
{
    // Without ChangeWorkspace the call returns before touching any state. Otherwise it closes the
    // menu, the emoji picker and its reaction target, and the edit history, so only the picker is
    // up.
    if (!state.permissions.check(ruvo_ui::Capability::ChangeWorkspace))
        return;
    state.menu.reset();
    state.emoji_open = false;
    state.reaction_picker_target.reset();
    state.edit_history_target.reset();
    state.attachments.open_picker();
}

void close_attachment_picker(ChatState& state)
{
    state.attachments.close_picker();
}

void pick_attachment(ChatState& state, std::string_view path)
{
    // The view is copied into a std::string before building the path. The channel is read now, so
    // changing channels later does not redirect the import.
    start_attachment_import(state, state.selection.channel,
                            std::filesystem::path(std::string(path)));
}

std::size_t attachment_picker_rows(double z)
{
    // The thresholds are strict: exactly 1.15 still gives 6 rows, and exactly 1.5 gives 4.
    if (z > 1.5)
        return 2;
    if (z > 1.15)
        return 4;
    return 6;
}

ruvo_ui::Rect attachment_picker_rect(const ChatState& state, ruvo_ui::TextRenderer& text)
{
    const auto& r = state.rect;
    double z = state.z;
    auto composer = composer_rect(state, text);
    // 360 scaled by z (capped at 1.25), at most the widget's width less 24, but never under 220.
    // At z 1 in a 1000 px widget this gives 360.
    double width = std::max(std::min(std::min(z, 1.25) * 360, r.width() - 24), 220.0);
    // Aligns with the composer's left edge, shifts left to stay 12 px inside the widget's right
    // edge, and the outer max keeps it 12 px from the left edge even if that overflows the right.
    double left = std::max(std::min(composer.x0, r.x1 - width - 12), r.x0 + 12);
    // A 56 × z header, the list, the optional "more" line and 8 px at the bottom. Ten entries at z
    // 1 give 56 + 6 × 52 + 8 + 20 + 8 = 404.
    double height = 56 * z + list_height(state) + more_height(state) + 8;
    double bottom = composer.y0 - 10;
    // Normally the bottom sits 10 px above the composer. If that would put the top less than 12 px
    // below the widget's top, the top is pinned there and the full height is kept, so the bottom
    // moves down.
    double top = std::max(bottom - height, r.y0 + 12);
    return {left, top, left + width, top + height};
}

void draw_attachment_picker(ChatState& state, const DrawContext& ctx)
{
    const auto& theme = ctx.theme;
    const auto& picker = state.attachments;
    double z = state.z;
    double m = std::min(z, 1.2);
    // The backdrop is registered before any row, so a press beside the panel has a Dismiss target
    // that closes it.
    state.hits.add(state.rect, HitKind::Dismiss);
    auto panel = attachment_picker_rect(state, ctx.text);
    ruvo_ui::Painter painter(ctx.cr);
    painter.shadow(panel, 14, theme);
    painter.fill_rounded(panel, 14, theme.popover);
    painter.panel_border(panel, 14, theme);
    painter.outline(panel, 14, ruvo_ui::surface::edge_on(theme, theme.popover));

    double inner_left = panel.x0 + 14 * m;
    ctx.text.draw_text(ctx.cr, "Share a file", {inner_left, panel.y0 + 12 * z}, 13.5, theme.text);
    const auto& entries = picker.entries();
    auto count = fmt::format("{}", entries.size());
    double count_w = ctx.text.measure(count, 11.5).width;
    ctx.text.draw_text(ctx.cr, count, {panel.x1 - 14 * m - count_w, panel.y0 + 14 * z}, 11.5,
                       theme.muted_text);

    const auto& status = picker.status();
    bool loading = picker.listing_outstanding();
    // While a listing is outstanding, the status is hidden when it is the loading text, because
    // the list area already shows that text.
    if (status && !(loading && *status == attachments::status::loading)) {
        ctx.text.draw_styled(ctx.cr, *status, {inner_left, panel.y0 + 30 * z},
                             {.size = 10.5, .ellipsize_width = std::max(panel.width() - 28, 1.0)},
                             is_warning(*status) ? theme.danger : theme.muted_text);
    }

    double rows_top = panel.y0 + 56 * z;
    // The separator sits 4 px above the first row, under the header.
    painter.separator_horizontal(panel.x0 + 1, panel.x1 - 1, rows_top - 4,
                                 ruvo_ui::surface::edge_on(theme, theme.popover));

    // An empty list shows the loading text while a listing is on its way, and otherwise names the
    // directory that was found empty.
    if (entries.empty()) {
        std::string empty = loading
                                ? std::string(attachments::status::loading)
                                : fmt::format("No attachments in {}", picker.directory().string());
        ctx.text.draw_styled(ctx.cr, empty, {inner_left, rows_top + (46 * z - ctx.line(12.5)) / 2},
                             {.size = 12.5, .ellipsize_width = std::max(panel.width() - 28, 1.0)},
                             theme.muted_text);
        return;
    }
    auto shown = rows_shown(state);
    for (std::size_t i = 0; i < shown; ++i) {
        // Row tops step by 52 × z from the header's bottom; each row is inset 6 px from the
        // panel's sides.
        double top = rows_top + static_cast<double>(i) * row_pitch * z;
        draw_row(state, ctx, entries[i], {panel.x0 + 6, top, panel.x1 - 6, top + row_pitch * z});
    }
    if (entries.size() > shown) {
        double top = rows_top + static_cast<double>(shown) * row_pitch * z + 4;
        // Ten entries with six shown read "+4 more in the workspace".
        ctx.text.draw_text(ctx.cr, fmt::format("+{} more in the workspace", entries.size() - shown),
                           {inner_left, top}, 11, theme.muted_text);
    }
}

} // namespace chat::ui
