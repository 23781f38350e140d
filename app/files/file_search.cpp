#include "app/files/file_search.hpp"

#include "app/git/git_views.hpp"

namespace files {

ui::Entity<FileSearch> new_file_search(ui::App& app, ui::Entity<git_ui::GitState> state, ui::Entity<FileTree> tree) {
    return app.new_entity<FileSearch>([&](ui::Context<FileSearch>& cx) {
        FileSearch s;
        s.observing = cx.observe(state, [](FileSearch& self, ui::Context<FileSearch>& c) {
            if (self.query.empty()) return;
            if (self.state.read(c.app()).files != self.list) search_files(self, c);
        });
        s.state = std::move(state);
        s.tree = std::move(tree);
        return s;
    });
}

void search_files(FileSearch& search, ui::Context<FileSearch>& cx) {
    search.list = git_ui::request_file_list(cx.app(), search.state);
    cx.notify();
}

}  // namespace files
