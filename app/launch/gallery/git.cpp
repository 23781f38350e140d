/*
 * Stacks a strip with the branch button over the full git view. Both widgets come from a single
 * build over one file tree, so the tree has to exist first.
 */
#include "app/launch/gallery/git.hpp"

#include "app/files/file_tree.hpp"
#include "app/workspace/git_views.hpp"
#include "app/shell/keys.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"

namespace gallery {
namespace {

struct GitPage : ui::View<GitPage> {
    // Not drawn on this page; it supplies the repository's root and is what the git views are
    // built with. That is why its rows are not built here, unlike on the files page.
    ui::Entity<files::FileTree> tree;
    git_ui::GitViews git;

    ui::AnyElement render(ui::Window&, ui::Context<GitPage>&) {
        // The strip keeps its 40 pixels and the git view takes the rest. The zero minimum height
        // lets that view shrink below its content's height instead of running past the window's
        // bottom.
        return ui::div()
            .size_full()
            .flex_col()
            .bg(shell::theme_color(0))
            .font(shell::ui_font())
            .text_size(shell::current_appearance().ui_font.size)
            .child(ui::div()
                       .flex_row()
                       .items_center()
                       .gap(12)
                       .flex_none()
                       .h(ui::px(40))
                       .px(16)
                       .text_color(shell::theme_color(13))
                       .text_size(13)
                       .child(shell::dark_mode() ? "Git widgets, dark theme. Branch button:" : "Git widgets, light theme. Branch button:")
                       .child(ui::view(git.branch_picker))
                       .child("Click the faces for the people, a commit for its detail."))
            .child(ui::div().flex_grow(1).min_h(ui::px(0)).child(ui::view(git.git_view)));
    }
};

}  // namespace

ui::AnyView git_page(ui::App& app, std::string folder) {
    shell::register_actions(ui::action_registry(app));
    ui::keymap(app).add(shell::default_bindings());
    return app.new_entity<GitPage>([&](ui::Context<GitPage>& cx) {
        GitPage page;
        page.tree = cx.app().insert_entity(files::FileTree(std::move(folder)));
        // Reads the root from the tree, since `folder` has been moved from.
        page.git = git_ui::build_git_views(page.tree.read(cx.app()).root, page.tree, cx.app());
        return page;
    });
}

}  // namespace gallery
