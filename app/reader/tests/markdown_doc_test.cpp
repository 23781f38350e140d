/*
 * Checks parse_markdown by its results: a recursive describe() turns the block tree into a compact
 * string, one entry per block, which the table tests compare whole. Blocks don't hold their text
 * but an index into MarkdownDoc::texts, so the span and link tests read that array directly, with
 * byte offsets into the text left once the markup is gone. The later tests feed oversized tables,
 * hard code fences and very deep quotes, and check that the parser falls back to plain output
 * without losing content.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/reader/markdown_doc.hpp"

namespace reader {
namespace {

// Returns a pointer into the block, or null when it holds another kind. The pointer is good only
// as long as the block, so a temporary document may be used within a single expression but not
// kept.
template <class T>
const T* as(const Block& b) {
    return std::get_if<T>(&b.kind);
}

std::string text_of(const MarkdownDoc& d, std::size_t i) { return i < d.texts.size() ? d.texts[i].text : "<none>"; }

// One line per block: kind and text, nested blocks indented.
void describe(const MarkdownDoc& d, const std::vector<Block>& blocks, std::string& out, int depth) {
    const std::string pad(static_cast<std::size_t>(depth) * 2, ' ');
    for (const Block& b : blocks) {
        // A block holds exactly one kind, so at most one of these tests succeeds. A new kind
        // without a line here would print nothing, and tests could miss it.
        if (auto* h = as<Heading>(b)) out += pad + "H" + std::to_string(h->level) + " " + text_of(d, h->text) + "\n";
        if (auto* p = as<Paragraph>(b)) out += pad + "P " + text_of(d, p->text) + "\n";
        if (auto* c = as<CodeBlock>(b)) out += pad + "C " + text_of(d, c->text) + "\n";
        if (auto* i = as<Image>(b)) out += pad + "I " + i->target + " " + text_of(d, i->alt) + "\n";
        if (as<Rule>(b)) out += pad + "R\n";
        if (auto* q = as<Quote>(b)) {
            out += pad + "Q\n";
            describe(d, q->blocks, out, depth + 1);
        }
        if (auto* l = as<MdList>(b)) {
            // Only a list with a start number prints it: "3. a" gives "L3", while a bullet list
            // gives a bare "L".
            out += pad + "L" + (l->start ? std::to_string(*l->start) : "") + "\n";
            for (const auto& it : l->items) {
                // The dash is a marker, not a minus sign: " -2" means checkbox 2, an item without
                // a task box. 0 is an open task and 1 a done one.
                out += pad + " -" + std::to_string(it.checkbox) + "\n";
                describe(d, it.blocks, out, depth + 1);
            }
        }
        if (auto* t = as<Table>(b)) {
            out += pad + "T";
            // One digit per column: the delimiters ":--", "--:" and "---" give "T020", so explicit
            // left and no alignment print alike.
            for (auto a : t->alignments) out += std::to_string(a);
            out += " |";
            // Each cell closes with "|" and each row opens with " |", so empty cells stay visible:
            // "| 1 | 2 |" under three columns is padded and prints as " |1|2||".
            for (auto c : t->header) out += text_of(d, c) + "|";
            for (const auto& r : t->rows) {
                out += " |";
                for (auto c : r) out += text_of(d, c) + "|";
            }
            out += "\n";
        }
    }
}
// Starts at depth 0. A document without blocks gives an empty string, which is what the "empty"
// and "blank paragraph" cases expect.
std::string describe(const MarkdownDoc& d) {
    std::string out;
    describe(d, d.blocks, out, 0);
    return out;
}

TEST(Markdown, BlocksTable) {
    struct Case {
        const char* name;
        std::string md;
        std::string blocks;
    };
    // Neighbouring cases mark boundaries. An image alone in its paragraph becomes an Image block,
    // but beside other text only its alt text remains. A leading "---" opens metadata only if the
    // next line isn't blank; otherwise it is a rule, and the later "---" turns "body" into a level
    // 2 heading.
    const Case cases[] = {
        {"heading", "# Title\n", "H1 Title\n"},
        {"empty heading", "#\n", "H1 \n"},
        {"setext", "Sub\n---\n", "H2 Sub\n"},
        {"two paragraphs", "one\n\ntwo\n", "P one\nP two\n"},
        {"soft break", "a\nb\n", "P a b\n"},
        {"hard breaks", "a  \nb\\\nc\n", "P a\nb\nc\n"},
        {"br", "a<br>b<BR/>c<br />d<Br >e<span>f</span>\n", "P a\nb\nc\nd\nef\n"},
        {"html block", "<div>\nhi\n</div>\n\nafter\n", "P after\n"},
        {"image only", "![alt](pic.png)\n", "I pic.png alt\n"},
        {"image mixed", "see ![alt](pic.png) here\n", "P see alt here\n"},
        {"two images", "![a](x) ![b](y)\n", "P a b\n"},
        {"fence", "```c\nint x;\n```\n", "C int x;\n"},
        {"indented code", "    code\n", "C code\n"},
        {"tasks", "- [ ] open\n- [x] done\n", "L\n -0\n  P open\n -1\n  P done\n"},
        {"ordered", "3. a\n4. b\n", "L3\n -2\n  P a\n -2\n  P b\n"},
        {"bullets", "- a\n", "L\n -2\n  P a\n"},
        {"quote", "> q\n", "Q\n  P q\n"},
        {"rule", "a\n\n***\n", "P a\nR\n"},
        {"table", "| a | b | c |\n|:--|--:|---|\n| 1 | 2 |\n", "T020 |a|b|c| |1|2||\n"},
        {"metadata", "---\ntitle: x\n---\n# Real\n", "H1 Real\n"},
        {"late rule", "text\n\n---\n\nmore\n", "P text\nR\nP more\n"},
        {"metadata needs a second line", "---\n\nbody\n---\n", "R\nH2 body\n"},
        {"strike", "~~gone~~\n", "P gone\n"},
        {"empty", "", ""},
        {"blank paragraph", "&#32;&#32;\n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(parse_markdown(c.md)), c.blocks) << c.name;
}

TEST(Markdown, SpansAndLinks) {
    MarkdownDoc d = parse_markdown("**bold** and *it*\n");
    ASSERT_EQ(d.texts.size(), 1u);
    const auto& s = d.texts[0].spans;
    ASSERT_EQ(s.size(), 3u);
    // The fields are start, end, five flags beginning with bold and italic, then the highlight
    // slot, where 255 means none. The text is "bold and it", so the plain " and " gets its own
    // span from 4 to 9.
    EXPECT_EQ(s[0], (MdSpan{0, 4, 1, 0, 0, 0, 0, 255}));
    EXPECT_EQ(s[1], (MdSpan{4, 9, 0, 0, 0, 0, 0, 255}));
    EXPECT_EQ(s[2], (MdSpan{9, 11, 0, 1, 0, 0, 0, 255}));

    d = parse_markdown("go [there](#frag) and [](#empty) `code` ~~x~~\n");
    ASSERT_EQ(d.texts.size(), 1u);
    // Two links are written but one is expected: a link with no text covers no bytes and is left
    // out.
    ASSERT_EQ(d.texts[0].links.size(), 1u);
    EXPECT_EQ(d.texts[0].links[0], (MdLink{3, 8, "#frag"}));
    bool code = false, strike = false;
    for (const auto& sp : d.texts[0].spans) {
        code |= sp.code && d.texts[0].text.substr(sp.start, sp.end - sp.start) == "code";
        strike |= sp.strikethrough && d.texts[0].text.substr(sp.start, sp.end - sp.start) == "x";
    }
    EXPECT_TRUE(code);
    EXPECT_TRUE(strike);

    d = parse_markdown("![alt](p.png)\n");
    EXPECT_EQ(d.texts[0].spans[0].italic, 1);

    // Highlighting depends on the fence's language: known ones give spans that all carry a slot,
    // unknown ones give no spans.
    d = parse_markdown("```rust\nfn main() {}\n```\n\n```nosuchlang\nx\n```\n");
    ASSERT_EQ(d.texts.size(), 2u);
    EXPECT_FALSE(d.texts[0].spans.empty());
    for (const auto& sp : d.texts[0].spans) {
        EXPECT_NE(sp.slot, 255);
        EXPECT_LE(sp.end, d.texts[0].text.size());
    }
    EXPECT_TRUE(d.texts[1].spans.empty());
}

TEST(Markdown, FootnoteReferenceReadsAsItsLabel) {
    MarkdownDoc d = parse_markdown("Note[^1]\n\n[^1]: The note.\n");
    ASSERT_FALSE(d.texts.empty());
    EXPECT_EQ(d.texts[0].text, "Note[1]");
    EXPECT_NE(describe(d).find("P The note."), std::string::npos);
    struct Case {
        const char* name;
        std::string md, blocks;
    };
    // A definition's text appears where it was written, referenced or not. One written inside a
    // quote comes out after it at the outer level, leaving the quote empty.
    const Case cases[] = {
        {"referenced", "Note[^1]\n\n[^1]: The note.\n\nAfter\n", "P Note[1]\nP The note.\nP After\n"},
        {"unreferenced", "[^a]: Kept.\n\nBody\n", "P Kept.\nP Body\n"},
        {"in a quote", "Body[^q]\n\n> [^q]: Quoted.\n\nEnd\n", "P Body[q]\nQ\nP Quoted.\nP End\n"},
        {"second line", "one\ntwo[^lbl] three\n\n[^lbl]: x\n", "P one two[lbl] three\nP x\n"},
        {"unclosed fence", "[^a]: Note.\n\n```\ncode\n", "C code\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(parse_markdown(c.md)), c.blocks) << c.name;
    // An undefined reference stays text.
    EXPECT_EQ(parse_markdown("a[^x]\n").texts[0].text, "a[^x]");
}

TEST(Markdown, LargeTablesShowTheirSource) {
    // Rows hold one cell by default, whatever the column count, so a large cell total comes from
    // padding and not from long input.
    auto table = [](std::size_t columns, std::size_t rows, std::string_view row = "|x|") {
        std::string head = "|", delim = "|";
        for (std::size_t i = 0; i < columns; ++i) head += "h|", delim += "-|";
        std::string md = head + "\n" + delim + "\n";
        for (std::size_t r = 0; r < rows; ++r) md.append(row).append("\n");
        return md;
    };
    const std::string note = "P This table is too large to show as a table; its source text follows.\n";
    // Code block text has no final newline, so the source's last one is dropped before
    // describe()'s own is added.
    auto source = [](std::string md) {
        md.pop_back();
        return "C " + md + "\n";
    };
    EXPECT_TRUE(as<Table>(parse_markdown(table(10, 3)).blocks.at(0)));
    EXPECT_TRUE(as<Table>(parse_markdown(table(600, 10)).blocks.at(0)));
    // Width alone is enough to refuse a table: with its header this one has 2,002 cells, while the
    // 600 by 10 table above has 6,600 and stays.
    EXPECT_EQ(describe(parse_markdown(table(1001, 1))), note + source(table(1001, 1)));
    // 600 columns over 500 one-cell rows: 300,600 cells once padded.
    EXPECT_EQ(describe(parse_markdown(table(600, 500))), note + source(table(600, 500)));
    // A narrow header over 100 rows of 10,000 cells (2 MB): cmark-gfm would read every cell.
    std::string wide = "|";
    for (int i = 0; i < 10'000; ++i) wide += "ccccccccc|";
    const std::string rows = table(2, 100, wide);
    // Cut to the two header columns this would be just 202 cells, so the cells written in the rows
    // must count too.
    EXPECT_EQ(describe(parse_markdown(rows)), note + source(rows));

    // Each table on its own: the small ones around a large one stay tables, in a quote too; the
    // document's tables together stay under the cells.
    const std::string mixed = "intro\n" + table(2, 1) + "\nmid\n\n" + table(1001, 1) + "\nend\n";
    // The first table follows "intro" without a blank line, so its header has to be split from an
    // open paragraph.
    const std::string d = describe(parse_markdown(mixed));
    EXPECT_EQ(d, "P intro\nT00 |h|h| |x||\nP mid\n" + note + source(table(1001, 1)) + "P end\n") << d;
    std::string quoted;
    for (std::string_view line : {std::string_view("| a |"), std::string_view("|---|")}) quoted.append("> ").append(line).append("\n");
    std::string long_row = "> |";
    for (int i = 0; i < 1001; ++i) long_row += "x|";
    quoted += long_row + "\n";
    // The shown source has lost its "> " prefixes. Only its first line is indented, because
    // describe() pads once per block.
    EXPECT_EQ(describe(parse_markdown(quoted)), "Q\n  " + note + "  C | a |\n|---|\n" + long_row.substr(2) + "\n");
    // Two tables of 120,300 cells: the second would bring the document past 200,000.
    const std::string two = describe(parse_markdown(table(300, 400) + "\n" + table(300, 400)));
    EXPECT_TRUE(two.starts_with("T"));
    // A table prints on one line, so everything after the first newline belongs to the second one.
    EXPECT_EQ(two.substr(two.find('\n') + 1), note + source(table(300, 400)));
    // A large table in fenced code is that code, as it stands.
    const std::string fenced = "~~~\n" + table(1001, 1) + "~~~\n";
    EXPECT_EQ(describe(parse_markdown(fenced)), source(table(1001, 1)));
}

TEST(Markdown, HardFencesStayPlainWithinTheBudget) {
    const std::string hard = "x = " + std::string(100'000, '(') + "1" + std::string(100'000, ')') + ";";
    // The hard fence comes first, so that it uses up the budget before the easy one is reached.
    const MarkdownDoc d = parse_markdown("# t\n\n```js\n" + hard + "\n```\n\n```js\nlet y = 1;\n```\n");
    ASSERT_EQ(d.blocks.size(), 3u);
    const MdText& code = d.texts.at(std::get<CodeBlock>(d.blocks[1].kind).text);
    EXPECT_EQ(code.text, hard);
    EXPECT_TRUE(code.spans.empty());
    // The budget is the document's: once spent, later fences stay plain too.
    EXPECT_TRUE(d.texts.at(std::get<CodeBlock>(d.blocks[2].kind).text).spans.empty());
    // Alone, that fence is highlighted.
    EXPECT_FALSE(parse_markdown("```js\nlet y = 1;\n```\n").texts.at(0).spans.empty());
    // Cancelled: nothing is highlighted, the document is still whole.
    syntax::CancelFlag cancel{1};
    // The same fence got spans above, so their absence here is due to the flag, already set before
    // the call.
    const MarkdownDoc c = parse_markdown("```js\nlet y = 1;\n```\n", &cancel);
    ASSERT_EQ(c.blocks.size(), 1u);
    EXPECT_TRUE(c.texts.at(0).spans.empty());
}

TEST(Markdown, DeepNestingStopsAtALimit) {
    MarkdownDoc d = parse_markdown(std::string(100000, '>') + " deep\n\n" + std::string(50000, '-') + " x\n");
    std::size_t depth = 0;
    // Follows the first block down through the quotes and stops at the first block of another
    // kind. The pointer reads into d, which must not be reassigned meanwhile.
    const std::vector<Block>* blocks = &d.blocks;
    while (!blocks->empty()) {
        const Block& b = blocks->front();
        if (auto* q = as<Quote>(b)) {
            blocks = &q->blocks;
        } else {
            break;
        }
        ++depth;
    }
    EXPECT_LE(depth, 33u);
    // Reaching the limit must not drop content: the paragraph still has to sit below the last
    // quote kept.
    ASSERT_FALSE(blocks->empty());
    EXPECT_EQ(text_of(d, std::get<Paragraph>(blocks->front().kind).text), "deep");
}

}  // namespace
}  // namespace reader
