// The reader page on the Qt host's offscreen renderer: a highlighted Rust file with the current
// line, a selection over three lines (break marks) and indent guides, and the vanished-file
// notice, in light and dark.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/reader/reader_view.hpp"
#include "app/shell/launch.hpp"
#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/application.hpp"
#include "ui/qt/offscreen.hpp"
#include "ui/qt/toolkit_window.hpp"
#include "ui/render/tests/support/gl_test.hpp"

namespace reader {
namespace {

constexpr ui::Size kSize{720, 360};

constexpr const char* kRust = R"(use std::collections::HashMap;

/// Counts the words of a text.
fn count(text: &str) -> HashMap<&str, usize> {
    let mut seen = HashMap::new();
    for word in text.split_whitespace() {
        if !word.is_empty() {
            *seen.entry(word).or_insert(0) += 1;
        }
    }
    seen
}

fn main() {
    let n = count("a b a");
    println!("{} words", n.len());
}
)";

struct Case {
    const char* name;
    const char* theme;
    bool gone;
};

class ReaderPageGolden : public ::testing::TestWithParam<Case> {};

TEST_P(ReaderPageGolden, Draws) {
    const Case c = GetParam();
    ui::qt::ensure_gui_app();
    nbtest::TempEnv env;
    nbtest::ScopedEnv appearance("BEES_APPEARANCE", c.theme);
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    nbtest::TempDir dir;
    nbtest::write_text(dir / "src" / "main.rs", kRust);

    ui::App app(base::system_clock(), 2, shell::program_assets());
    auto reader = app.insert_entity(FileReader(dir.path()));
    reader.update(app, [&](FileReader& r, ui::Context<FileReader>& cx) {
        open_reader_path(r, c.gone ? dir / "src" / "gone.rs" : dir / "src" / "main.rs", cx);
        set_current_line(r, 6, cx);
        r.selection.anchor = {4, 8};
        r.selection.head = {6, 12};
    });
    for (int i = 0; i < 500 && reader.read(app).highlight_job; ++i) {
        app.foreground().run_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    app.foreground().run_until_idle();
    ASSERT_FALSE(reader.read(app).highlight_job);
    ui::qt::WindowOptions o;
    o.title = "reader";
    o.size = kSize;
    ui::qt::ToolkitWindow window(app, reader, o);
    ui::Window& w = window.window();
    w.resize(kSize);
    w.draw();
    // The entry animation runs on the real clock; draw again once it is over.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    w.refresh();
    w.draw();
    auto& offscreen = ui::test::offscreen();
    offscreen.renderer().set_sprite_source(&window.sprites());
    auto px = offscreen.render(w.scene(), kSize, 1, {0, 0, 0, 1});
    offscreen.renderer().set_sprite_source(nullptr);
    ASSERT_TRUE(px) << px.error().to_string();
    EXPECT_TRUE(ui::test::matches_golden(*px, c.name, 3, 60, "app/launch/tests/golden"));
    nbtest::ScopedEnv light("BEES_APPEARANCE", "light");
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
}

const Case kCases[] = {
    {"reader_rust_light", "light", false},
    {"reader_rust_dark", "dark", false},
    {"reader_gone_light", "light", true},
    {"reader_gone_dark", "dark", true},
};
INSTANTIATE_TEST_SUITE_P(Views, ReaderPageGolden, ::testing::ValuesIn(kCases), [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reader
