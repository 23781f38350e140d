/*
 * Renders a README through render_markdown_block in a headless window, then checks what was laid
 * out and painted. The fixture writes the files, parses them and draws a first frame; each later
 * frame() rebuilds the column and refills sel.group, where the tests find each text's layout by
 * its index in doc.texts. Boxes, rules and backgrounds have no such index, so they are picked from
 * the scene's quads by size, colour and position. Layout pointers belong to the frame that made
 * them and must be fetched again after another. Some tests skip the drawing and call the helpers
 * for list markers, inline runs, selected ranges and link targets directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/reader/highlight_style.hpp"
#include "app/reader/markdown_view.hpp"
#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/overlay/image.hpp"
#include "ui/window/window.hpp"

namespace reader {
namespace {

namespace fs = std::filesystem;

// A README with every block kind.
constexpr const char* kReadme = R"(# Title

Intro with **bold**, *italic*, ~~gone~~, `code` and [a link](docs/a.md).

Second paragraph.

## Two

### Three

#### Four

##### Five

###### Six

3. three
4. four
   - depth one
     - depth two
       - depth three
         - depth four
5. [ ] open task
6. [x] done task

- item
  > - quoted

```rust
fn main() { let a_line_that_is_much_wider_than_the_column = "it keeps going and going and going past the edge"; }
```

| Left | Centre | Right |
|:-----|:------:|------:|
| a | b | c |
| short | row |

---

![local picture](pic.png)

![missing picture](nope.png)

![remote picture](https://example.invalid/p.png)
)";

// A PNG signature and header with a size; the headless window only needs the size.
std::string png_header(std::uint32_t w, std::uint32_t h) {
    std::string b = "\x89PNG\r\n\x1a\n";
    // The length is given because the literal begins with NUL bytes, which would otherwise end the
    // string at once. Those four bytes are the chunk's length, 13.
    b += std::string("\0\0\0\x0dIHDR", 8);
    // Width and height go out as four bytes each, highest first: 60 becomes 00 00 00 3C.
    for (std::uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) b += static_cast<char>((v >> s) & 0xFF);
    // The chunk's 13 bytes are two sizes of 4 and these 5, left at zero. No checksum or pixel data
    // follows, so this serves only readers that stop at the size.
    b += std::string(5, '\0');
    return b;
}

// Leaves its content to a function, so the fixture can build elements from its own members. The
// function must be set before the first draw, because calling an empty std::function throws.
struct Host : ui::View<Host> {
    std::function<ui::AnyElement()> build;
    ui::AnyElement render(ui::Window&, ui::Context<Host>&) { return build(); }
};

// Member order matters: destruction runs backwards, so the window and host go before the app, and
// the app before the clock it was built on. The build and HTTP callbacks capture this and use doc,
// sel and fetched.
struct MarkdownViewTest : ::testing::Test {
    nbtest::TempDir dir;
    nbtest::ScopedEnv light{"BEES_APPEARANCE", "light"};
    base::FakeClock clock;
    ui::App app{clock, 1};
    MarkdownDoc doc;
    selection::Selection sel;
    std::vector<std::string> fetched;
    ui::Entity<Host> host = app.insert_entity(Host{});
    std::unique_ptr<ui::Window> window;

    void SetUp() override {
        // Pins the light theme, so the colours painted and those the tests look up come from the
        // same palette.
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
        nbtest::write_text(dir / "README.md", kReadme);
        // Only this picture is written. The README also names nope.png, which stays missing to
        // show what a failed load leaves.
        nbtest::write_text(dir / "pic.png", png_header(60, 40));
        doc = parse_markdown(nbtest::read_text(dir / "README.md"));
        ui::set_http_client(app, [this](const std::string& url, auto) { fetched.push_back(url); });
        host.update(app, [&](Host& h, ui::Context<Host>&) {
            h.build = [this]() -> ui::AnyElement {
                // Drops the previous frame's layouts before the blocks register theirs; otherwise
                // layout_of could return a stale one.
                sel.group->clear();
                ui::Div col = ui::div().flex_col().w(520).gap(12).p(10);
                col.style().text = shell::ui_text_style();
                col.text_size(17).text_color(shell::theme_color(4));
                for (const Block& b : doc.blocks) col.child(render_markdown_block(doc, b, sel, dir.path(), 0));
                return col;
            };
        });
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{{560, 2400}}, host);
        frame();
    }
    void frame() {
        // Queued work runs first, so results such as loaded pictures are in place for this draw.
        // The notify is needed because tests change sel directly, which the host isn't told about.
        app.foreground().run_until_idle();
        host.update(app, [](Host&, ui::Context<Host>& cx) { cx.notify(); });
        window->draw();
    }
    // The laid-out texts of the last frame whose text starts with `prefix`.
    const ui::TextLayout* layout_of(std::string_view prefix) {
        // The match is case-sensitive and takes the first hit: "Three" finds the heading and
        // "three" the list item. Null means no such text was laid out in the last frame.
        for (const auto& [i, l] : sel.group->parts)
            if (doc.texts[i].text.starts_with(prefix)) return &l;
        return nullptr;
    }
    std::size_t text_index(std::string_view prefix) {
        // Gives the index that selection points and sel.group use as well. SIZE_MAX means no match
        // and must not be used to index doc.texts.
        for (std::size_t i = 0; i < doc.texts.size(); ++i)
            if (doc.texts[i].text.starts_with(prefix)) return i;
        return SIZE_MAX;
    }
    // Quads whose top edge lies within the text's line box.
    std::vector<const ui::Quad*> quads_near(const ui::TextLayout& l, float above, float below) {
        std::vector<const ui::Quad*> out;
        for (const ui::Quad* q : window->scene().all<ui::Quad>())
            if (q->bounds.top() >= l.bounds().top() - above && q->bounds.top() <= l.bounds().bottom() + below) out.push_back(q);
        return out;
    }
};

TEST_F(MarkdownViewTest, HeadingsTable) {
    struct Case {
        const char* text;
        float size, top_padding;
        bool rule;
    };
    // Sizes follow from the column's 17 px: 1.75 x 17 = 29.75, 1.4 x 17 = 23.8 and 1.2 x 17 =
    // 20.4. Levels four to six stay at 17 and differ from body text by weight.
    const Case cases[] = {
        {"Title", 29.75f, 24, true}, {"Two", 23.8f, 24, true},  {"Three", 20.4f, 16, false},
        {"Four", 17, 16, false},     {"Five", 17, 16, false},   {"Six", 17, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ui::TextLayout* l = layout_of(c.text);
        ASSERT_TRUE(l && !l->empty());
        const ui::WrappedText& w = l->paragraphs()[0];
        EXPECT_NEAR(w.line->font_size, c.size, 1e-3);
        EXPECT_NEAR(w.line_height, 1.6f * c.size, 1e-3);
        EXPECT_GE(window->text_system().font_weight(w.line->runs[0].font), 700);
        // The rule: a 1 px bottom border in token 23, 6 px under the text.
        bool rule = false;
        // The border's lower edge lies 7 px under the text, 6 of padding and 1 of border. Matching
        // the position ties the quad to this heading, since another one has the same border.
        for (const ui::Quad* q : window->scene().all<ui::Quad>())
            rule |= q->border_widths.bottom == 1 && q->border_color == shell::theme_color(23) &&
                    std::abs(q->bounds.bottom() - (l->bounds().bottom() + 7)) < 0.5f;
        // Compares both ways, so a rule under levels three to six fails as well.
        EXPECT_EQ(rule, c.rule);
    }
    // Top padding: the text starts that far below the heading's box (the previous gap is 12).
    const ui::TextLayout* four = layout_of("Four");
    // This pair has no rule between its texts. Below "Two", the 7 px of padding and border would
    // add to the distance.
    const ui::TextLayout* three = layout_of("Three");
    EXPECT_NEAR(four->bounds().top() - three->bounds().bottom(), 12 + 16, 0.5f);
}

// Lists every list in reading order, a parent before the ones nested in it, and looks inside
// quotes too. The README gives the ordered list at 0, its four nested levels at 1 to 4, the "item"
// list at 5 and the quoted one at 6. The pointers refer into the given blocks.
std::vector<const MdList*> lists_in(const std::vector<Block>& blocks) {
    std::vector<const MdList*> out;
    for (const Block& b : blocks) {
        if (auto* l = std::get_if<MdList>(&b.kind)) {
            out.push_back(l);
            for (const ListItem& it : l->items) {
                auto inner = lists_in(it.blocks);
                out.insert(out.end(), inner.begin(), inner.end());
            }
        }
        if (auto* q = std::get_if<Quote>(&b.kind)) {
            auto inner = lists_in(q->blocks);
            out.insert(out.end(), inner.begin(), inner.end());
        }
    }
    return out;
}

TEST_F(MarkdownViewTest, ListMarkersByStartAndDepth) {
    const auto lists = lists_in(doc.blocks);
    ASSERT_GE(lists.size(), 7u);
    EXPECT_EQ(list_marker_text(*lists[0], 0, 0), "3.");
    // The number is the list's start plus the item's index: 3 + 1 = 4.
    EXPECT_EQ(list_marker_text(*lists[0], 1, 0), "4.");
    EXPECT_EQ(lists[0]->items[2].checkbox, 0);
    EXPECT_EQ(lists[0]->items[3].checkbox, 1);
    const char* bullets[] = {"\xE2\x80\xA2", "\xE2\x97\xA6", "\xE2\x96\xAA", "\xE2\x80\xA2"};
    // Three bullets repeat with depth: lists 1 to 4, asked at depths 1 to 4, give bullets 1, 2, 0
    // and 1.
    for (std::size_t d = 0; d < 4; ++d) EXPECT_EQ(list_marker_text(*lists[1 + d], 0, d + 1), bullets[(d + 1) % 3 == 0 ? 0 : (d + 1) % 3]);
    // The same list asked at depth 0 gives the first bullet, so the depth comes from the caller
    // and not from the list's place in the document.
    EXPECT_EQ(list_marker_text(*lists[1], 0, 0), bullets[0]);
    // The list in the quote in the item of a top-level list is drawn at depth 1: a quote adds none.
    const ui::TextLayout* quoted = layout_of("quoted");
    ASSERT_TRUE(quoted);
    const ui::TextLayout* item = layout_of("item");
    ASSERT_TRUE(item);
    // Marker box 20 + gap 6 per depth, plus the quote's 2 px border and 16 px padding.
    EXPECT_NEAR(quoted->bounds().left() - item->bounds().left(), 2 + 16 + 20 + 6, 0.5f);
    // Depth four items sit four marker widths in.
    EXPECT_NEAR(layout_of("depth four")->bounds().left() - layout_of("three")->bounds().left(), 4 * 26, 0.5f);
}

TEST_F(MarkdownViewTest, TaskBoxesOpenAndDone) {
    const ui::TextLayout* open = layout_of("open task");
    const ui::TextLayout* done = layout_of("done task");
    ASSERT_TRUE(open && done);
    // Finds a task box by its 14 px size and by its top lying 4 px below the text's. Only the
    // height ties it to an item, which is enough as the two tasks sit on separate rows.
    auto box_left_of = [&](const ui::TextLayout& l) -> const ui::Quad* {
        for (const ui::Quad* q : window->scene().all<ui::Quad>())
            if (q->bounds.size.width == 14 && q->bounds.size.height == 14 && std::abs(q->bounds.top() - l.bounds().top() - 4) < 0.5f)
                return q;
        return nullptr;
    };
    const ui::Quad* o = box_left_of(*open);
    const ui::Quad* d = box_left_of(*done);
    ASSERT_TRUE(o && d);
    EXPECT_EQ(o->border_color, shell::theme_color(21));
    EXPECT_EQ(d->border_color, shell::theme_color(5));
    EXPECT_NEAR(o->radii.top_left, 7, 1e-3);  // 8 / 1.13, held to half the box
    EXPECT_NEAR(o->bounds.right(), open->bounds().left() - 6, 0.5f);
}

TEST_F(MarkdownViewTest, CodeBlockScrollsSidewaysAndKeepsItsOffset) {
    const std::size_t code = text_index("fn main");
    const ui::TextLayout* l = layout_of("fn main");
    ASSERT_TRUE(l);
    const ui::WrappedText& w = l->paragraphs()[0];
    EXPECT_NEAR(w.line_height, 22.5f, 1e-3);
    EXPECT_EQ(w.line_count(), 1u);  // never wraps
    EXPECT_NEAR(w.line->font_size, 14, 1e-3);
    // The line has to be wider than the 520 px column, or there would be nothing to scroll.
    EXPECT_GT(w.line->width, 520);
    EXPECT_EQ(w.line->runs[0].font, window->text_system().resolve_font(shell::buffer_font()));
    // Kept as a number, because the layout is replaced when the next frame is drawn.
    const float left = l->bounds().left();
    // The box: token 12, a border in token 22, radius 12 / 1.13.
    bool box = false;
    for (const ui::Quad* q : window->scene().all<ui::Quad>())
        box |= q->border_color == shell::theme_color(22) && std::abs(q->radii.top_left - 12 / 1.13f) < 1e-3 &&
               q->bounds.top() == l->bounds().top() - 11;
    EXPECT_TRUE(box);
    // The pointer is placed over the code, so the wheel event reaches that block. A negative x
    // moves the content to the left.
    window->scroll_wheel({l->bounds().left() + 50, l->bounds().top() + 5}, ui::ScrollDelta::pixels({-120, 0}));
    frame();
    l = layout_of("fn main");
    EXPECT_LT(l->bounds().left(), left - 100);
    const float scrolled = l->bounds().left();
    frame();
    // The elements are built anew each frame, so an unchanged position after a frame without input
    // shows that the offset is kept outside them.
    EXPECT_EQ(layout_of("fn main")->bounds().left(), scrolled);
    EXPECT_NE(code, SIZE_MAX);
}

TEST_F(MarkdownViewTest, TableCellsShareTheRowAndAlign) {
    const ui::TextLayout* left = layout_of("Left");
    const ui::TextLayout* centre = layout_of("Centre");
    const ui::TextLayout* right = layout_of("Right");
    const ui::TextLayout* row = layout_of("row");
    const ui::TextLayout* shortc = layout_of("short");
    ASSERT_TRUE(left && centre && right && row && shortc);
    EXPECT_EQ(doc.texts[text_index("Left")].text, "Left");
    // Equal shares of 520 less the border: the cells start 172.67 px apart.
    EXPECT_NEAR(centre->bounds().left() - left->bounds().left(), right->bounds().left() - centre->bounds().left(), 0.5f);
    // Header cells are strong, centred and right-aligned texts move inside their boxes.
    EXPECT_GE(window->text_system().font_weight(left->paragraphs()[0].line->runs[0].font), 700);
    // Centred and right-aligned texts fill their cells (less the padding) and move inside them.
    const float cell = centre->bounds().size.width;
    EXPECT_NEAR(right->bounds().size.width, cell, 0.5f);
    // The step from one column to the next is the text box, 24 px of padding and a 1 px line.
    EXPECT_NEAR(centre->bounds().left() - left->bounds().left(), cell + 24 + 1, 1.0f);
    // The box fills the cell, so alignment shows only in where the first character falls. In a 140
    // px cell, a 40 px text would start at 50 when centred and at 100 when right-aligned.
    const float centre_x = centre->position_for_index(0).x - centre->bounds().left();
    EXPECT_NEAR(centre_x, (cell - centre->paragraphs()[0].line->width) / 2, 0.5f);
    const float right_x = right->position_for_index(0).x - right->bounds().left();
    EXPECT_NEAR(right_x, cell - right->paragraphs()[0].line->width, 0.5f);
    EXPECT_LT(left->bounds().size.width, cell / 2);  // left: the text's own width
    // The short row is padded by the parser: its two texts take the first two columns.
    EXPECT_NEAR(shortc->bounds().left(), left->bounds().left(), 0.5f);
    EXPECT_NEAR(row->bounds().left(), centre->bounds().left(), 0.5f);
    // The header's background.
    bool header_bg = false;
    // The fill must reach above and below the header text, which rules out smaller fills of the
    // same colour such as inline code.
    for (const ui::Quad* q : window->scene().all<ui::Quad>())
        header_bg |= q->fill.color == shell::theme_color(12) && q->bounds.top() < left->bounds().top() && q->bounds.bottom() > left->bounds().bottom();
    EXPECT_TRUE(header_bg);
}

TEST_F(MarkdownViewTest, ImagesRulesAndCaptions) {
    // Local files load off the UI thread; wait for the pool.
    for (int i = 0; i < 200 && window->scene().all<ui::PolychromeSprite>().empty(); ++i) {
        // A real sleep, because the pool's threads don't follow the fake clock. frame() then takes
        // in what they finished. After 200 rounds, about a second of sleep, the loop gives up and
        // the assertion below reports it.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        frame();
    }
    const auto sprites = window->scene().all<ui::PolychromeSprite>();
    // Exactly one: neither the missing file nor the unanswered remote picture may paint anything.
    ASSERT_EQ(sprites.size(), 1u);
    EXPECT_EQ(sprites[0]->bounds.size.width, 60);
    EXPECT_EQ(sprites[0]->bounds.size.height, 40);
    EXPECT_NEAR(sprites[0]->radii.top_left, 12 / 1.13f, 1e-3);
    const ui::TextLayout* cap = layout_of("local picture");
    ASSERT_TRUE(cap);
    EXPECT_NEAR(cap->bounds().top() - sprites[0]->bounds.bottom(), 6, 0.5f);
    EXPECT_NEAR(cap->paragraphs()[0].line->font_size, 0.75f * 17, 1e-3);
    // A missing file shows the caption alone; the remote one went to the application's client.
    EXPECT_TRUE(layout_of("missing picture"));
    // Comparing the whole list also shows that the URL was asked for once, however many frames
    // were drawn, and that local paths never reach the client.
    EXPECT_EQ(fetched, (std::vector<std::string>{"https://example.invalid/p.png"}));
    bool rule = false;
    for (const ui::Quad* q : window->scene().all<ui::Quad>())
        rule |= std::abs(q->bounds.size.height - 1) < 1e-3 && q->fill.color == shell::theme_color(18);
    EXPECT_TRUE(rule);
}

TEST_F(MarkdownViewTest, InlineRunsFromFlags) {
    const MdText& intro = doc.texts[text_index("Intro")];
    const auto runs = markdown_runs(intro);
    // Gives the style of the run holding the word's first byte. A word that isn't in the text or
    // has no run gives null, so the tests assert on it before reading.
    auto run_over = [&](std::string_view word) -> const ui::HighlightStyle* {
        const std::size_t at = intro.text.find(word);
        for (const auto& r : runs)
            if (r.start <= at && at < r.end) return &r.style;
        return nullptr;
    };
    ASSERT_TRUE(run_over("bold") && run_over("italic") && run_over("gone") && run_over("code") && run_over("a link"));
    EXPECT_EQ(run_over("bold")->weight, 700);
    EXPECT_EQ(run_over("italic")->font_style, ui::FontStyle::Italic);
    EXPECT_TRUE(run_over("gone")->strikethrough);
    EXPECT_EQ(run_over("code")->background, shell::theme_color(12));
    EXPECT_EQ(run_over("a link")->color, shell::theme_color(100));
    EXPECT_EQ(run_over("a link")->underline, (ui::Decoration{1, std::nullopt, false}));
    // Several flags at once, and a slot that wins over its flags.
    MdText t{"xy", {{0, 1, 1, 1, 1, 1, 1, 255}, {1, 2, 1, 0, 0, 0, 0, 7}}, {}};
    // The first letter has all five flags and no slot, so the effects add up. The second is bold
    // with slot 7 and must come out as exactly that slot's style, without the bold.
    const auto both = markdown_runs(t);
    EXPECT_EQ(both[0].style.weight, 700);
    EXPECT_EQ(both[0].style.font_style, ui::FontStyle::Italic);
    EXPECT_TRUE(both[0].style.strikethrough && both[0].style.background && both[0].style.underline);
    EXPECT_EQ(both[1].style, slot_style(7));
    // Inline code is drawn in the buffer font's family, nothing else is.
    const auto fams = markdown_families(intro);
    ASSERT_EQ(fams.size(), 1u);
    EXPECT_EQ(intro.text.substr(fams[0].start, fams[0].end - fams[0].start), "code");
    EXPECT_EQ(fams[0].family, shell::buffer_font().family);
    EXPECT_TRUE(fams[0].monospace);  // a missing family lands on a monospaced face
}

TEST_F(MarkdownViewTest, SelectionAcrossTexts) {
    const std::size_t a = text_index("Intro"), b = text_index("Second paragraph");
    const std::size_t na = doc.texts[a].text.size(), nb = doc.texts[b].text.size();
    // Dragging upwards puts the end before the start. Both directions must select the same bytes.
    for (bool backward : {false, true}) {
        SCOPED_TRACE(backward);
        sel.start = {a, 6};
        sel.end = {b, 3};
        if (backward) std::swap(sel.start, sel.end);
        EXPECT_EQ(selection::selected_range(sel, a, na), (std::pair<std::size_t, std::size_t>{6, na}));
        EXPECT_EQ(selection::selected_range(sel, b, nb), (std::pair<std::size_t, std::size_t>{0, 3}));
        // The texts just outside the selection give no range at all, rather than an empty one.
        // Subtracting 1 is fine because the title comes before "Intro".
        EXPECT_FALSE(selection::selected_range(sel, a - 1, 5));
        EXPECT_FALSE(selection::selected_range(sel, b + 1, 5));
        frame();
        // Painted: the selection colour behind exactly those parts.
        const auto& back_a = layout_of("Intro")->paragraphs()[0].line->backgrounds;
        const auto& back_b = layout_of("Second")->paragraphs()[0].line->backgrounds;
        std::vector<std::pair<std::size_t, std::size_t>> sel_a, sel_b;
        // This paragraph has backgrounds of its own, such as the one behind inline code, so its
        // selection may be painted in several pieces. Only the two outer ends are compared; the
        // plain second paragraph is compared exactly.
        for (const auto& s : back_a)
            if (s.color == selection_color()) sel_a.push_back({s.start, s.end});
        for (const auto& s : back_b)
            if (s.color == selection_color()) sel_b.push_back({s.start, s.end});
        ASSERT_FALSE(sel_a.empty());
        EXPECT_EQ(sel_a.front().first, 6u);
        EXPECT_EQ(sel_a.back().second, na);
        EXPECT_EQ(sel_b, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 3}}));
        for (const auto& s : layout_of("Title")->paragraphs()[0].line->backgrounds) EXPECT_NE(s.color, selection_color());
    }
    // A click without a drag leaves both ends equal, which selects nothing.
    sel.start = sel.end = {a, 4};
    EXPECT_FALSE(selection::selected_range(sel, a, na));
    // Past the end of a text: clipped to it.
    sel.start = {a, 2};
    sel.end = {a, 9999};
    EXPECT_EQ(selection::selected_range(sel, a, na), (std::pair<std::size_t, std::size_t>{2, na}));
    // An index past the last text must still give an element, not read out of bounds.
    EXPECT_TRUE(render_markdown_text(doc.texts, doc.texts.size() + 3, sel));
}

TEST(ResolveLink, Table) {
    const fs::path folder = "/p/docs";
    struct Case {
        const char* target;
        LinkTarget want;
    };
    using K = LinkTarget::Kind;
    // "://" anywhere makes a target external, even inside a query, and so does a lower-case
    // "mailto:" prefix. The rest are local: the query and fragment are cut, leading "./" parts
    // removed and the remainder joined to the folder. "../", "%20" and backslashes stay as
    // written. An absolute path replaces the folder, and a bare "#anchor" leaves an empty path,
    // hence the folder with a trailing slash.
    const Case cases[] = {
        {"https://x.org/a", {K::External, "https://x.org/a", {}}},
        {"file:///etc/passwd", {K::External, "file:///etc/passwd", {}}},
        {"see://", {K::External, "see://", {}}},
        {"a/b?q=x://y", {K::External, "a/b?q=x://y", {}}},
        {"mailto:me@x.org", {K::External, "mailto:me@x.org", {}}},
        {"MAILTO:me@x.org", {K::Local, {}, "/p/docs/MAILTO:me@x.org"}},
        {"mailto", {K::Local, {}, "/p/docs/mailto"}},
        {"docs/a.md#intro", {K::Local, {}, "/p/docs/docs/a.md"}},
        {"./img.png?raw=1", {K::Local, {}, "/p/docs/img.png"}},
        {"././a.png", {K::Local, {}, "/p/docs/a.png"}},
        {"../up.md", {K::Local, {}, "/p/docs/../up.md"}},
        {"#anchor", {K::Local, {}, fs::path("/p/docs") / ""}},
        {"/abs/x.md", {K::Local, {}, "/abs/x.md"}},
        {"a%20b\\c.md", {K::Local, {}, "/p/docs/a%20b\\c.md"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // Compares the whole struct, so the field that the kind doesn't use has to be empty.
        EXPECT_EQ(resolve_link(folder, c.target), c.want);
    }
}

}  // namespace
}  // namespace reader
