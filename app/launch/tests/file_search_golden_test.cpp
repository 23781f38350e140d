// The files sidebar on the Qt host's offscreen renderer: hits with their lit letters and the
// "Indexing files…" notice, light and dark, English and Japanese.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/files/file_search.hpp"
#include "app/workspace/git_views.hpp"
#include "app/launch/tests/support/golden.hpp"
#include "app/shell/keys.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/application.hpp"

namespace files {
namespace {

// Draws the file search over an empty temporary folder and compares the page with a stored
// picture. The file names come from a substitute loader, so the folder's contents do not matter.
// The load must finish before the search runs over its list, and results reach the views only when
// the foreground queue is run, hence the polling loops. Cases without hits get a load with no
// list, which keeps the indexing notice on screen.
constexpr ui::Size kSize{320, 260};

struct Page : ui::View<Page> {
    ui::Entity<FileSearch> search;
    ui::AnyElement render(ui::Window&, ui::Context<Page>&) {
        return ui::div()
            .size_full()
            .pt(6)
            .bg(shell::theme_color(0))
            .font(shell::ui_font())
            .text_size(shell::current_appearance().ui_font.size)
            .child(ui::view(search));
    }
};

// The hits flag picks the loader, the query and the expected outcome together.
struct Case {
    const char* name;
    const char* theme;
    std::uint8_t language;
    bool hits;
};

class FileSearchGolden : public ::testing::TestWithParam<Case> {};

TEST_P(FileSearchGolden, Draws) {
    const Case c = GetParam();
    ui::qt::ensure_gui_app();
    // Declared ahead of the app, the environment, look and folder are destroyed after it.
    nbtest::TempEnv env;
    launchtest::GoldenLook look(c.theme, c.language);
    nbtest::TempDir dir;
    // Nothing advances this clock, so time stands still for the app while the loops below wait in
    // real time.
    base::FakeClock clock;
    ui::App app(clock, 2, shell::program_assets());
    auto tree = app.insert_entity(FileTree(dir.path()));
    // A loader that lists a fixed set of files, so the picture does not depend on git.
    git_ui::GitLoader loader = [](const git_ui::GitLoadInput& in) {
        // The list is filled in only when the request asks for files; other requests get an empty
        // load.
        git_ui::GitLoad load;
        if (in.files)
            load.files = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{
                "app/files/file_search.cpp", "app/files/file_search.hpp", "app/files/file_tree.cpp", "app/feed/feed_view.cpp",
                "assets/file-icons/index.json", "docs/français/résumé.md", "README.md", "src/main.rs"});
        return load;
    };
    auto views = git_ui::build_git_views(dir.path(), tree, app, c.hits ? loader : git_ui::GitLoader([](const git_ui::GitLoadInput&) {
                                                                     return git_ui::GitLoad{};
                                                                 }));
    // The empty braces initialise the View base, which comes before the search member in the
    // aggregate.
    auto window = launchtest::golden_window(app, app.insert_entity(Page{{}, views.file_search}), kSize, "file search");
    ui::Window& w = window.window();
    views.file_search.update(app, [&](FileSearch& s, ui::Context<FileSearch>& cx) {
        focus_search(s, w, cx);
        // No listed path contains "fsrc" in one piece; its letters are found in order within
        // "file_search", which gives scattered lit letters.
        s.query = c.hits ? "fsrc" : "main";
    });
    // The file list first, then the search over it.
    for (int i = 0; i < 2000 && views.state.read(app).loading; ++i) {
        app.foreground().run_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    views.file_search.update(app, [&](FileSearch& s, ui::Context<FileSearch>& cx) { search_files(s, cx); });
    // Cases without hits skip this wait, which would otherwise run all 2000 rounds.
    for (int i = 0; i < 2000 && views.file_search.read(app).hits->empty() && c.hits; ++i) {
        app.foreground().run_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Further rounds let late results land, so an empty list at the check means that none came.
    for (int i = 0; i < 50; ++i) {
        app.foreground().run_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(views.file_search.read(app).hits->empty(), !c.hits);
    // The second draw is the one compared, so it includes whatever the first one settled.
    w.draw();
    w.refresh();
    w.draw();
    EXPECT_TRUE(window.matches(c.name));
}

// English covers both themes in both states; Japanese takes one theme for each.
const Case kCases[] = {
    {"file_search_hits_light", "light", 0, true},          {"file_search_hits_dark", "dark", 0, true},
    {"file_search_indexing_light", "light", 0, false},     {"file_search_indexing_dark", "dark", 0, false},
    {"file_search_hits_ja_light", "light", 2, true},       {"file_search_indexing_ja_dark", "dark", 2, false},
};
INSTANTIATE_TEST_SUITE_P(Views, FileSearchGolden, ::testing::ValuesIn(kCases), [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace files
