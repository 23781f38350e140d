/*
 * Puts a folder's file tree, reached through the search view, beside a line telling what the tree
 * last reported. The tree is made first and its rows built, then the git views are made around it,
 * and last the page subscribes to it. From then on events flow from the tree to the page, which
 * answers an open by selecting the path.
 */
#include "app/launch/gallery/files.hpp"

#include <fmt/format.h>

#include "app/files/file_search.hpp"
#include "app/files/file_tree.hpp"
#include "app/workspace/git_views.hpp"
#include "app/shell/keys.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"

namespace gallery {
namespace {

struct FilesPage : ui::View<FilesPage> {
    ui::Entity<files::FileTree> tree;
    git_ui::GitViews git;
    // Held by the page so that the tree's events keep arriving for as long as the page exists.
    ui::Subscription events;
    std::string last = "Click a folder to open it, a file to select it; right-click a row for its menu; type to search.";

    ui::AnyElement render(ui::Window&, ui::Context<FilesPage>&) {
        auto caption = ui::div().text_color(shell::theme_color(4)).text_size(14);
        return ui::div()
            .size_full()
            .flex_row()
            .gap(16)
            .p(ui::px(16))
            .bg(shell::theme_color(0))
            .font(shell::ui_font())
            .text_size(shell::current_appearance().ui_font.size)
            .child(ui::div().w(ui::px(280)).h(ui::relative(1)).flex_none().child(ui::view(git.file_search)))
            .child(ui::div()
                       .flex_col()
                       .gap(8)
                       .flex_1()
                       .child(std::move(caption).child(shell::dark_mode() ? "File tree, dark theme" : "File tree, light theme"))
                       .child(ui::div().text_color(shell::theme_color(13)).text_size(13).child(last)));
    }
};

}  // namespace

ui::AnyView files_page(ui::App& app, std::string folder) {
    shell::register_actions(ui::action_registry(app));
    ui::keymap(app).add(shell::default_bindings());
    return app.new_entity<FilesPage>([&](ui::Context<FilesPage>& cx) {
        FilesPage page;
        page.tree = cx.app().insert_entity(files::FileTree(std::move(folder)));
        page.tree.update(cx.app(), [](files::FileTree& t, ui::Context<files::FileTree>&) { files::rebuild_tree(t); });
        // The root is read back from the tree because `folder` was moved into it above.
        page.git = git_ui::build_git_views(page.tree.read(cx.app()).root, page.tree, cx.app());
        // The callback gets the page as `self` and must not capture the local `page`, which is
        // moved out when this function returns.
        page.events = cx.subscribe<files::FileTreeEvent>(page.tree, [](FilesPage& self, const files::FileTreeEvent& e, ui::Context<FilesPage>& pcx) {
            if (auto* open = std::get_if<files::FileTreeOpen>(&e)) {
                // The project's part: select what was opened.
                self.tree.update(pcx.app(), [&](files::FileTree& t, ui::Context<files::FileTree>& tcx) {
                    t.selected = open->path;
                    // Redraws the tree for its new selection; the notify at the end of the
                    // callback redraws the page for its message. They are separate entities, so
                    // each needs its own.
                    tcx.notify();
                });
                self.last = fmt::format("Opened {}", open->path);
            } else if (auto* r = std::get_if<files::FileTreeRenamed>(&e)) {
                self.last = fmt::format("Renamed {} to {}", r->old_path, r->new_path);
            } else if (auto* gone = std::get_if<files::FileTreeRemoved>(&e)) {
                self.last = fmt::format("Removed {}", gone->path);
            }
            // Reached for other tree events too, which leave the message as it was.
            pcx.notify();
        });
        return page;
    });
}

}  // namespace gallery
