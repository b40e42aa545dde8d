/*
 * Drives the inline rename. state.rename holds the target while a rename is open, and
 * state.rename_input holds the edited text. begin_rename fills both; commit_rename and
 * cancel_rename clear both. Each of the three ends with sync_focus, so keyboard focus follows
 * whether a rename is open. draw_rename_field lays out the input in its box on each frame it is
 * drawn.
 */
#include "ui/rename.h"

#include "actions/text_rules.h"
#include "platform/ui/paint.h"
#include "ui/dispatch.h"
#include "ui/focus.h"
#include "ui/navigation_model.h"

namespace chat::ui {

void begin_rename(ChatState& state, RenameTarget target)
{
    std::string name;
    if (target.kind == RenameKind::Channel) {
        if (const auto* channel = find_channel(state, target.id))
            name = channel->name;
    } else if (const auto* category = find_category(state, target.id)) {
        name = category->name;
    }
    state.rename_input.set_text(name);
    state.rename_input.set_caret(state.rename_input.text().size());
    state.rename = std::move(target);
    sync_focus(state);
}

void commit_rename(ChatState& state)
{
    // Moving from an optional leaves it engaged, so the reset is needed to end the rename before
    // dispatching.
    auto target = std::move(state.rename);
    state.rename.reset();
    std::string name(actions::trim(state.rename_input.text()));
    // With a blank name or without permission nothing is sent, but the rename still ends and the
    // field is cleared.
    if (target && !name.empty() && state.permissions.check(ruvo_ui::Capability::ChangeWorkspace)) {
        if (target->kind == RenameKind::Channel)
            dispatch(state, actions::RenameChannel{target->id, name});
        else
            dispatch(state, actions::RenameCategory{target->id, name});
    }
    state.rename_input.set_text("");
    sync_focus(state);
}

void cancel_rename(ChatState& state)
{
    state.rename.reset();
    state.rename_input.set_text("");
    sync_focus(state);
}

bool is_renaming(const ChatState& state, RenameKind kind, std::string_view id)
{
    return state.rename && state.rename->kind == kind && state.rename->id == id;
}

void draw_rename_field(ChatState& state, const DrawContext& ctx, double name_x, double text_top,
                       double right)
{
    // The box is 22 tall and starts 3 above the text and 4 left of the name. When `right` leaves
    // no more than 12 units of width, nothing is painted or registered.
    ruvo_ui::Rect box{name_x - 4, text_top - 3, right, text_top - 3 + 22};
    if (box.width() <= 12)
        return;
    ruvo_ui::Painter painter(ctx.cr);
    painter.fill_rounded(box, 5, ctx.theme.surface);
    painter.stroke_rounded(box, 5, ctx.theme.focus, 1.4);
    // The input sits 3 below the box top, 16 tall, and stops 8 short of the box's right edge.
    ruvo_ui::Rect field{name_x, box.y0 + 3, box.x1 - 8, box.y0 + 19};
    state.rename_input.apply_layout_external(field);
    state.rename_input.draw(ctx.cr, ctx.text, ctx.theme, std::chrono::steady_clock::now());
    state.hits.add(box, HitKind::FocusRename);
}

} // namespace chat::ui
