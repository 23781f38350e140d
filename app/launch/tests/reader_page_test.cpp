// The reader page on the Qt host's offscreen renderer: a highlighted Rust file with the current
// line, a selection over three lines (break marks) and indent guides; the vanished-file, binary
// and empty notices; the header's Japanese texts over a markdown file; a markdown paragraph's
// regular, strong and emphasised words in the preview; in light and dark.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/launch/tests/support/golden.hpp"
#include "app/reader/reader_view.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/application.hpp"

namespace reader {
namespace {

// Draws a FileReader in six states and compares each with a stored picture per theme. Each case
// writes the same small set of files into a temporary folder, then brings the reader to its state
// through the reader's own functions or by setting fields. Highlighting and markdown parsing run
// as jobs, so the test pumps the foreground until they are done before it opens the window. The
// picture is taken from a second draw, after the entry animation has ended.
constexpr ui::Size kSize{720, 360};

// The nesting in count goes three levels deep, with indents of 4, 8 and 12 spaces, which gives the
// indent guides something to show.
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

// Each value picks a branch of the switch in the test, which decides the file and how the reader
// is set up.
enum class Shown : std::uint8_t { Rust, Gone, Binary, Empty, Japanese, Markdown };

struct Case {
    // Serves both as the picture's name and as the test's name, so it must be unique and hold only
    // letters, digits and underscores.
    const char* name;
    const char* theme;
    Shown shown;
};

class ReaderPageGolden : public ::testing::TestWithParam<Case> {};

TEST_P(ReaderPageGolden, Draws) {
    const Case c = GetParam();
    ui::qt::ensure_gui_app();
    nbtest::TempEnv env;
    launchtest::GoldenLook look(c.theme, c.shown == Shown::Japanese ? 2 : 0);
    nbtest::TempDir dir;
    nbtest::write_text(dir / "src" / "main.rs", kRust);
    // The literal is split after \x7f because the E would otherwise be read as another hex digit.
    // The length 8 is given because the bytes contain zeros, where a plain C string would stop
    // after 4. With the 1226 zeros the file is 1234 bytes long.
    nbtest::write_text(dir / "data.bin", std::string("\x7f" "ELF\0\0\x01\x02", 8) + std::string(1226, '\0'));
    nbtest::write_text(dir / "docs" / "guide.md", "# Guide\n\nRead the [notes](notes.md).\n");
    nbtest::write_text(dir / "docs" / "weights.md", "# Weights\n\nPlain body text, then **strong words**, then *emphasised words*, then plain again.\n");

    ui::App app(base::system_clock(), 2, shell::program_assets());
    auto reader = app.insert_entity(FileReader(dir.path()));
    reader.update(app, [&](FileReader& r, ui::Context<FileReader>& cx) {
        switch (c.shown) {
        case Shown::Rust:
            open_reader_path(r, dir / "src" / "main.rs", cx);
            set_current_line(r, 6, cx);
            r.selection.start = {4, 8};
            r.selection.end = {6, 12};
            break;
        // No file of this name is written above, so opening it leads to the vanished-file notice.
        case Shown::Gone: open_reader_path(r, dir / "src" / "gone.rs", cx); break;
        case Shown::Binary: open_reader_path(r, dir / "data.bin", cx); break;
        // Sets the path without open_reader_path, so no read is started and the file's text never
        // reaches the reader.
        case Shown::Empty: r.path = dir / "src" / "main.rs"; break;  // chosen, not read yet
        case Shown::Japanese:
            open_reader_path(r, dir / "docs" / "guide.md", cx);
            // Shows the markdown file as source; the Markdown case leaves this mode alone to get
            // the preview.
            set_source_mode(r, true, cx);
            break;
        case Shown::Markdown: open_reader_path(r, dir / "docs" / "weights.md", cx); break;
        }
    });
    // Job results arrive through the foreground queue, so it has to be run while waiting. The
    // sleeps add up to about one second at most, 500 times 2 ms.
    for (int i = 0; i < 500 && (reader.read(app).highlight_job || reader.read(app).markdown_job); ++i) {
        app.foreground().run_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    app.foreground().run_until_idle();
    // Stops here if highlighting ran out of time, rather than comparing a page without its final
    // colours.
    ASSERT_FALSE(reader.read(app).highlight_job);
    auto window = launchtest::golden_window(app, reader, kSize, "reader");
    ui::Window& w = window.window();
    w.draw();
    // The entry animation runs on the real clock; draw again once it is over.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    w.refresh();
    w.draw();
    EXPECT_TRUE(window.matches(c.name));
}

// Six states in two themes, 12 cases.
const Case kCases[] = {
    {"reader_rust_light", "light", Shown::Rust},       {"reader_rust_dark", "dark", Shown::Rust},
    {"reader_gone_light", "light", Shown::Gone},       {"reader_gone_dark", "dark", Shown::Gone},
    {"reader_binary_light", "light", Shown::Binary},   {"reader_binary_dark", "dark", Shown::Binary},
    {"reader_empty_light", "light", Shown::Empty},     {"reader_empty_dark", "dark", Shown::Empty},
    {"reader_ja_light", "light", Shown::Japanese},     {"reader_ja_dark", "dark", Shown::Japanese},
    {"reader_weights_light", "light", Shown::Markdown}, {"reader_weights_dark", "dark", Shown::Markdown},
};
INSTANTIATE_TEST_SUITE_P(Views, ReaderPageGolden, ::testing::ValuesIn(kCases), [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reader
