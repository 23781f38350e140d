// The file tree on the Qt host's offscreen renderer, light and dark: an open folder with the
// selected file and the row menu opened near the bottom-right corner; a block halfway open; a
// row in rename.
#include <gtest/gtest.h>

#include "app/files/file_tree.hpp"
#include "app/files/tree_commands.hpp"
#include "app/launch/tests/support/golden.hpp"
#include "app/shell/keys.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/field.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/application.hpp"

namespace files {
namespace {

constexpr ui::Size kSize{320, 400};

enum class Look { Menu, Curtain, Rename };

// The page around the tree, as the project's sidebar gives it.
struct Page : ui::View<Page> {
    ui::Entity<FileTree> tree;
    ui::AnyElement render(ui::Window&, ui::Context<Page>&) {
        return ui::div()
            .size_full()
            .p(6)
            .bg(shell::theme_color(0))
            .font(shell::ui_font())
            .text_size(shell::current_appearance().ui_font.size)
            .child(ui::view(tree));
    }
};

struct Case {
    const char* name;
    const char* theme;
    Look look;
    std::uint8_t language = 0;
};

class FileTreeGolden : public ::testing::TestWithParam<Case> {};

TEST_P(FileTreeGolden, Draws) {
    const Case c = GetParam();
    ui::qt::ensure_gui_app();
    nbtest::TempEnv env;
    launchtest::GoldenLook look(c.theme, c.language);
    nbtest::TempDir dir;
    for (const char* f : {"src/main.rs", "src/lib.rs", "src/parser.rs", "docs/guide.md", "assets/logo.svg", ".github/ci.yml",
                          "Cargo.toml", "README.md", ".gitignore", "a file with a name far too long to fit.txt"})
        nbtest::write_text(dir / f, "");

    base::FakeClock clock;
    ui::App app(clock, 2, shell::program_assets());
    shell::register_actions(ui::action_registry(app));
    ui::keymap(app).add(shell::default_bindings());
    auto tree = app.insert_entity(FileTree(dir.path()));
    auto window = launchtest::golden_window(app, app.insert_entity(Page{{}, tree}), kSize, "file tree");
    ui::Window& w = window.window();
    tree.update(app, [&](FileTree& t, ui::Context<FileTree>& cx) {
        rebuild_tree(t);
        // Rows: .github, assets, docs, src, then the files.
        (void)toggle_folder(t, 3, app.now());
        finish_tree_animation(t);
        t.selected = (dir / "src" / "main.rs").string();  // the reader's file, after the click on src
        if (c.look == Look::Curtain) {
            (void)toggle_folder(t, 2, app.now());  // docs opens
            t.animation->spring.position = 0.5f;
        }
        if (c.look == Look::Menu) apply_tree_change(t, open_row_menu(t, 9, {300, 380}), w, cx);
        if (c.look == Look::Rename) {
            t.menu = TreeMenu{(dir / "Cargo.toml").string(), {0, 0}};
            (void)run_tree_command(t, TreeCommand::Rename, w, cx);
        }
        cx.notify();
    });
    w.draw();
    w.refresh();
    w.draw();
    EXPECT_TRUE(window.matches(c.name));
}

const Case kCases[] = {
    {"file_tree_menu_light", "light", Look::Menu},       {"file_tree_menu_dark", "dark", Look::Menu},
    {"file_tree_curtain_light", "light", Look::Curtain}, {"file_tree_curtain_dark", "dark", Look::Curtain},
    {"file_tree_rename_light", "light", Look::Rename},   {"file_tree_rename_dark", "dark", Look::Rename},
    {"file_tree_menu_ja_dark", "dark", Look::Menu, 2},
};
INSTANTIATE_TEST_SUITE_P(Views, FileTreeGolden, ::testing::ValuesIn(kCases), [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace files
