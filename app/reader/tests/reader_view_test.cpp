#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "app/reader/highlight_style.hpp"
#include "app/reader/reader_view.hpp"
#include "app/shell/keys.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/keymap/keymap.hpp"
#include "ui/text_input/text_input.hpp"
#include "ui/window/window.hpp"

namespace reader {
namespace {

namespace fs = std::filesystem;

struct ReaderViewTest : ::testing::Test {
    nbtest::TempDir dir;
    nbtest::ScopedEnv light{"BEES_APPEARANCE", "light"};
    base::FakeClock clock;
    ui::App app{clock, 2};
    ui::Entity<FileReader> reader = app.insert_entity(FileReader(dir.path()));
    std::vector<std::string> opened_urls;
    std::vector<ReaderEvent> events;
    ui::Subscription sub = app.subscribe<ReaderEvent>(reader.id(), [this](const ReaderEvent& e, ui::App&) { events.push_back(e); });
    std::unique_ptr<ui::Window> window;

    void SetUp() override {
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
        ui::set_url_opener(app, [this](const std::string& u) { opened_urls.push_back(u); });
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{{900, 700}}, reader);
    }
    fs::path write(const std::string& name, const std::string& bytes) {
        fs::create_directories((dir / name).parent_path());
        nbtest::write_text(dir / name, bytes);
        return dir / name;
    }
    template <class F>
    void with(F f) {
        reader.update(app, [&](FileReader& r, ui::Context<FileReader>& cx) { f(r, cx); });
    }
    void open(const fs::path& p) {
        with([&](FileReader& r, auto& cx) { open_reader_path(r, p, cx); });
    }
    const FileReader& r() { return reader.read(app); }
    void settle() {
        for (int i = 0; i < 500 && (r().highlight_job || r().markdown_job); ++i) {
            app.foreground().run_until_idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        app.foreground().run_until_idle();
    }
    // Draws twice with the entry animation's time between, so the body is fully shown.
    void frame() {
        app.foreground().run_until_idle();
        with([](FileReader&, auto& cx) { cx.notify(); });
        window->draw();
        clock.advance_ms(200);
        with([](FileReader&, auto& cx) { cx.notify(); });
        window->draw();
    }
    void select(selection::SelectionPoint a, selection::SelectionPoint b) {
        with([&](FileReader& fr, auto&) {
            fr.selection.start = a;
            fr.selection.end = b;
        });
    }
    std::optional<std::string> copied() {
        ui::clipboard(app).write_text("(unchanged)");
        with([](FileReader& fr, auto& cx) { copy_reader_selection(fr, cx); });
        auto t = ui::clipboard(app).read_text();
        if (t == "(unchanged)") return std::nullopt;
        return t;
    }
    // The texts placed in the last frame by index (the list also lays out its widest row alone).
    std::map<std::size_t, ui::TextLayout> placed() {
        std::map<std::size_t, ui::TextLayout> out;
        for (const auto& [i, l] : r().selection.group->parts)
            if (!l.empty() && l.bounds().size.height > 0) out.insert_or_assign(i, l);
        return out;
    }
    float char_width() {
        auto& ts = window->text_system();
        return ts.char_advance(ts.resolve_font(shell::buffer_font()), U'm', 14);
    }
};

TEST_F(ReaderViewTest, HeaderTexts) {
    EXPECT_EQ(reader_count_text(r()), "0 lines");
    open(write("one.txt", "x"));
    EXPECT_EQ(reader_count_text(r()), "1 line");
    open(write("src/main.rs", "fn main() {}\n\nfn b() {}\n"));
    EXPECT_EQ(reader_count_text(r()), "3 lines · Rust");
    EXPECT_EQ(reader_path_text(r()), "src/main.rs");
    EXPECT_FALSE(shows_mode_switch(r()));
    open(write("big.log", std::string(kMaxTextBytes + 10, 'a')));
    EXPECT_EQ(reader_count_text(r()), "1 line · first 4 MB");
    open(write("bin.dat", std::string("a\0b", 3)));
    EXPECT_EQ(reader_count_text(r()), "binary");
    open(dir / "gone.txt");
    EXPECT_EQ(reader_count_text(r()), "0 lines");
    shell::set_language(2);
    open(write("two.txt", "a\nb\n"));
    EXPECT_EQ(reader_count_text(r()), "2行");
    shell::set_language(0);
    // Outside the project: the whole path; a name that is not UTF-8 shows U+FFFD.
    nbtest::TempDir other;
    nbtest::write_text(other / "x.txt", "x");
    open(other / "x.txt");
    EXPECT_EQ(reader_path_text(r()), (other / "x.txt").string());
    const fs::path odd = dir / std::string("caf\xe9.txt");
    nbtest::write_text(odd, "x");
    open(odd);
    EXPECT_EQ(reader_path_text(r()), "caf\xEF\xBF\xBD.txt");
    // A sibling folder whose name starts like the project's is outside it.
    EXPECT_EQ(reader_path_text(FileReader(dir / "sr")), "");
}

TEST_F(ReaderViewTest, ANameWithALineFeedIsOneHeaderLine) {
    open(write("a\nb.txt", "x\n"));
    frame();
    // The header's glyphs (its path and count) on one line: their centres close together.
    float lo = 1e9f, hi = -1e9f;
    int glyphs = 0;
    for (const auto* s : window->scene().all<ui::MonochromeSprite>()) {
        const float y = s->bounds.origin.y + s->bounds.size.height / 2;
        if (s->key.kind != ui::AtlasKey::Kind::Glyph || y >= 40) continue;
        lo = std::min(lo, y), hi = std::max(hi, y), ++glyphs;
    }
    EXPECT_GE(glyphs, 7);
    EXPECT_LT(hi - lo, 7);
    // The body starts below the 40 px header as always.
    ASSERT_TRUE(placed().contains(0));
    EXPECT_GE(placed().at(0).bounds().top(), 40);
}

// A narrow reader (the card open beside it) keeps the button's label out of the name's room: on
// one line inside the button, or the icon alone with the label as its tooltip.
TEST_F(ReaderViewTest, TheMentionButtonsLabelNeverLeavesTheButton) {
    open(write("README.md", "# Notes\n"));
    for (const float width : {900.0f, 380.0f}) {
        window->resize({width, 700});
        frame();
        frame();  // a header found too narrow drops the label on the next turn
        const std::optional<ui::Bounds> button = window->element_bounds(ui::ElementId("mention"));
        ASSERT_TRUE(button) << width;
        EXPECT_LE(button->origin.x + button->size.width, width);
        EXPECT_EQ(r().compact_header, width < 500) << width;
        int inside = 0;
        for (const auto* s : window->scene().all<ui::MonochromeSprite>()) {
            if (s->key.kind != ui::AtlasKey::Kind::Glyph) continue;
            const float x = s->bounds.origin.x + s->bounds.size.width / 2, y = s->bounds.origin.y + s->bounds.size.height / 2;
            if (x < button->origin.x || x > button->origin.x + button->size.width) continue;
            ++inside;
            EXPECT_GE(y, button->origin.y) << width;
            EXPECT_LE(y, button->origin.y + button->size.height) << width;
        }
        if (!r().compact_header) EXPECT_GE(inside, 15) << "the whole label on one line";
    }
}

TEST_F(ReaderViewTest, ModeSwitchAndBodyChoice) {
    open(write("README.md", "# Title\n\nSome text.\n"));
    EXPECT_TRUE(r().markdown_job);
    EXPECT_TRUE(shows_mode_switch(r()));  // parsing counts
    EXPECT_TRUE(in_preview(r()));
    window->draw();  // the parse's result is applied only by the foreground executor
    EXPECT_TRUE(r().markdown_job);
    EXPECT_TRUE(placed().empty());  // an empty box while it parses
    settle();
    frame();
    EXPECT_EQ(placed().size(), 2u);  // the heading and the paragraph
    with([](FileReader& fr, auto& cx) { set_source_mode(fr, true, cx); });
    frame();
    EXPECT_EQ(placed().size(), 3u);  // three source lines
    EXPECT_FALSE(in_preview(r()));
    // Other files open in Preview again; the same one keeps its mode.
    open(dir / "README.md");
    EXPECT_TRUE(r().source_mode);
    open(write("b.md", "x\n"));
    EXPECT_FALSE(r().source_mode);
    for (const char* name : {"bin", "gone", "none"}) {
        SCOPED_TRACE(name);
        if (std::string(name) == "bin") open(write("b.bin", std::string(4, '\0')));
        if (std::string(name) == "gone") open(dir / "missing");
        if (std::string(name) == "none") with([](FileReader& fr, auto&) { fr.path.reset(); fr.document = EmptyDoc{}; });
        frame();
        EXPECT_TRUE(placed().empty());
    }
}

// "Maple Mono CN", the default family, is not installed here: plain source and a markdown file's
// source still come in a monospaced face, every glyph of an ASCII line one advance apart.
TEST_F(ReaderViewTest, CodeIsMonospacedWhenItsFamilyIsMissing) {
    const std::string table = "| iiii | MMMM |\n|------|------|\n| 0000 | .,;: |\n";
    for (const char* name : {"table.txt", "table.md"}) {
        SCOPED_TRACE(name);
        open(write(name, table));
        settle();
        with([](FileReader& fr, auto& cx) { set_source_mode(fr, true, cx); });
        frame();
        const auto laid = placed();
        ASSERT_EQ(laid.size(), 3u);
        for (const auto& [i, layout] : laid) {
            std::vector<float> xs;
            for (const ui::ShapedRun& run : layout.paragraphs()[0].line->runs)
                for (const ui::ShapedGlyph& g : run.glyphs) xs.push_back(g.position.x);
            ASSERT_EQ(xs.size(), 15u) << i;
            const float advance = xs[1] - xs[0];
            EXPECT_GT(advance, 0) << i;
            for (std::size_t k = 1; k < xs.size(); ++k) EXPECT_FLOAT_EQ(xs[k] - xs[k - 1], advance) << i << " glyph " << k;
        }
    }
}

TEST_F(ReaderViewTest, SourceRowsGutterGuidesAndCurrentLine) {
    const float w = char_width();
    EXPECT_FLOAT_EQ(gutter_width(7, w), 3 * w + 32);
    EXPECT_FLOAT_EQ(gutter_width(0, w), 3 * w + 32);
    EXPECT_FLOAT_EQ(gutter_width(12345, w), 5 * w + 32);
    EXPECT_FLOAT_EQ(source_row_height(), 22.5f);
    open(write("a.py", "def f():\n    if x:\n        y = 1\n    return 2\nz\nq\nr\n"));
    with([](FileReader& fr, auto& cx) { set_current_line(fr, 2, cx); });
    frame();
    auto layouts = placed();
    ASSERT_EQ(layouts.size(), 7u);
    const float g = gutter_width(7, w);
    const ui::Bounds line0 = layouts[0].bounds();
    const float list_left = line0.left() - g;
    // Guides: one on line 1, two on line 2, at g + w * k * 4.
    std::vector<float> guide_x;
    for (const ui::Quad* q : window->scene().all<ui::Quad>())
        if (q->bounds.size.width == 1 && q->fill.color == shell::theme_color(18)) guide_x.push_back(q->bounds.left() - list_left);
    ASSERT_EQ(guide_x.size(), 4u);
    EXPECT_NEAR(guide_x[0], g, 0.01f);
    EXPECT_NEAR(guide_x[2], g + w * 4, 0.01f);
    // The current row and its gutter in token 12.
    int current = 0;
    for (const ui::Quad* q : window->scene().all<ui::Quad>())
        current += q->fill.color == shell::theme_color(12) && std::abs(q->bounds.top() - layouts[2].bounds().top()) < 1 ? 1 : 0;
    EXPECT_EQ(current, 2);
    EXPECT_NEAR(layouts[1].bounds().top() - layouts[0].bounds().top(), 22.5f, 0.01f);
}

TEST_F(ReaderViewTest, SelectionDrawsBreakMarksAndDropsBadSpans) {
    open(write("t.txt", "a\nabcdefgh\nxyz\n12\n\xE2\x82\xAC\n"));
    // A span off a character boundary is dropped, one inside the line kept.
    with([](FileReader& fr, auto&) {
        fr.text()->line_spans = std::make_shared<const LineSpans>(LineSpans{{}, {{0, 3, 1}}, {}, {}, {{0, 1, 2}, {0, 9, 2}}});
    });
    select({3, 0}, {1, 5});  // backward, from abcdefgh's "f" to the start of "12"
    frame();
    const float w = char_width();
    std::vector<float> marks;
    for (const ui::Quad* q : window->scene().all<ui::Quad>())
        if (std::abs(q->bounds.size.width - w) < 0.01f && q->fill.color == selection_color()) marks.push_back(q->bounds.top());
    EXPECT_EQ(marks.size(), 2u);  // rows 1 and 2, not 3
    auto layouts = placed();
    const ui::ShapedLine& euro = *layouts[4].paragraphs()[0].line;
    EXPECT_EQ(euro.colors.size(), 1u);  // both spans on line 4 dropped: drawn in the base colour
    const ui::ShapedLine& two = *layouts[1].paragraphs()[0].line;
    ASSERT_FALSE(two.backgrounds.empty());
    EXPECT_EQ(two.backgrounds[0].start, 5u);
}

TEST_F(ReaderViewTest, CopyTable) {
    open(write("t.txt", "a\nabcdefgh\nxyz\n12\n\tx\n"));
    // Lines 1 to 3 hold abcdefgh, xyz and 12: (1, 5) to (3, 0) gives the end of the first, the
    // second whole, and the empty start of the third after its newline.
    select({1, 5}, {3, 0});
    EXPECT_EQ(copied(), "fgh\nxyz\n");
    select({3, 0}, {1, 5});
    EXPECT_EQ(copied(), "fgh\nxyz\n");
    select({4, 0}, {4, 5});
    EXPECT_EQ(copied(), "\tx");
    select({4, 2}, {4, 5});  // inside the expanded tab: the tab's one map entry lies below, so from the x
    EXPECT_EQ(copied(), "x");
    select({3, 1}, {99, 3});  // past the end: skipped
    EXPECT_EQ(copied(), "2\n\tx");
    select({2, 1}, {2, 1});
    EXPECT_EQ(copied(), std::nullopt);
    // The text reloaded shorter: positions past it are clipped.
    write("t.txt", "ab\n");
    with([](FileReader& fr, auto& cx) { reload_reader(fr, cx); });
    select({0, 1}, {3, 2});
    EXPECT_EQ(copied(), "b");
}

TEST_F(ReaderViewTest, PreviewCopyAndSelectAll) {
    open(write("d.md", "# Head\n\nPara *one*.\n"));
    select({0, 1}, {1, 4});
    EXPECT_EQ(copied(), std::nullopt);  // not parsed yet
    settle();
    EXPECT_EQ(copied(), "ead\nPara");
    with([](FileReader& fr, auto& cx) { select_all_in_file(fr, cx); });
    EXPECT_EQ(r().selection.start, (selection::SelectionPoint{0, 0}));
    EXPECT_EQ(r().selection.end, (selection::SelectionPoint{1, std::string("Para one.").size()}));
    with([](FileReader& fr, auto& cx) { set_source_mode(fr, true, cx); });
    EXPECT_EQ(r().selection.end, (selection::SelectionPoint{0, 0}));
    with([](FileReader& fr, auto& cx) { select_all_in_file(fr, cx); });
    EXPECT_EQ(r().selection.end, (selection::SelectionPoint{2, std::string("Para *one*.").size()}));
    // The same mode again changes nothing.
    with([](FileReader& fr, auto& cx) { set_source_mode(fr, true, cx); });
    EXPECT_EQ(r().selection.end, (selection::SelectionPoint{2, std::string("Para *one*.").size()}));
    open(write("one.txt", "abc"));
    with([](FileReader& fr, auto& cx) { select_all_in_file(fr, cx); });
    EXPECT_EQ(r().selection.end, (selection::SelectionPoint{0, 3}));
}

TEST_F(ReaderViewTest, FollowLinkTable) {
    write("docs/a.md", "# A\n");
    open(write("README.md",
               "[s](docs/a.md) [m](nope.md) [h](#anchor) [w](https://x.org/) [mail](mailto:a@b.c) [f](file:///etc/x.desktop) "
               "[j](javascript:alert(1)) [c](CUSTOM://x)\n"));
    settle();
    const MdText& t = r().markdown_doc->texts.at(0);
    ASSERT_EQ(t.links.size(), 8u);
    const auto click = [&](std::size_t k) {
        with([&](FileReader& fr, auto& cx) { follow_link(fr, 0, t.links[k].start, cx); });
    };
    for (std::size_t k = 0; k < 8; ++k) click(k);
    EXPECT_EQ(opened_urls, (std::vector<std::string>{"https://x.org/", "mailto:a@b.c"}));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<ReaderEvent::Open>(events[0].kind).path, dir / "docs/a.md");
    // Source mode and other files ignore links.
    with([](FileReader& fr, auto& cx) { set_source_mode(fr, true, cx); });
    click(0);
    click(3);
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(opened_urls.size(), 2u);
    EXPECT_TRUE(may_open_externally("HTTPS://x"));
    EXPECT_FALSE(may_open_externally("MAILTO:x"));
    EXPECT_FALSE(may_open_externally("ftp://x"));
}

// The mouse on the real page: a triple click and Ctrl+Shift+C copy the line with its tab, a
// backward drag across rows, Ctrl+Shift+A; in the preview a plain click on a link follows it and
// a drag over it does not.
TEST_F(ReaderViewTest, MouseSelectionCopyAndLinkClicks) {
    ui::keymap(app).add(shell::default_bindings());
    open(write("src/a.rs", "fn one() {}\n\tlet two = 2;\nfn three() {}\n"));
    settle();
    frame();
    const auto at = [&](std::size_t line, std::size_t index) {
        const ui::TextLayout l = placed().at(line);
        const ui::Point p = l.position_for_index(index);
        return ui::Point{p.x + 2, p.y + l.bounds().size.height / 2};
    };
    const auto key = [&](const char* k) { window->key_down(*ui::Keystroke::parse(k)); };
    for (int i = 0; i < 3; ++i) {
        window->mouse_down(at(1, 6));
        window->mouse_up(at(1, 6));
    }
    window->draw();
    EXPECT_EQ(r().selection.ordered(), (std::pair{selection::SelectionPoint{1, 0}, selection::SelectionPoint{1, 16}}));
    EXPECT_EQ(r().current_line, 1u);
    ui::clipboard(app).write_text("(before)");
    key("ctrl-shift-c");
    EXPECT_EQ(ui::clipboard(app).read_text(), "\tlet two = 2;");
    // Backward from line 2 into line 0.
    clock.advance_ms(1000);
    frame();
    window->mouse_down(at(2, 5));
    window->mouse_move(at(0, 3), ui::MouseButton::Left, {});
    window->draw();
    window->mouse_up(at(0, 3));
    window->draw();
    EXPECT_EQ(r().selection.start, (selection::SelectionPoint{2, 5}));
    EXPECT_EQ(r().selection.end, (selection::SelectionPoint{0, 3}));
    key("ctrl-shift-c");
    EXPECT_EQ(ui::clipboard(app).read_text(), "one() {}\n\tlet two = 2;\nfn th");
    key("ctrl-shift-a");
    EXPECT_EQ(r().selection.ordered(), (std::pair{selection::SelectionPoint{0, 0}, selection::SelectionPoint{2, 13}}));

    write("docs/a.md", "# A\n");
    open(write("README.md", "See [the site](https://x.org/) and [docs](docs/a.md) here.\n"));
    settle();
    frame();
    const MdText& t = r().markdown_doc->texts.at(0);
    ASSERT_EQ(t.links.size(), 2u);
    clock.advance_ms(1000);
    window->mouse_down(at(0, t.links[0].start + 2));
    window->mouse_up(at(0, t.links[0].start + 2));
    window->draw();
    EXPECT_EQ(opened_urls, (std::vector<std::string>{"https://x.org/"}));
    // Over a link the pointer is a hand; over plain text of the same piece it is not.
    window->mouse_move(at(0, t.links[1].start + 1));
    window->draw();
    EXPECT_EQ(window->cursor(), ui::Cursor::PointingHand);
    window->mouse_move(at(0, 1));
    window->draw();
    EXPECT_EQ(window->cursor(), ui::Cursor::IBeam);
    // A drag over a link selects and follows nothing.
    clock.advance_ms(1000);
    window->mouse_down(at(0, t.links[1].start));
    window->mouse_move(at(0, t.links[1].end), ui::MouseButton::Left, {});
    window->mouse_up(at(0, t.links[1].end));
    window->draw();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(opened_urls.size(), 1u);
    clock.advance_ms(1000);
    window->mouse_down(at(0, t.links[1].start + 1));
    window->mouse_up(at(0, t.links[1].start + 1));
    window->draw();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<ReaderEvent::Open>(events[0].kind).path, dir / "docs/a.md");
}

TEST_F(ReaderViewTest, MentionCarriesThePathText) {
    open(write("my notes/a b.txt", "x"));
    with([](FileReader& fr, auto& cx) { emit_mention(fr, reader_path_text(fr), cx); });
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<ReaderEvent::Mention>(events[0].kind).text, "my notes/a b.txt");
}

}  // namespace
}  // namespace reader

namespace reader {
namespace {

// The entry animation is keyed by open_count: another file bumps it, a reload or reopening the
// same file does not; notices keep right_inset free on the right.
TEST_F(ReaderViewTest, OpenCountAndRightInset) {
    const fs::path a = write("a.txt", "a\n"), b = write("b.txt", "b\n");
    open(a);
    const std::uint64_t first = r().open_count;
    open(a);
    with([](FileReader& fr, auto& cx) { reload_reader(fr, cx); });
    EXPECT_EQ(r().open_count, first);
    open(b);
    EXPECT_EQ(r().open_count, first + 1);
    open(dir / "missing.txt");
    const auto icon_centre = [&] {
        frame();
        // The notice's glyphs, below the header.
        float lo = 1e9f, hi = -1e9f;
        for (const auto* s : window->scene().all<ui::MonochromeSprite>())
            if (s->bounds.top() > 60) lo = std::min(lo, s->bounds.left()), hi = std::max(hi, s->bounds.right());
        return (lo + hi) / 2;
    };
    const float plain = icon_centre();
    with([](FileReader& fr, auto&) { fr.right_inset = 100; });
    EXPECT_NEAR(plain - icon_centre(), 50, 0.5f);
}

}  // namespace
}  // namespace reader
