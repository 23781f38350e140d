// The markdown preview of a README with every block kind, drawn on the Qt host's offscreen
// renderer in light and dark, with a selection running from a paragraph into a code block.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <chrono>
#include <thread>

#include "app/launch/tests/support/golden.hpp"
#include "app/reader/markdown_view.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/application.hpp"

namespace reader {
namespace {

// Parses one README, renders its blocks in a column and compares the result with a stored picture
// per theme. The test writes the picture the README links to, places a selection by searching the
// parsed texts, and gives Host a builder that makes the column anew on each render. Because the
// picture loads in the background, the window is redrawn until its sprite appears in the scene,
// and only then compared.
constexpr ui::Size kSize{640, 700};

// Some blocks are uneven on purpose of coverage: the ordered list starts at 3, the last table row
// has two cells for three columns, and the code line is wider than the column.
constexpr const char* kReadme = R"(# Reader preview

A paragraph with **bold**, *italic*, ~~struck~~, `inline code` and [a link](docs/a.md).

## Lists

3. three
4. four
   - one deeper
     - two deeper
5. [ ] an open task
6. [x] a done task

> A quote with *emphasis*.

```rust
fn main() { let message = "a line that is wider than the column and scrolls sideways"; }
```

| Left | Centre | Right |
|:-----|:------:|------:|
| a | b | c |
| short | row |

---

![a local picture](pic.png)
)";

struct Host : ui::View<Host> {
    // The test's builder captures its locals by reference. The document, selection and folder are
    // declared before the app, so they outlive it and the host.
    std::function<ui::AnyElement()> build;
    ui::AnyElement render(ui::Window&, ui::Context<Host>&) { return build(); }
};

class PreviewGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(PreviewGolden, EveryBlockKindWithASelection) {
    const std::string theme = GetParam();
    ui::qt::ensure_gui_app();
    nbtest::TempEnv env;
    launchtest::GoldenLook look(theme, 0);
    nbtest::TempDir dir;
    {
        QImage pic(96, 48, QImage::Format_RGB32);
        QPainter p(&pic);
        p.fillRect(0, 0, 96, 48, QColor(0x3a, 0x81, 0xd7));
        // Covers the lower half, rows 24 to 47, over the first fill, which has set all the image's
        // pixels.
        p.fillRect(0, 24, 96, 24, QColor(0xdb, 0x9a, 0x0d));
        // Painting has to end before the image is saved.
        p.end();
        ASSERT_TRUE(pic.save(QString::fromStdString((dir / "pic.png").string()), "PNG"));
    }
    const MarkdownDoc doc = parse_markdown(kReadme);
    selection::Selection sel;
    std::size_t para = 0, code = 0;
    for (std::size_t i = 0; i < doc.texts.size(); ++i) {
        // The selection addresses texts by their index in the document, so the two ends are found
        // by how their texts begin.
        if (doc.texts[i].text.starts_with("A paragraph")) para = i;
        if (doc.texts[i].text.starts_with("fn main")) code = i;
    }
    // Offset 20 falls inside the word bold, since "A paragraph with " takes 17 characters.
    sel.start = {para, 20};
    // Offset 11 is just past the opening brace of "fn main() {".
    sel.end = {code, 11};

    ui::App app(base::system_clock(), 0, shell::program_assets());
    auto host = app.insert_entity(Host{});
    host.update(app, [&](Host& h, ui::Context<Host>&) {
        h.build = [&]() -> ui::AnyElement {
            // The builder runs again on later renders, so the group is emptied first and nothing
            // from an earlier one stays in it.
            sel.group->clear();
            ui::Div col = ui::div().flex_col().size_full().gap(12).p(24).bg(shell::theme_color(2));
            // Replaces the whole text style, so it comes before the size, 0.875 × 17 = 14.875, and
            // the colour.
            col.style().text = preview_text_style();
            col.text_size(0.875f * 17).text_color(shell::theme_color(4));
            for (const Block& b : doc.blocks) col.child(render_markdown_block(doc, b, sel, dir.path(), 0));
            return col;
        };
    });
    auto window = launchtest::golden_window(app, host, kSize, "preview");
    ui::Window& w = window.window();
    // The picture loads on the pool.
    for (int i = 0; i < 400; ++i) {
        app.foreground().run_until_idle();
        w.refresh();
        w.draw();
        // The sprite in the scene shows that the picture has loaded and been drawn; otherwise the
        // loop gives up after 400 tries.
        if (!w.scene().all<ui::PolychromeSprite>().empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The README has one picture, so one sprite is expected; none means it did not load in time.
    ASSERT_EQ(w.scene().all<ui::PolychromeSprite>().size(), 1u);
    EXPECT_TRUE(window.matches("reader_preview_" + theme));
}

INSTANTIATE_TEST_SUITE_P(Themes, PreviewGolden, ::testing::Values("light", "dark"), [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace reader
