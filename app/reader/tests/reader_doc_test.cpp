#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/reader/reader_doc.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "syntax/language.hpp"

namespace reader {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> displays(const TextDocument& d) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < d.lines.size(); ++i) out.push_back(std::string(d.display(i)));
    return out;
}
std::vector<int> depths(const TextDocument& d) {
    std::vector<int> out;
    for (const auto& l : d.lines) out.push_back(l.depth);
    return out;
}

struct ReaderTest : ::testing::Test {
    nbtest::TempDir dir;
    base::FakeClock clock;
    ui::App app{clock, 2};
    ui::Entity<FileReader> reader = app.insert_entity(FileReader(dir.path()));
    int notified = 0;
    ui::Subscription sub = app.observe(reader.id(), [this](ui::App&) { ++notified; });

    fs::path write(const std::string& name, const std::string& bytes) {
        nbtest::write_text(dir / name, bytes);
        return dir / name;
    }
    void open(const fs::path& p) {
        reader.update(app, [&](FileReader& r, ui::Context<FileReader>& cx) { open_reader_path(r, p, cx); });
    }
    void reload() {
        reader.update(app, [&](FileReader& r, ui::Context<FileReader>& cx) { reload_reader(r, cx); });
    }
    const FileReader& r() { return reader.read(app); }
    // Waits for the pool and runs the UI halves.
    void settle() {
        for (int i = 0; i < 500 && (r().highlight_job || r().markdown_job); ++i) {
            app.foreground().run_until_idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        app.foreground().run_until_idle();
    }
};

TEST_F(ReaderTest, LoadTable) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
        std::uint64_t longest = 0, unit = 4;
        std::vector<int> depth = {};
    };
    const std::string x2500(2500, 'x'), x2000(2000, 'x');
    std::string wide;
    for (int i = 0; i < 1000; ++i) wide += "\xE2\x82\xAC";
    const Case cases[] = {
        {"crlf", "a\r\nb\n", {"a", "b"}},
        {"blank", "a\n\n", {"a", ""}},
        {"lone_cr", "a\rb", {"a\rb"}},
        {"empty", "", {}},
        {"tab", "\tx", {"    x"}, 0, 4, {1}},
        {"ab_tab", "ab\tx", {"ab  x"}},
        {"cut", x2500, {x2000 + "\xE2\x80\xA6"}},
        {"exact", x2000, {x2000}},
        {"wide", wide, {wide}},
        {"indent_048", "a\n    b\n        c\n", {"a", "    b", "        c"}, 2, 4, {0, 1, 2}},
        {"indent_1", "a\n b\n", {"a", " b"}, 1, 2, {0, 0}},
        {"indent_12", "a\n            b\n", {"a", "            b"}, 1, 8, {0, 1}},
        {"blank_between", "        a\n\n    b\n", {"        a", "", "    b"}, 0, 4, {2, 1, 1}},
        {"chars_not_bytes", "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\nabcdefghijk\n", {}, 1},
        {"bad_utf8", "a\xff" "b\xc3", {"a\xEF\xBF\xBD" "b\xEF\xBF\xBD"}},
        {"real_replacement_char", "a\xEF\xBF\xBD", {"a\xEF\xBF\xBD"}},
        {"tab_after_wide", "\xE2\x82\xAC\tx", {"\xE2\x82\xAC   x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(write(std::string(c.name) + ".txt", c.bytes));
        const TextDocument* t = r().text();
        ASSERT_TRUE(t);
        if (!c.lines.empty() || c.bytes.empty()) {
            EXPECT_EQ(displays(*t), c.lines);
        }
        EXPECT_EQ(t->longest_line, c.longest);
        EXPECT_EQ(t->indent_unit, c.unit);
        if (!c.depth.empty()) {
            EXPECT_EQ(depths(*t), c.depth);
        }
        EXPECT_FALSE(r().truncated);
    }
    // The display lines are expand_line's, for long lines with tabs and wide characters too.
    {
        std::string mixed;
        for (int i = 0; i < 900; ++i) mixed += i % 5 ? "\xE2\x82\xAC" : "\t";
        const std::vector<std::string> lines = {mixed, "\t\tz", std::string(1999, 'y') + "\t", std::string(2001, 'y')};
        std::string text;
        for (const auto& l : lines) text += l + "\n";
        open(write("mixed.txt", text));
        ASSERT_EQ(r().text()->lines.size(), lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(r().text()->display(i), expand_line(lines[i]).display) << i;
    }
    // Lines with a column map keep their source.
    open(write("src.txt", "\tx\nplain\n"));
    EXPECT_EQ(r().text()->source(0), "\tx");
    EXPECT_FALSE(r().text()->source(1));
}

TEST_F(ReaderTest, BinaryAndCut) {
    std::string b(9000, 'a');
    b[8191] = '\0';
    open(write("nul8191", b));
    ASSERT_TRUE(std::holds_alternative<BinaryDoc>(r().document));
    EXPECT_EQ(std::get<BinaryDoc>(r().document).size, 9000u);
    b[8191] = 'a';
    b[8192] = '\0';
    open(write("nul8192", b));
    EXPECT_TRUE(r().text());

    open(write("exact", std::string(kMaxTextBytes, 'a')));
    EXPECT_FALSE(r().truncated);
    open(write("more", std::string(kMaxTextBytes + 1, 'a')));
    EXPECT_TRUE(r().truncated);
    EXPECT_EQ(r().text()->source(0)->size(), kMaxTextBytes);
}

// Bytes this process read, from /proc/self/io.
std::uint64_t rchar() {
    std::ifstream in("/proc/self/io");
    std::string key;
    std::uint64_t v = 0;
    while (in >> key >> v)
        if (key == "rchar:") return v;
    return 0;
}

TEST_F(ReaderTest, SparseHugeFileReadsOnlyTheCut) {
    const fs::path p = dir / "huge.log";
    {
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "line\n", 5), 5);
        ASSERT_EQ(::ftruncate(fd, 10LL << 30), 0);
        ::close(fd);
    }
    const std::uint64_t before = rchar();
    open(p);
    const std::uint64_t read = rchar() - before;
    EXPECT_LE(read, kMaxTextBytes + 1 + 64 * 1024);  // the cut, and a little of /proc itself
    // The hole reads as NUL bytes past the first line: binary with the file's full size.
    ASSERT_TRUE(std::holds_alternative<BinaryDoc>(r().document));
    EXPECT_EQ(std::get<BinaryDoc>(r().document).size, 10ull << 30);

    // Text all the way: a huge file of 'a's, cut and marked.
    const fs::path q = dir / "huge_text.log";
    {
        int fd = ::open(q.c_str(), O_WRONLY | O_CREAT, 0644);
        std::string chunk(kMaxTextBytes + 10, 'a');
        ASSERT_EQ(::write(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
        ASSERT_EQ(::ftruncate(fd, 10LL << 30), 0);
        ::close(fd);
    }
    const std::uint64_t b2 = rchar();
    open(q);
    EXPECT_LE(rchar() - b2, kMaxTextBytes + 1 + 64 * 1024);
    EXPECT_TRUE(r().truncated);
    ASSERT_TRUE(r().text());
}

TEST_F(ReaderTest, NonRegularFilesAreRefusedWithoutBlocking) {
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    fs::create_symlink("/dev/zero", dir / "zero");
    struct Case {
        fs::path path;
        bool not_regular;  // there but no regular file, rather than gone
    } cases[] = {{fifo, true}, {"/dev/zero", true}, {dir / "zero", true}, {dir / "folder", true}, {dir / "missing", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        open(c.path);
        const auto* gone = std::get_if<GoneDoc>(&r().document);
        ASSERT_TRUE(gone);
        EXPECT_EQ(gone->not_regular, c.not_regular);
    }
    open(write("there", "x"));
    fs::remove(dir / "there");
    reload();
    EXPECT_TRUE(std::holds_alternative<GoneDoc>(r().document));
}

TEST_F(ReaderTest, ReloadReadsOnlyChangedFiles) {
    const fs::path p = write("a.txt", "one\n");
    open(p);
    const TextDocument* first = r().text();
    const int n = notified;
    reload();
    EXPECT_EQ(r().text(), first);  // not read again
    app.foreground().run_until_idle();
    EXPECT_EQ(notified, n);
    // A rewrite within one tick: same mtime, another inode or size.
    struct stat st {};
    ::stat(p.c_str(), &st);
    write("a.txt.new", "two, longer\n");
    fs::rename(dir / "a.txt.new", p);
    struct timespec times[2] = {st.st_mtim, st.st_mtim};
    ::utimensat(AT_FDCWD, p.c_str(), times, 0);
    reload();
    EXPECT_EQ(displays(*r().text()), std::vector<std::string>{"two, longer"});
    // Reopening the same path reads again (the old document held, so its address is not reused).
    const auto second = std::get<std::shared_ptr<TextDocument>>(r().document);
    open(p);
    EXPECT_NE(r().text(), second.get());
}

TEST_F(ReaderTest, HighlightAppliesAndKeepsOldSpansUntilNewOnesArrive) {
    const fs::path p = write("main.c", "int main(void) {\n\treturn 0;\n}\n");
    open(p);
    ASSERT_NE(r().text()->language, kNoLanguage);
    ASSERT_TRUE(r().highlight_job);
    settle();
    ASSERT_TRUE(r().text()->line_spans);
    const auto spans = r().text()->line_spans;
    EXPECT_EQ(spans->size(), 3u);
    // "return" in the tab-expanded line starts at display column 4.
    ASSERT_FALSE((*spans)[1].empty());
    EXPECT_EQ((*spans)[1][0].start, 4u);
    // A reload keeps the old spans until the new job delivers.
    write("main.c", "int main(void) {\n\treturn 1;\n}\n// more\n");
    reload();
    EXPECT_EQ(r().text()->line_spans, spans);
    settle();
    EXPECT_NE(r().text()->line_spans, spans);
    EXPECT_EQ(r().text()->line_spans->size(), 4u);
}

// A big file shows the lines on screen highlighted while the rest is done: first spans for those
// lines alone, then the whole file's. Neither comes from a job a newer load replaced.
TEST_F(ReaderTest, TheScreenIsHighlightedBeforeTheRest) {
    // Small enough for the highlighter's time budget in a sanitizer build.
    std::string big;
    for (int i = 0; i < 1000; ++i) big += "int f" + std::to_string(i) + "(void) { return " + std::to_string(i) + "; }\n";
    open(write("big.c", big));
    ASSERT_TRUE(r().highlight_job);
    const auto [first, end] = lines_on_screen(r(), 1000);
    EXPECT_EQ(first, 0u);  // a fresh reader: from the top
    ASSERT_GT(end, 50u);
    ASSERT_LT(end, 500u);
    std::shared_ptr<const LineSpans> early;
    // Waits on the job (a sanitizer build is slow), watching for the early spans meanwhile.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (r().highlight_job && std::chrono::steady_clock::now() < until) {
        app.foreground().run_until_idle();
        if (r().highlight_job && r().text()->line_spans && !early) early = r().text()->line_spans;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    app.foreground().run_until_idle();
    const auto whole = r().text()->line_spans;
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->size(), 1000u);
    // The early spans, when the machine let us see them, are the whole file's on screen and none below.
    if (early) {
        ASSERT_EQ(early->size(), 1000u);
        for (std::size_t i = 0; i < end; ++i) EXPECT_EQ((*early)[i], (*whole)[i]) << i;
        for (std::size_t i = end; i < 1000; ++i) ASSERT_TRUE((*early)[i].empty()) << i;
    }
    EXPECT_FALSE((*whole)[999].empty());
    // An early result of a replaced job is dropped.
    open(write("big.c", big + "// more\n"));
    open(write("small.txt", "plain\n"));
    settle();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    app.foreground().run_until_idle();
    EXPECT_FALSE(r().text()->line_spans);
}

TEST_F(ReaderTest, ANewerLoadCancelsTheOldHighlight) {
    std::string big;
    for (int i = 0; i < 20000; ++i) big += "int f" + std::to_string(i) + "(void) { return " + std::to_string(i) + "; }\n";
    open(write("big.c", big));
    ASSERT_TRUE(r().highlight_job);
    auto old_flag = r().highlight_job->cancel;
    open(write("small.txt", "plain\n"));
    EXPECT_EQ(old_flag->load(), 1u);
    EXPECT_FALSE(r().highlight_job);
    settle();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    app.foreground().run_until_idle();
    EXPECT_FALSE(r().text()->line_spans);  // the old result never applies
    EXPECT_EQ(displays(*r().text()), std::vector<std::string>{"plain"});
}

TEST_F(ReaderTest, AHardTextShowsPlainAndClosingStopsTheJobs) {
    const std::string hard = "x = " + std::string(100'000, '(') + "1" + std::string(100'000, ')') + ";\n";
    // Highlighting gives up within its budget: the job returns, the text shows plain, its
    // language still named; spans of the file's earlier text go too.
    const fs::path js = write("hard.js", "let a = 1;\n");
    open(js);
    settle();
    ASSERT_TRUE(r().text()->line_spans);
    write("hard.js", hard);
    reload();
    for (int i = 0; i < 60'000 && r().highlight_job; ++i) {
        app.foreground().run_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(r().highlight_job);
    EXPECT_FALSE(r().text()->line_spans);
    EXPECT_EQ(r().text()->language, syntax::id_of(syntax::Language::JavaScript));

    // The same in a markdown fence: a reopen, then closing the reader, stops both jobs.
    const fs::path md = write("hard.md", "# t\n\n```js\n" + hard + "```\n");
    open(md);
    ASSERT_TRUE(r().markdown_job && r().highlight_job);
    auto preview = r().markdown_job->cancel, source = r().highlight_job->cancel;
    open(md);
    EXPECT_EQ(preview->load(), 1u);
    EXPECT_EQ(source->load(), 1u);
    ASSERT_TRUE(r().markdown_job && r().highlight_job);
    preview = r().markdown_job->cancel;
    source = r().highlight_job->cancel;
    sub = {};
    reader = {};
    EXPECT_EQ(preview->load(), 1u);
    EXPECT_EQ(source->load(), 1u);
}

TEST_F(ReaderTest, LargeSourceHasLanguageButNoJob) {
    std::string big;
    while (big.size() < 3u << 20) big += "int x = 1;\n";
    open(write("big.c", big));
    EXPECT_NE(r().text()->language, kNoLanguage);
    EXPECT_FALSE(r().highlight_job);
}

TEST_F(ReaderTest, MarkdownPreviewJob) {
    const fs::path p = write("README.md", "# One\n\ntext\n");
    open(p);
    ASSERT_TRUE(r().markdown_job);
    settle();
    ASSERT_TRUE(r().markdown_doc);
    ASSERT_TRUE(r().markdown_list);
    EXPECT_EQ(r().markdown_list->item_count(), 2u);
    // A reload with more blocks splices the same list and keeps its offset.
    reader.update(app, [](FileReader& f, ui::Context<FileReader>&) { f.markdown_list->set_offset(30); });
    write("README.md", "# One\n\ntext\n\nmore\n\n---\n");
    reload();
    EXPECT_EQ(r().markdown_doc->blocks.size(), 2u);  // the old preview until the new one applies
    settle();
    EXPECT_EQ(r().markdown_doc->blocks.size(), 4u);
    EXPECT_EQ(r().markdown_list->item_count(), 4u);
    EXPECT_EQ(r().markdown_list->offset(), 30);
    // A top-level list gives a row per item; a list inside an item or a quote stays in its row.
    write("README.md", "# One\n\n- a\n- b\n  - b1\n  - b2\n- c\n\n> - q1\n> - q2\n\n1. x\n");
    reload();
    settle();
    const std::vector<MarkdownRow> rows = {{0, {}}, {1, 0}, {1, 1}, {1, 2}, {2, {}}, {3, 0}};
    EXPECT_EQ(r().markdown_rows, rows);
    EXPECT_EQ(r().markdown_list->item_count(), rows.size());
    EXPECT_EQ(r().markdown_list->offset(), 30);
    // Opening another file drops the preview and its job; the old result never applies.
    write("README.md", "# changed\n");
    reload();
    ASSERT_TRUE(r().markdown_job);
    open(write("plain.txt", "x\n"));
    EXPECT_FALSE(r().markdown_job);
    EXPECT_FALSE(r().markdown_doc);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    app.foreground().run_until_idle();
    EXPECT_FALSE(r().markdown_doc);
    // 3 MiB of markdown: no preview job.
    std::string big;
    while (big.size() < 3u << 20) big += "para\n\n";
    open(write("big.md", big));
    EXPECT_FALSE(r().markdown_job);
}

TEST(ReaderLines, ExpandAndMapTable) {
    struct Case {
        std::string line, display;
        std::vector<std::uint32_t> map;  // empty: no map
    };
    const Case cases[] = {
        {"abc", "abc", {}},
        {"\tx", "    x", {0, 4, 5}},
        {"ab\tx", "ab  x", {0, 1, 2, 4, 5}},
        {"a\t\tb", "a       b", {0, 1, 4, 8, 9}},
        {"\xC3\xA9\tx", "\xC3\xA9   x", {0, 0, 2, 5, 6}},
    };
    for (const Case& c : cases) {
        ExpandedLine e = expand_line(c.line);
        EXPECT_EQ(e.display, c.display) << c.line;
        if (c.map.empty())
            EXPECT_FALSE(e.map);
        else
            EXPECT_EQ(e.map, c.map) << c.line;
    }
    // Cut after 2000 columns: the rest maps to the offset before the ellipsis.
    ExpandedLine cut = expand_line(std::string(2002, 'x'));
    ASSERT_TRUE(cut.map);
    EXPECT_EQ((*cut.map)[1999], 1999u);
    EXPECT_EQ((*cut.map)[2000], 2000u);
    EXPECT_EQ((*cut.map)[2002], 2000u);

    // Spans follow the map; those inside the cut part are dropped.
    const std::string text = "\tx = 1\n" + std::string(2010, 'y') + "\nplain\n";
    syntax::HighlightedLines spans = {{{0, 1, 3}, {1, 2, 4}}, {{0, 5, 1}, {2001, 2005, 2}}, {{0, 5, 6}}, {{0, 1, 1}}};
    LineSpans m = map_line_spans(text, spans);
    ASSERT_EQ(m.size(), 3u);  // stops with the text's lines
    EXPECT_EQ(m[0], (std::vector<LineSpan>{{0, 4, 3}, {4, 5, 4}}));
    EXPECT_EQ(m[1], (std::vector<LineSpan>{{0, 5, 1}}));
    EXPECT_EQ(m[2], (std::vector<LineSpan>{{0, 5, 6}}));
}

TEST(ReaderPaths, Markdown) {
    for (const char* p : {"README.MD", "notes.markdown", "a/b.mkd", "x.mdown"}) EXPECT_TRUE(is_markdown_path(p)) << p;
    for (const char* p : {".md", "readme", "README.", "..", "/tmp/", "a.md.txt"}) EXPECT_FALSE(is_markdown_path(p)) << p;
}

}  // namespace
}  // namespace reader
