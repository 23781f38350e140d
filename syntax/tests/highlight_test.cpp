/*
 * Checks highlighting end to end on small literals, on one sample per grammar and on large or
 * awkward inputs, then checks the registry, cancellation, budgets and concurrent use. Most tests
 * call highlight and look at the result in two ways: slot_of asks which slot a piece of text
 * received, and expect_well_formed checks the shape of every line's spans. Tests that need run
 * statistics or events call driver::run directly with a configuration from language_registry.
 * Expected slots are the plain numbers of the capture table, and 0 stands for text without a span.
 */
#include "syntax/highlight.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "syntax/language.hpp"
#include "syntax/registry.hpp"

namespace syntax {
namespace {

using enum Language;

// Binary mode keeps "\r\n" and the byte offsets as they are on disk. A file that cannot be opened
// gives an empty string, so callers check for content before relying on it.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string sample(std::string_view name) {
    return read_file(std::string(NB_SOURCE_DIR) + "/syntax/tests/samples/" + std::string(name));
}

// The slot of the one span covering the `nth` occurrence of `piece`; 0 when nothing covers any of
// it, -1 when spans cover only part of it or several spans do.
int slot_of(std::string_view text, const HighlightedLines& lines, std::string_view piece, int nth = 0) {
    // nth counts from 0, and the search resumes one byte after each hit. Matches inside longer
    // words count too, so an expected occurrence number depends on the exact text.
    std::size_t at = text.find(piece);
    for (int i = 0; i < nth && at != std::string_view::npos; ++i) at = text.find(piece, at + 1);
    // -2 marks a piece that is not in the text, so a mistyped expectation cannot pass as plain
    // text with slot 0.
    if (at == std::string_view::npos) return -2;
    std::size_t line = 0, line_start = 0;
    for (std::size_t nl; (nl = text.find('\n', line_start)) != std::string_view::npos && nl < at; line_start = nl + 1) ++line;
    const std::uint32_t a = static_cast<std::uint32_t>(at - line_start);
    // Spans hold offsets within one line, so the piece must not contain a newline.
    const std::uint32_t b = static_cast<std::uint32_t>(a + piece.size());
    int found = 0, slot = 0;
    for (const auto& s : lines.at(line)) {
        // Ranges are half-open, so a span that only touches the piece does not count: [0, 4) is
        // skipped for a piece at [4, 6).
        if (s.end <= a || s.start >= b) continue;
        ++found;
        // A span must contain the whole piece for its slot to count. A piece at [2, 6) against a
        // span [0, 4) gives -1.
        slot = s.start <= a && s.end >= b ? s.slot : -1;
    }
    return found == 0 ? 0 : found == 1 ? slot : -1;
}

// Prints one row per line with each span as slot:text, for failure messages. Text without a span
// is left out.
std::string dump(std::string_view text, const HighlightedLines& lines) {
    std::string out;
    std::size_t at = 0;
    for (const auto& spans : lines) {
        std::size_t nl = text.find('\n', at);
        std::string_view line = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        out += "  ";
        for (const auto& s : spans) out += fmt::format("{}:{} ", s.slot, line.substr(s.start, s.end - s.start));
        out += "\n";
        // After a last line without a newline this wraps to 0, which is not used again because the
        // loop has no further line.
        at = nl + 1;
    }
    return out;
}

// The result's promises: sorted, disjoint, inside each line's content, neighbours of one slot merged.
void expect_well_formed(std::string_view text, const HighlightedLines& lines) {
    // Walks the text in step with the lines, working out each line's content end from the text
    // itself, so that the check does not lean on the line index it is testing.
    std::size_t at = 0;
    for (const auto& spans : lines) {
        std::size_t nl = text.find('\n', at);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        // Drops a single "\r" before the newline or at the end of the text. The test end > at
        // keeps an empty line from looking at the byte before its own start.
        if (end > at && text[end - 1] == '\r') --end;
        const std::size_t content = end - at;
        for (std::size_t i = 0; i < spans.size(); ++i) {
            EXPECT_LT(spans[i].start, spans[i].end);
            EXPECT_LE(spans[i].end, content);
            // Slot 0 means plain text and must show up as a gap, so the valid slots of a span are
            // 1 to 20.
            EXPECT_GE(spans[i].slot, 1);
            EXPECT_LE(spans[i].slot, 20);
            if (i > 0) {
                // Neighbours may touch only when their slots differ: [0, 2) and [2, 5) with one
                // slot should have arrived as [0, 5).
                EXPECT_LE(spans[i - 1].end, spans[i].start);
                EXPECT_FALSE(spans[i - 1].end == spans[i].start && spans[i - 1].slot == spans[i].slot);
            }
        }
        // Without a newline, at moves to the end of the text, so a surplus line would be checked
        // against empty content and could hold no span.
        at = nl == std::string_view::npos ? text.size() : nl + 1;
    }
}

// A newline ends a line and does not open another, so "a\nb\n" and "a\nb" both have two lines. A
// lone "\r" does not split a line.
TEST(Highlight, LinesOfTheText) {
    struct Case {
        std::string_view text;
        std::size_t lines;
    };
    const Case cases[] = {
        {"", 0}, {"\n", 1}, {"int x;", 1}, {"int x;\n", 1}, {"a\nb\n", 2}, {"a\nb", 2}, {"a\r\nb", 2},
        {"\n\n\n", 3}, {"x\r", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        auto lines = highlight(c.text, id_of(C));
        // Even the empty text must give a value: a result of zero lines is different from no
        // result.
        ASSERT_TRUE(lines.has_value());
        EXPECT_EQ(lines->size(), c.lines);
        expect_well_formed(c.text, *lines);
    }
}

// The "\r" sits at offset 4 in both texts, so the comment's span must stop at 4 whether or not a
// "\n" follows.
TEST(Highlight, LineEndsStayUncovered) {
    const std::string crlf = "// a\r\nint b;";
    auto lines = highlight(crlf, id_of(C));
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 2u);
    EXPECT_EQ((*lines)[0], (std::vector<HighlightSpan>{{0, 4, 7}}));

    const std::string lone_cr = "// a\r";
    lines = highlight(lone_cr, id_of(C));
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 1u);
    EXPECT_EQ((*lines)[0], (std::vector<HighlightSpan>{{0, 4, 7}}));
}

TEST(Highlight, BlockCommentGivesOneSpanPerLine) {
    const std::string text = "/* one\n   two\n   three */\nint x;\n";
    auto lines = highlight(text, id_of(C));
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 4u);
    EXPECT_EQ((*lines)[0], (std::vector<HighlightSpan>{{0, 6, 7}}));
    EXPECT_EQ((*lines)[1], (std::vector<HighlightSpan>{{0, 6, 7}}));
    EXPECT_EQ((*lines)[2], (std::vector<HighlightSpan>{{0, 11, 7}}));
}

// "(" at offset 4 and ")" at offset 5 are separate tokens with slot 12, so they must come out as
// the single span [4, 6).
TEST(Highlight, AdjacentPiecesOfOneSlotMerge) {
    const std::string text = "fn f() {}";
    auto lines = highlight(text, id_of(Rust));
    ASSERT_TRUE(lines);
    const auto& spans = (*lines)[0];
    EXPECT_NE(std::find(spans.begin(), spans.end(), HighlightSpan{4, 6, 12}), spans.end()) << dump(text, *lines);
    expect_well_formed(text, *lines);
}

// The interpolated name must cut a hole in the string's slot 4, while its "${" gets slot 11. Each
// string piece has to be covered by a single span of its own.
TEST(Highlight, EmbeddedPartsOfAStringStayPlain) {
    const std::string text = "val s = \"tea ${cup} time\"\n";
    auto lines = highlight(text, id_of(Kotlin));
    ASSERT_TRUE(lines);
    EXPECT_EQ(slot_of(text, *lines, "\"tea "), 4) << dump(text, *lines);
    EXPECT_EQ(slot_of(text, *lines, "cup"), 0) << dump(text, *lines);
    EXPECT_EQ(slot_of(text, *lines, "${"), 11) << dump(text, *lines);
    EXPECT_EQ(slot_of(text, *lines, " time\""), 4) << dump(text, *lines);
}

// The first "first" is the parameter's declaration, which must stay plain although it stands right
// after the function's name.
TEST(Highlight, KotlinFunctionNameButNotItsParameter) {
    const std::string text = "fun larger(first: Int): Int = first\n";
    auto lines = highlight(text, id_of(Kotlin));
    ASSERT_TRUE(lines);
    EXPECT_EQ(slot_of(text, *lines, "larger"), 2) << dump(text, *lines);
    EXPECT_EQ(slot_of(text, *lines, "first"), 0) << dump(text, *lines);
    EXPECT_EQ(slot_of(text, *lines, "fun"), 1);
}

// One row per language with a grammar: a real snippet and pieces of it with their slots.
TEST(Highlight, EveryLanguage) {
    struct Case {
        std::string_view file;
        Language language;
        // (piece, slot), or (piece, slot, which occurrence of the piece)
        std::vector<std::tuple<std::string_view, int, int>> expect;
    };
    // The third number picks the occurrence, counted from 0: {"vector", 3, 2} asks for slot 3 on
    // the third "vector" in sample.cpp. Editing a sample can therefore shift what a row looks at.
    const Case cases[] = {
        {"sample.rs", Rust, {{"fn", 1, 0}, {"count_words", 2, 0}, {"\"{} words\"", 4, 0}, {"// Counts the words of a line.", 7, 0}}},
        {"sample.ts", TypeScript, {{"interface", 1, 0}, {"norm", 2, 0}, {"Point", 3, 0}, {"// length of the vector", 7, 0}}},
        {"sample.tsx", Tsx, {{"\"react\"", 4, 0}, {"div", 9, 0}, {"className", 10, 0}}},
        {"sample.js", JavaScript, {{"function", 1, 0}, {"check", 2, 0}, {"\"yes\"", 4, 0}, {"null", 6, 0}}},
        {"sample.py", Python, {{"def", 1, 0}, {"list_files", 2, 0}, {"\"\"\"Every file below root.\"\"\"", 4, 0}, {"None", 6, 0}}},
        {"sample.go", Go, {{"func", 1, 0}, {"Println", 2, 0}, {"\"hello\"", 4, 0}, {"// main greets.", 7, 0}}},
        {"sample.swift", Swift, {{"import", 1, 0}, {"greet", 2, 1}, {"42", 6, 0}, {"String", 3, 0}}},
        {"sample.kt", Kotlin, {{"fun", 1, 0}, {"larger", 2, 0}, {"Int", 3, 0}, {"10", 6, 0}, {"// Larger of two.", 7, 0}}},
        {"sample.java", Java, {{"class", 1, 0}, {"add", 2, 0}, {"\"added\"", 4, 0}, {"// the running total", 7, 0}}},
        {"sample.c", C, {{"#include", 1, 0}, {"main", 2, 0}, {"/* Prints a count. */", 7, 0}, {"42", 6, 0}}},
        {"sample.cpp", Cpp, {{"template", 1, 0}, {"sum", 2, 0}, {"// Sum of a vector.", 7, 0}, {"vector", 3, 2}}},
        {"sample.cs", CSharp, {{"namespace", 1, 0}, {"Greet", 2, 1}, {"42", 6, 0}, {"// Says hello.", 7, 0}}},
        {"sample.json", Json, {{"\"name\"", 8, 0}, {"\"demo\"", 4, 0}, {"true", 6, 0}}},
        {"sample.toml", Toml, {{"# package settings", 7, 0}, {"\"demo\"", 4, 0}, {"true", 6, 0}}},
        {"sample.yaml", Yaml, {{"# build settings", 7, 0}, {"true", 6, 0}, {"\"make\"", 4, 0}}},
        {"sample.md", Markdown, {{"Title", 14, 0}, {"emphasis", 17, 0}, {"strong", 18, 0}, {"link", 16, 0}}},
        {"sample.html", Html, {{"html", 9, 1}, {"lang", 10, 0}, {"<!-- the page -->", 7, 0}}},
        {"sample.css", Css, {{"/* layout */", 7, 0}, {"color", 8, 0}, {"h1", 9, 0}}},
        {"sample.sh", Bash, {{"for", 1, 0}, {"echo", 2, 0}, {"# copy the logs", 7, 0}}},
        {"sample.sql", Sql, {{"SELECT", 1, 0}, {"-- active users", 7, 0}, {"users", 3, 1}}},
        {"sample.lua", Lua, {{"local", 1, 0}, {"sum", 2, 1}, {"\"done\"", 4, 0}, {"-- sum a list", 7, 0}}},
        {"sample.rb", Ruby, {{"class", 1, 0}, {"greet", 2, 1}, {":done", 6, 0}, {"# A greeter", 7, 0}}},
        {"sample.php", Php, {{"function", 1, 0}, {"greet", 2, 0}, {"\"Hello \"", 4, 0}, {"// say hello", 7, 0}}},
        {"sample.mk", Make, {{"# build everything", 7, 0}, {".PHONY", 6, 0}}},
        {"sample.regex", Regex, {{"\\d", 5, 0}, {"^", 5, 0}}},
        {"sample.xml", Xml, {{"config", 9, 0}, {"<!-- settings -->", 7, 0}, {"demo", 4, 0}}},
        {"sample.zig", Zig, {{"pub", 1, 0}, {"add", 2, 0}, {"\"std\"", 4, 0}, {"i32", 3, 0}}},
        {"sample.nix", Nix, {{"# a package", 7, 0}, {"let", 1, 0}, {"\"1.0\"", 4, 0}}},
        {"sample.dart", Dart, {{"class", 1, 0}, {"greet", 2, 1}, {"'x'", 4, 0}, {"// A greeting.", 7, 0}}},
        {"sample.ex", Elixir, {{"defmodule", 2, 0}, {"Greeter", 3, 0}, {":ok", 6, 0}, {"# A greeter", 7, 0}}},
        {"sample.md", MarkdownInline, {{"emphasis", 17, 0}, {"strong", 18, 0}}},
    };
    std::size_t languages = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string text = sample(c.file);
        ASSERT_FALSE(text.empty());
        // MarkdownInline reuses sample.md, which its own file name identifies as Markdown, and
        // Regex is left out of detection as well. Both are highlighted by explicit id only.
        if (c.language != MarkdownInline && c.language != Regex) {
            EXPECT_EQ(detect_language(std::string(c.file), text), id_of(c.language));
        }
        auto lines = highlight(text, id_of(c.language));
        ASSERT_TRUE(lines.has_value());
        expect_well_formed(text, *lines);
        for (const auto& [piece, slot, nth] : c.expect) {
            EXPECT_EQ(slot_of(text, *lines, piece, nth), slot) << piece << "\n" << dump(text, *lines);
        }
        ++languages;
    }
    // Equals the number of kGrammars rows that have an entry point: 35 rows, four of them without
    // one. A new grammar needs a row in the table above and a higher number here.
    EXPECT_EQ(languages, 31u);
}

// These ids are valid but have no entry point, so no configuration is built and the result is
// empty rather than a list of plain lines.
TEST(Highlight, LanguagesWithoutAGrammarGiveNone) {
    EXPECT_FALSE(highlight("FROM debian:12\nRUN apt-get update\n", id_of(Dockerfile)));
    EXPECT_FALSE(highlight("[core]\n\tbare = false\n", id_of(Ini)));
    const std::string cmake = read_file(std::string(NB_SOURCE_DIR) + "/CMakeLists.txt");
    ASSERT_FALSE(cmake.empty());
    EXPECT_EQ(detect_language("CMakeLists.txt", cmake), id_of(CMake));
    EXPECT_FALSE(highlight(cmake, id_of(CMake)));
}

// Diff has no grammar, yet it must give a result. File headers, the hunk header and context lines
// stay plain; other lines get slot 19 or 20 over their whole content. "-old\r" ends at 4, before
// the "\r".
TEST(Highlight, DiffLines) {
    const std::string text = "--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n-old\r\n+new\n same\n+\n-\n+++\n---x\n";
    auto lines = highlight(text, id_of(Diff));
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 10u);
    using V = std::vector<HighlightSpan>;
    EXPECT_EQ((*lines)[0], V{});
    EXPECT_EQ((*lines)[1], V{});
    EXPECT_EQ((*lines)[2], V{});
    EXPECT_EQ((*lines)[3], (V{{0, 4, 20}}));
    EXPECT_EQ((*lines)[4], (V{{0, 4, 19}}));
    EXPECT_EQ((*lines)[5], V{});
    EXPECT_EQ((*lines)[6], (V{{0, 1, 19}}));
    EXPECT_EQ((*lines)[7], (V{{0, 1, 20}}));
    EXPECT_EQ((*lines)[8], (V{{0, 3, 19}}));  // "+++" without the space is an added line
    EXPECT_EQ((*lines)[9], (V{{0, 4, 20}}));
    // Injections are looked up among grammar configurations only, so a diff inside another
    // language gets none even though highlight handles it directly.
    EXPECT_EQ(injection_config("diff"), nullptr);
}

// Each slot_of call looks at the first occurrence in highlight.cpp, so edits near the top of that
// file can change what is checked here.
TEST(Highlight, ThisRepositorysOwnSource) {
    const std::string text = read_file(std::string(NB_SOURCE_DIR) + "/syntax/highlight.cpp");
    ASSERT_EQ(detect_language("syntax/highlight.cpp", text), id_of(Cpp));
    auto lines = highlight(text, id_of(Cpp));
    ASSERT_TRUE(lines);
    expect_well_formed(text, *lines);
    EXPECT_EQ(slot_of(text, *lines, "namespace"), 1);
    EXPECT_EQ(slot_of(text, *lines, "return"), 1);
    EXPECT_EQ(slot_of(text, *lines, "\"syntax/highlight.hpp\""), 4);
    // Takes the first "// " up to its newline, leaving the newline out because slot_of works
    // within one line.
    const std::size_t comment = text.find("// ");
    ASSERT_NE(comment, std::string::npos);
    EXPECT_EQ(slot_of(text, *lines, text.substr(comment, text.find('\n', comment) - comment)), 7);
}

// The lines of a screen first, over the same parse: those lines as the whole pass highlights them
// (a sample without locals across the cut, so nothing there depends on lines outside), nothing
// outside them, and then the same whole result as a plain highlight.
TEST(Highlight, TheVisibleLinesFirst) {
    for (const char* name : {"sample.cpp", "sample.rs", "sample.html", "sample.md"}) {
        const std::string text = sample(name);
        const std::uint8_t id = detect_language(name, text);
        const auto plain = highlight(text, id);
        ASSERT_TRUE(plain) << name;
        // The simulated screen is the half-open range of 12 lines starting a third of the way
        // down: with 30 lines it would be [10, 22).
        const std::size_t n = plain->size(), first = n / 3, end = n / 3 + 12;
        std::optional<HighlightedLines> early;
        const auto whole = highlight_visible_first(text, id, nullptr, Budget::none(), first, end, [&](HighlightedLines l) { early = std::move(l); });
        ASSERT_TRUE(whole) << name;
        // Asking for the visible lines first must not change the final result in any line.
        EXPECT_EQ(*whole, *plain) << name;
        ASSERT_TRUE(early) << name;
        // The early result still has an entry for each line of the text, so line numbers mean the
        // same in both results.
        ASSERT_EQ(early->size(), n) << name;
        expect_well_formed(text, *early);
        // Counts spans on the screen, because comparing with the plain result would also succeed
        // if both were empty there.
        std::size_t lit = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (i < first || i >= end) EXPECT_TRUE((*early)[i].empty()) << name << " line " << i;
            else EXPECT_EQ((*early)[i], (*plain)[i]) << name << " line " << i;
            if (i >= first && i < end) lit += (*early)[i].size();
        }
        EXPECT_GT(lit, 0u) << name;
    }
    // Cancelled before: nothing, nothing early.
    CancelFlag stop{1};
    bool called = false;
    EXPECT_FALSE(highlight_visible_first(sample("sample.cpp"), id_of(Cpp), &stop, Budget::none(), 0, 10, [&](HighlightedLines) { called = true; }));
    EXPECT_FALSE(called);
}

// The byte \xff lies inside a comment, so the whole text is checked, not just the code. The last
// text shows that valid two-byte and four-byte characters are accepted.
TEST(Highlight, InvalidUtf8GivesNone) {
    EXPECT_FALSE(highlight("int x = 1; // \xff\n", id_of(C)));
    EXPECT_FALSE(highlight("\xed\xa0\x80", id_of(C)));  // a surrogate
    EXPECT_TRUE(highlight("int caf\u00e9 = 1; // \U0001F41D\n", id_of(C)));
}

// Real files this machine installs (C headers, Python's standard library, npm's JavaScript),
// joined: no cursor meets the in-progress match limit, and the result keeps its promises.
TEST(Highlight, InstalledSourcesStayUnderTheMatchLimit) {
    struct Case {
        Language language;
        std::filesystem::path dir;
        std::string ext;
    };
    const Case cases[] = {
        {C, "/usr/include", ".h"},
        {Python, "/usr/lib/python3.11", ".py"},
        {JavaScript, "/usr/lib/node_modules/npm/lib", ".js"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir.string());
        // GTEST_SKIP returns from the whole test, so the rows after a missing directory do not run
        // either.
        if (!std::filesystem::exists(c.dir)) GTEST_SKIP() << c.dir << " is not installed";
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(c.dir)) {
            if (e.is_regular_file() && e.path().extension() == c.ext) files.push_back(e.path());
        }
        // Directory iteration has no defined order; sorting makes the same files, and so the same
        // text, come up on each run.
        std::sort(files.begin(), files.end());
        std::string text;
        for (const auto& f : files) {
            std::string t = read_file(f.string());
            // Keeps the last line of one file from joining the first line of the next.
            if (!t.ends_with('\n')) t += '\n';
            text += t;
            // Stops once the text is past 384 KiB. The check follows the append, so the text may
            // exceed that by part of the last file.
            if (text.size() > (384u << 10)) break;
        }
        // Guards against a directory with too few matching files, where staying under the match
        // limit would prove little.
        ASSERT_GT(text.size(), 64u << 10);
        auto cfg = language_registry(id_of(c.language));
        ASSERT_NE(cfg, nullptr);
        driver::RunStats stats;
        // Calls the driver directly, since the match-limit flag is reported through RunStats and
        // not by highlight. Events are thrown away.
        ASSERT_TRUE(driver::run(*cfg->driver, text, nullptr, injection_config, [](const driver::Event&) {}, &stats));
        EXPECT_FALSE(stats.exceeded_match_limit);
        // Without a budget: a sanitizer's build may take longer than a user's would.
        auto lines = highlight(text, id_of(c.language), nullptr, Budget::none());
        ASSERT_TRUE(lines);
        expect_well_formed(text, *lines);
    }
}

TEST(Highlight, HostileTexts) {
    struct Case {
        std::string name;
        std::string text;
        Language language;
    };
    std::string many_fences;
    // Each round holds a JavaScript fence plus emphasis and an HTML tag, so the document asks for
    // thousands of small injections.
    for (int i = 0; i < 2000; ++i) many_fences += "```js\nx\n```\n*a* <b>c</b>\n\n";
    // These inputs need only give a well-formed result; no slots are expected. The NUL texts use
    // the counted string constructor because a literal would end at the first NUL. The
    // unterminated comment consists of newlines, so it covers many empty lines, none of which may
    // receive an empty span.
    const Case cases[] = {
        // Kept small: the runtime's query cursor is quadratic in unmatched "[" (and the HTML
        // grammar's parse in unclosed raw-text tags); a real caller cancels such a highlight.
        {"open brackets", std::string(4u << 10, '['), JavaScript},
        {"nested objects", std::string(64u << 10, '{') + std::string(64u << 10, '}'), Json},
        {"one long line", [] { std::string s; while (s.size() < (256u << 10)) s += "a = b + c; "; return s; }(), C},
        {"nul bytes", std::string(4096, '\0') + "int x;\n" + std::string(4096, '\0'), C},
        {"unterminated string", "x = \"" + std::string(128u << 10, 'a'), Python},
        {"unterminated comment", "/*" + std::string(128u << 10, '\n'), Cpp},
        {"two thousand fences", many_fences, Markdown},
        {"tag soup", [] { std::string s; for (int i = 0; i < 200; ++i) s += "<script><style></script></style><!--"; return s; }(), Html},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The driver's own bounds hold without a budget (the budget has its tests below).
        auto lines = highlight(c.text, id_of(c.language), nullptr, Budget::none());
        ASSERT_TRUE(lines.has_value());
        expect_well_formed(c.text, *lines);
    }
}

// The slots inside <script> and <style> come from the injected languages: "const" and "42" from
// JavaScript, "color" from CSS.
TEST(Injections, ScriptAndStyleInHtml) {
    const std::string text = sample("sample.html");
    auto lines = highlight(text, id_of(Html));
    ASSERT_TRUE(lines);
    EXPECT_EQ(slot_of(text, *lines, "const"), 1) << dump(text, *lines);
    EXPECT_EQ(slot_of(text, *lines, "42"), 6);
    EXPECT_EQ(slot_of(text, *lines, "color"), 8);
    // Confirms that the JavaScript configuration could be built, since a failed build would leave
    // the script's content without an injected layer.
    EXPECT_NE(language_registry(id_of(JavaScript)), nullptr);
}

// Block structure and inline text have separate grammars, so "emphasis" gets its slot through an
// injection, just as the code inside a fence does.
TEST(Injections, MarkdownFencesAndInline) {
    const std::string text = sample("sample.md");
    auto lines = highlight(text, id_of(Markdown));
    ASSERT_TRUE(lines);
    EXPECT_EQ(slot_of(text, *lines, "def"), 1) << dump(text, *lines);
    EXPECT_EQ(slot_of(text, *lines, "return"), 1);
    EXPECT_EQ(slot_of(text, *lines, "42"), 6);
    EXPECT_EQ(slot_of(text, *lines, "emphasis"), 17);
    EXPECT_EQ(slot_of(text, *lines, "code", 0), 15);

    // A fence whose language resolves to nothing, or to a language without a grammar, stays raw.
    const std::string other = "```vue\nconst x = 1\n```\n\n```dockerfile\nRUN x\n```\n";
    lines = highlight(other, id_of(Markdown));
    ASSERT_TRUE(lines);
    // 0 means no span at all on the fence's content: injection_config returns null for both names,
    // and the text must not take slots from some other language.
    EXPECT_EQ(slot_of(other, *lines, "const"), 0) << dump(other, *lines);
    EXPECT_EQ(slot_of(other, *lines, "RUN"), 0);
}

// Both pieces lie inside one regex literal, so getting slot 5 for "\d" and 12 for "[" shows that
// the regex layer replaces the single colour of the literal.
TEST(Injections, RegexLiteralInJavaScript) {
    const std::string text = "const re = /^[a-z]+\\d$/g;\n";
    auto lines = highlight(text, id_of(JavaScript));
    ASSERT_TRUE(lines);
    EXPECT_EQ(slot_of(text, *lines, "\\d"), 5) << dump(text, *lines);
    EXPECT_EQ(slot_of(text, *lines, "["), 12);
}

TEST(Injections, CombinedTemplatePieces) {
    // The pieces of one tagged template form one HTML document around the interpolation.
    const std::string text = "const a = 1;\nconst page = html`<div class=\"x\">${a}</div>`;\nconst b = css`p { color: red; }`;\n";
    auto lines = highlight(text, id_of(JavaScript));
    ASSERT_TRUE(lines);
    // The opening and closing div lie on either side of ${a}, in different pieces of the template.
    // Both must be tags.
    EXPECT_EQ(slot_of(text, *lines, "div", 0), 9) << dump(text, *lines);
    EXPECT_EQ(slot_of(text, *lines, "div", 1), 9) << dump(text, *lines);
    EXPECT_EQ(slot_of(text, *lines, "class"), 10) << dump(text, *lines);
    EXPECT_EQ(slot_of(text, *lines, "color"), 8) << dump(text, *lines);
}

TEST(Injections, NestingIsCapped) {
    // Markdown fenced in markdown, deeper than any layer limit: still a result, in bounded time.
    std::string text;
    // The outermost fence has 43 backticks and the innermost 4. Markdown closes a fence only with
    // one at least as long, so each inner fence stays content of the outer ones.
    const int depth = 40;
    for (int i = 0; i < depth; ++i) text += std::string(static_cast<std::size_t>(depth - i) + 3, '`') + "markdown\n";
    text += "*deep*\n";
    // Closes from the inside out, with i running from 39 down to 0 and the fences growing from 4
    // to 43 backticks, mirroring the opening loop.
    for (int i = depth; i-- > 0;) text += std::string(static_cast<std::size_t>(depth - i) + 3, '`') + "\n";
    driver::RunStats stats;
    auto cfg = language_registry(id_of(Markdown));
    ASSERT_NE(cfg, nullptr);
    auto r = driver::run(*cfg->driver, text, nullptr, injection_config, [](const driver::Event&) {}, &stats);
    ASSERT_TRUE(r.has_value());
    // The cap is on the layers of a run. Hitting it must still leave a successful result, as the
    // checks around this one require.
    EXPECT_LE(stats.layers, 200u);
    EXPECT_TRUE(highlight(text, id_of(Markdown)).has_value());
}

TEST(Locals, ReferencesFollowTheirDefinitions) {
    // A local named like a builtin is not the builtin; a reference takes its definition's slot.
    const std::string js = "module.exports = 1;\nfunction f(module) { return module.id; }\nconst run = () => 1;\nwrap(run);\n";
    auto lines = highlight(js, id_of(JavaScript));
    ASSERT_TRUE(lines);
    // Occurrence 0 is the global in module.exports and keeps the builtin slot 13. Occurrence 2 is
    // the use inside f, where the parameter hides the builtin.
    EXPECT_EQ(slot_of(js, *lines, "module", 0), 13) << dump(js, *lines);
    EXPECT_EQ(slot_of(js, *lines, "module", 2), 0) << dump(js, *lines);
    EXPECT_EQ(slot_of(js, *lines, "run", 0), 2) << dump(js, *lines);
    // "run" in wrap(run) is not called there, so slot 2 has to come from its definition as an
    // arrow function.
    EXPECT_EQ(slot_of(js, *lines, "run", 1), 2) << dump(js, *lines);

    const std::string rb = "def greet(name)\n  puts name\nend\n";
    lines = highlight(rb, id_of(Ruby));
    ASSERT_TRUE(lines);
    EXPECT_EQ(slot_of(rb, *lines, "puts"), 2) << dump(rb, *lines);
    // A bare word in Ruby may be a method call, like puts on the same line. The parameter's
    // definition is what keeps this "name" plain.
    EXPECT_EQ(slot_of(rb, *lines, "name", 1), 0) << dump(rb, *lines);
}

TEST(Registry, QueriesComposedAndRewritten) {
    auto zig = language_registry(id_of(Zig));
    ASSERT_NE(zig, nullptr);
    // Zig's queries use the Lua predicate, so both the predicate and the classes must have been
    // rewritten.
    EXPECT_EQ(zig->highlights.find("#lua-match?"), std::string::npos);
    EXPECT_NE(zig->highlights.find("#match?"), std::string::npos);
    EXPECT_EQ(zig->highlights.find("%u"), std::string::npos);
    for (Language l : {Sql, Ruby}) {
        auto cfg = language_registry(id_of(l));
        ASSERT_NE(cfg, nullptr);
        EXPECT_EQ(cfg->highlights.find("#lua-match?"), std::string::npos);
        // These texts still hold "%d" or "%w", which the rewrite would have removed. That shows a
        // query without the marker is left as it was.
        EXPECT_TRUE(cfg->highlights.find("%d") != std::string::npos || cfg->highlights.find("%w") != std::string::npos);
    }
    auto cpp = query_texts(id_of(Cpp));
    auto c = query_texts(id_of(C));
    ASSERT_TRUE(cpp && c);
    // C++ is its own query, a newline, then the whole C query, in the order of the Grammar row.
    EXPECT_TRUE(cpp->highlights.ends_with("\n" + c->highlights));
    auto tsx = query_texts(id_of(Tsx));
    auto ts = query_texts(id_of(TypeScript));
    ASSERT_TRUE(tsx && ts);
    EXPECT_EQ(tsx->injections, ts->injections);
    EXPECT_TRUE(query_texts(id_of(Python))->injections.empty());

    // Class by class, %u gives A-Z, %l a-z, %d 0-9, %a a-zA-Z and %w a-zA-Z0-9. The "%d" after the
    // closing parenthesis changes too, because the rewrite covers the whole text.
    EXPECT_EQ(rewrite_lua_patterns("(#lua-match? @x \"^%u%l%d%a%w$\") %d"),
              "(#match? @x \"^A-Za-z0-9a-zA-Za-zA-Z0-9$\") 0-9");
    EXPECT_EQ(rewrite_lua_patterns("(#match? @x \"%d\")"), "(#match? @x \"%d\")");
}

// Repeats the C sample to at least 2 MiB, so that the run lasts long enough to be interrupted
// partway.
TEST(Cancellation, BeforeAndDuring) {
    std::string text;
    const std::string unit = sample("sample.c");
    while (text.size() < (2u << 20)) text += unit;
    CancelFlag flag{1};
    // The flag is set before the call, so this must give nothing however fast the machine is.
    EXPECT_FALSE(highlight(text, id_of(C), &flag));

    // Set while the driver streams events, and while it parses (from another thread).
    flag = 0;
    auto cfg = language_registry(id_of(C));
    ASSERT_NE(cfg, nullptr);
    std::size_t events = 0;
    auto r = driver::run(*cfg->driver, text, &flag, injection_config, [&](const driver::Event&) {
        if (++events == 1000) flag = 1;
    });
    EXPECT_FALSE(r.has_value());
    // Leaves room for a driver that looks at the flag at intervals: the run may go on past event
    // 1000 but must end well before 10,000.
    EXPECT_LT(events, 10000u);

    flag = 0;
    // The one-millisecond delay lets highlight start first, so the flag should change while the
    // work is under way.
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        flag = 1;
    });
    EXPECT_FALSE(highlight(text, id_of(C), &flag).has_value());
    // The thread holds a reference to flag, and destroying a joinable std::thread ends the
    // program. The check before it is an EXPECT, which does not return, so the join is reached.
    setter.join();

    flag = 0;
    // Clearing the flag is enough to highlight again; a cancelled run must not affect later ones.
    EXPECT_TRUE(highlight(unit, id_of(C), &flag));
}

// 100,000 nested parentheses: minutes of parsing and querying without a bound.
std::string nested_parentheses() { return "x = " + std::string(100'000, '(') + "1" + std::string(100'000, ')') + ";\n"; }

// The four sizes fit one second per MiB, held between one and five seconds: 0 and 1 MiB give 1, 3
// MiB gives 3 and 100 MiB gives 5.
TEST(Budget, ByTheTextsSize) {
    using std::chrono::seconds;
    EXPECT_EQ(Budget::for_text(0), seconds(1));
    EXPECT_EQ(Budget::for_text(1u << 20), seconds(1));
    EXPECT_EQ(Budget::for_text(3u << 20), seconds(3));
    EXPECT_EQ(Budget::for_text(100u << 20), seconds(5));
    EXPECT_FALSE(Budget::none().limited());
    EXPECT_FALSE(Budget::none().passed());
    EXPECT_FALSE(Budget::from_now(std::chrono::hours(1)).passed());
    // A deadline one nanosecond in the past has already passed, so the test needs no waiting.
    EXPECT_TRUE(Budget::from_now(std::chrono::nanoseconds(-1)).passed());
}

TEST(Budget, AHardTextGivesUpAndStaysPlain) {
    const std::string text = nested_parentheses();
    // By default: given up, so the caller shows the text plain.
    EXPECT_FALSE(highlight(text, id_of(JavaScript)).has_value());

    // The run says why; the same thread then highlights an ordinary text.
    auto cfg = language_registry(id_of(JavaScript));
    ASSERT_NE(cfg, nullptr);
    driver::RunStats stats;
    auto r = driver::run(*cfg->driver, text, nullptr, injection_config, [](const driver::Event&) {}, &stats,
                         Budget::from_now(std::chrono::milliseconds(200)));
    // ASSERT rather than EXPECT, because error() below may only be read when r holds no value.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "past the budget");
    // This flag and the message tell a spent budget apart from a cancelled run, which highlight
    // reports in the same way, as no value.
    EXPECT_TRUE(stats.over_budget);
    EXPECT_TRUE(highlight(sample("sample.js"), id_of(JavaScript)).has_value());

    // The same text in a markdown fence: the injected layer shares the run's budget.
    EXPECT_FALSE(highlight("# t\n\n```js\n" + text + "```\n", id_of(Markdown)).has_value());
    // A budget already spent stops the run before it parses.
    EXPECT_FALSE(highlight(sample("sample.js"), id_of(JavaScript), nullptr, Budget::from_now(std::chrono::nanoseconds(-1))));
}

TEST(Concurrency, ThreadsShareConfigurations) {
    // From cold: the first highlights of markdown and HTML (and the languages they inject) race to
    // build the same cells; every thread must get the result a later call gets.
    const std::string md = sample("sample.md");
    const std::string html = sample("sample.html");
    std::vector<std::thread> threads;
    // Sized before the threads start, so the elements do not move and each thread writes only its
    // own.
    std::vector<std::optional<HighlightedLines>> results(8);
    std::atomic<int> unstable{0};
    for (std::size_t t = 0; t < results.size(); ++t) {
        // t is captured by value because the loop changes it while the threads run; everything
        // else is shared by reference.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                auto r = t % 2 == 0 ? highlight(md, id_of(Markdown)) : highlight(html, id_of(Html));
                // The first result is kept and the next nine are compared with it. Differences go
                // into an atomic counter and are checked on the main thread.
                if (i == 0) {
                    results[t] = std::move(r);
                } else if (r != results[t]) {
                    ++unstable;
                }
            }
        });
    }
    // The results may be read only after every thread has been joined.
    for (auto& t : threads) t.join();
    const auto expected_md = highlight(md, id_of(Markdown));
    const auto expected_html = highlight(html, id_of(Html));
    ASSERT_TRUE(expected_md && expected_html);
    EXPECT_EQ(unstable.load(), 0);
    // Compares the threads with a fresh result as well, since a thread whose ten results were all
    // wrong in the same way would still count as stable.
    for (std::size_t t = 0; t < results.size(); ++t) {
        EXPECT_EQ(results[t], t % 2 == 0 ? expected_md : expected_html) << t;
    }
}

}  // namespace
}  // namespace syntax
