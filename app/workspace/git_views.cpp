/*
 * Creates one git state and hands it to the file search, the branch picker and the git view, so
 * all three read the same data.
 */
#include "app/workspace/git_views.hpp"

namespace git_ui {

GitViews build_git_views(std::filesystem::path folder, ui::Entity<files::FileTree> tree, ui::App& app, GitLoader loader) {
    GitViews v;
    v.state = create_git_state(app, std::move(folder), std::move(loader));
    v.file_search = files::new_file_search(app, v.state, std::move(tree));
    v.branch_picker = new_branch_picker(app, v.state);
    v.git_view = new_git_view(app, v.state);
    return v;
}

}  // namespace git_ui
