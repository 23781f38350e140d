// The file tree's view. It keeps nothing of its own: every frame is read from the FileTree, and
// the only thing a render changes is the animation, stepped before any row is built so that the
// finishing frame already shows the final rows.
#include <algorithm>
#include <array>
#include <numbers>

#include "app/edge/edge.hpp"
#include "app/widgets/file_icons.hpp"
#include "app/files/file_tree.hpp"
#include "app/files/tree_commands.hpp"
#include "app/shell/keys.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/containers.hpp"
#include "app/widgets/one_line.hpp"
#include "base/verify.hpp"
#include "ui/overlay/overlay.hpp"

namespace files {
namespace {

using shell::TextRecord;
using shell::theme_color;

// Shared by the rows and the menu items. The curtain in render_tree_row multiplies by it, so a
// row's box must have exactly this height.
constexpr float kRowHeight = 28;
// Arguments for theme_color, looked up at each render rather than kept as colours.
constexpr int kRowText = 7, kSelectedFill = 29, kStrongText = 4, kHoverFill = 28, kChevron = 15, kFade = 0;
constexpr int kItemHover = 17, kDanger = 46;
constexpr int kChevronIcon = 3;

// `action` names the key binding whose keystroke is shown as the hint; `command` is what a click
// runs.
struct MenuEntry {
    TreeCommand command;
    int icon;
    TextRecord label;
    std::string_view action;
    bool separator_before;
};

// Shown in this order. The separator flags make four groups: the two copies, the file manager, the
// rename, then trash and delete together.
constexpr std::array<MenuEntry, 6> kMenu{{
    {TreeCommand::CopyPath, 12, {"Copy Path", "复制路径", "パスをコピー"}, "file_tree::CopyPath", false},
    {TreeCommand::CopyRelativePath, 15, {"Copy Relative Path", "复制相对路径", "相対パスをコピー"}, "file_tree::CopyRelativePath", false},
    {TreeCommand::RevealInFinder,
     46,
     {"Show in File Manager", "在文件管理器中显示", "ファイルマネージャーで表示"},
     "file_tree::RevealInFinder",
     true},
    {TreeCommand::Rename, 43, {"Rename", "重命名", "名前を変更"}, "file_tree::Rename", true},
    {TreeCommand::Trash, 42, {"Move to Trash", "移到废纸篓", "ゴミ箱に入れる"}, "file_tree::Trash", true},
    {TreeCommand::Delete, 7, {"Delete", "删除", "削除"}, "file_tree::Delete", false},
}};

// An action with no binding gives an empty hint, and the item shows its label alone.
std::string keystroke_text(std::string_view action) {
    const shell::KeyBindingRow* row = shell::binding_for(action);
    return row ? shell::keystroke_label(row->keystroke) : std::string();
}

// As wide as its widest label and key hint, at least 240 px and at most the window's width
// less the margins; only past that are labels ellipsized.
ui::AnyElement render_menu(FileTree& tree, ui::Window& window, ui::Context<FileTree>& cx) {
    // Needs `tree.menu` to be set, as its position is read below. The 16 px are the 8 px snap
    // margin on both sides: a 200 px window gives a width of exactly 184, a 1000 px one between
    // 240 and 984.
    ui::Div box = ui::div()
                      .id("tree-menu")
                      .key_context("TreeMenu")
                      .track_focus(tree.menu_focus)
                      .min_w(ui::px(std::min(240.0f, window.viewport_size().width - 16)))
                      .max_w(ui::px(std::max(0.0f, window.viewport_size().width - 16)))
                      .flex_col()
                      .p(4)
                      .font(shell::buffer_font());
    // Keys arrive here because open_row_menu asks for the menu's focus. Escape is stopped so that
    // it doesn't act on anything further out as well; other keys pass on.
    box.on_key_down(cx.listener([](FileTree& t, const ui::KeyDownEvent& e, ui::Window& w, ui::Context<FileTree>& c) {
        if (e.keystroke.key != "escape") return;
        apply_tree_change(t, close_tree_menu(t), w, c);
        w.stop_propagation();
    }));
    // In the capture phase, so a right press on another row closes it before that row opens it.
    box.on_mouse_down_out(cx.listener([](FileTree& t, const ui::MouseDownEvent&, ui::Window& w, ui::Context<FileTree>& c) {
                              if (t.menu) apply_tree_change(t, close_tree_menu(t), w, c);
                          }),
                          ui::DispatchPhase::Capture);
    for (const MenuEntry& m : kMenu) {
        if (m.separator_before) box.child(widgets::menu_separator());
        box.child(render_tree_menu_item(&run_tree_command, m.command, m.icon, std::string(shell::ui_text(m.label)), keystroke_text(m.action),
                                        m.command == TreeCommand::Delete, cx));
    }
    return ui::deferred(ui::anchored().position(tree.menu->position).snap_margin(8).child(widgets::popover_surface(std::move(box))))
        .with_priority(1);
}

}  // namespace

ui::AnyElement FileTree::render(ui::Window& window, ui::Context<FileTree>& cx) { return render_file_tree(*this, window, cx); }

// The one place where a TreeChange takes effect; a caller that drops the change loses its focus
// move, redraw and event.
void apply_tree_change(FileTree& tree, const TreeChange& change, ui::Window& window, ui::Context<FileTree>& cx) {
    // toggle_folder only adds to `expanded`; the folder it opened gets its watch here. With
    // nothing new this is a set lookup per open folder.
    watch_open_folders(tree);
    if (change.focus == TreeFocus::Tree) tree.focus.focus(window);
    if (change.focus == TreeFocus::Menu) tree.menu_focus.focus(window);
    if (change.render) cx.notify();
    if (change.event) cx.emit(*change.event);
}

ui::AnyElement render_file_tree(FileTree& tree, ui::Window& window, ui::Context<FileTree>& cx) {
    // Before the offsets are read, since finishing a closing block takes rows out of the list and
    // so shortens it. While the spring moves, each frame asks for the next; at rest the chain
    // ends.
    if (step_tree_animation(tree, cx.app().now(), shell::reduced_motion(cx.app()))) window.request_animation_frame();
    const float offset = tree.list_state.offset();
    const float max = std::max(0.0f, tree.list_state.max_offset());
    // The list asks for rows by index, through a weak handle so that the closure doesn't keep the
    // tree alive. If the tree is gone, the element stays empty.
    ui::List rows = ui::list(tree.list_state, [weak = cx.weak_entity()](std::size_t i, ui::Window& w, ui::App& app) -> ui::AnyElement {
        ui::AnyElement out;
        weak.update(app, [&](FileTree& t, ui::Context<FileTree>& c) { out = render_tree_row(t, i, w, c); });
        return out;
    });
    rows.w(ui::relative(1)).h(ui::relative(1));
    ui::Div root = ui::div()
                       .id("file-tree")
                       .key_context("FileTree")
                       .track_focus(tree.focus)
                       .relative_position()
                       .w(ui::relative(1))
                       .h(ui::relative(1));
    add_tree_command_handlers(root, cx);
    // A wheel moves the list without rendering the tree: drawn again, its fades follow.
    root.on_scroll_wheel(cx.listener([](FileTree&, const ui::ScrollWheelEvent&, ui::Window&, ui::Context<FileTree>& c) { c.notify(); }));
    // The fades take the hidden lengths above and below: with a maximum of 300 and an offset of
    // 100, these are 100 and 200. The follower gets the same two numbers, a way to read them
    // afresh and a way to ask for a redraw.
    root.child(std::move(rows))
        .child(edge::scroll_fades(theme_color(kFade), offset, std::max(0.0f, max - offset)))
        .child(edge::fades_follow(
            offset, std::max(0.0f, max - offset),
            [state = tree.list_state] { return std::pair{state.offset(), std::max(0.0f, state.max_offset() - state.offset())}; },
            [weak = cx.weak_entity()](ui::App& app) { weak.update(app, [](FileTree&, ui::Context<FileTree>& c) { c.notify(); }); }));
    if (tree.menu) root.child(render_menu(tree, window, cx));
    return root;
}

ui::AnyElement render_tree_row(FileTree& tree, std::size_t i, ui::Window&, ui::Context<FileTree>& cx) {
    // The index comes from the list state, so a change to `rows` without the matching splice ends
    // up here.
    NB_VERIFY(i < tree.rows.size(), "file tree: row {} of {}", i, tree.rows.size());
    const TreeRow& row = tree.rows[i];
    const bool animated = tree.animation && i >= tree.animation->first && i < tree.animation->end;
    const float p = tree.animation ? tree.animation->progress() : 1.0f;
    // `expanded` changes as soon as the folder is clicked, so the folder icon switches at once
    // while the chevron turns with the spring.
    const bool open = row.is_folder && tree.expanded.contains(row.path);
    float angle = open ? std::numbers::pi_v<float> / 2 : 0.0f;
    // The moving folder's chevron follows the spring itself, not the clamped progress: position
    // 0.5 is 45 degrees.
    if (tree.animation && i == tree.animation->folder_row) angle = tree.animation->spring.position * std::numbers::pi_v<float> / 2;

    // The indent is 12 px a level after the first 6, so depth 2 starts at 30 px.
    ui::Div box = ui::div()
                      .id(ui::ElementId("row", i))
                      .flex_row()
                      .items_center()
                      .w(ui::relative(1))
                      .h(kRowHeight)
                      .flex_none()
                      .pl(static_cast<float>(row.depth) * 12 + 6)
                      .pr(8)
                      .gap(6)
                      .rounded(widgets::radius(8))
                      .shape(2.0f)
                      .cursor_pointer()
                      .text_size(widgets::control_text_size())
                      .text_color(theme_color(kRowText));
    // A file gets an empty box of the chevron's 14 px, which keeps the icons of files and folders
    // at one depth in line.
    if (row.is_folder)
        box.child(widgets::icon(kChevronIcon, 14, theme_color(kChevron)).rotate(angle));
    else
        box.child(ui::div().w(14).h(14).flex_none());
    box.child(file_icon_element(row.is_folder ? folder_icon_for(*row.name, open) : file_icon_for(*row.name)));
    // Matched by path, so the field stays with its entry when rows above it come or go.
    if (tree.rename && tree.rename->path == row.path) {
        box.child(ui::div().flex_grow().flex_shrink().flex_basis(ui::px(0)).min_w(ui::px(0)).text_color(theme_color(kStrongText)).child(
            ui::view(tree.rename->field)));
    } else {
        box.child(ui::div().min_w(ui::px(0)).overflow_hidden().whitespace_nowrap().text_ellipsis().child(widgets::one_line(*row.name)));
    }
    const bool selected = tree.selected == row.path;
    // Marks the row the menu belongs to, as a right press doesn't select it. A selected row keeps
    // its stronger fill.
    if (tree.menu && tree.menu->path == row.path && !selected) box.bg(theme_color(kHoverFill));
    if (selected) box.bg(theme_color(kSelectedFill)).text_color(theme_color(kStrongText));
    box.hover([](ui::StyleEdit s) { s.bg(theme_color(kHoverFill)); });
    // A menu open elsewhere has already been closed in the capture phase, so this press can open
    // the new one.
    box.on_mouse_down(ui::MouseButton::Right, cx.listener([i](FileTree& t, const ui::MouseDownEvent& e, ui::Window& w, ui::Context<FileTree>& c) {
        apply_tree_change(t, open_row_menu(t, i, e.position), w, c);
        w.stop_propagation();
    }));
    // The index is that of the rows as drawn. toggle_folder ignores one past the end and allows
    // for a closing block above the row.
    box.on_click(cx.listener([i](FileTree& t, const ui::ClickEvent& e, ui::Window& w, ui::Context<FileTree>& c) {
        if (e.down.button != ui::MouseButton::Left) return;
        apply_tree_change(t, toggle_folder(t, i, c.app().now()), w, c);
    }));
    if (!animated) return box;
    // The open part of the block is n * 28 * p px, handed out from the top. For 4 rows at 0.6 that
    // is 67.2 px: rows 0 and 1 get 28 each, row 2 gets 11.2 and row 3 nothing.
    const float n = static_cast<float>(tree.animation->end - tree.animation->first);
    const float k = static_cast<float>(i - tree.animation->first);
    const float h = std::min(kRowHeight, std::max(0.0f, n * kRowHeight * p - k * kRowHeight));
    // The row keeps its full height inside a shorter wrapper that cuts it off, so its content is
    // clipped, not squeezed.
    return ui::div().w(ui::relative(1)).h(h).flex_none().overflow_hidden().opacity(p).child(std::move(box));
}

// The runner comes in as a plain function pointer, so the item depends on no particular command
// code.
ui::AnyElement render_tree_menu_item(TreeCommandRunner run, TreeCommand command, int icon, std::string label, std::string keystroke,
                                     bool danger, ui::Context<FileTree>& cx) {
    // The id is the command's number, so a menu may hold a command once. In a narrow menu the
    // label shrinks and is ellipsized, while the key hint keeps its width.
    return ui::div()
        .id(ui::ElementId("tree-menu", static_cast<std::uint64_t>(command)))
        .flex_row()
        .items_center()
        .flex_none()
        .h(kRowHeight)
        .px(8)
        .gap(8)
        .rounded(widgets::radius(8))
        .shape(2.0f)
        .cursor_pointer()
        .text_size(widgets::control_text_size())
        .text_color(theme_color(danger ? kDanger : kStrongText))
        .hover([](ui::StyleEdit s) { s.bg(theme_color(kItemHover)); })
        .child(widgets::icon(icon, 16, theme_color(danger ? kDanger : kChevron)))
        .child(ui::div()
                   .flex_grow()
                   .flex_shrink()
                   .min_w(ui::px(0))
                   .overflow_hidden()
                   .whitespace_nowrap()
                   .text_ellipsis()
                   .child(std::move(label)))
        .child(ui::div().flex_none().text_size(widgets::small_text_size()).text_color(theme_color(kChevron)).child(std::move(keystroke)))
        .on_click(cx.listener([run, command](FileTree& t, const ui::ClickEvent& e, ui::Window& w, ui::Context<FileTree>& c) {
            // Clicks of other buttons are ignored. The runner's result isn't used: the item has
            // nothing to do after the command.
            if (e.down.button != ui::MouseButton::Left) return;
            (void)run(t, command, w, c);
        }));
}

}  // namespace files
