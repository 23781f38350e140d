// Links under a cell: URLs and existing files' paths in text printed into the real core, OSC 8
// hyperlinks, wrapped rows and wide characters; real files, a folder and a FIFO in a temporary HOME.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/terminal/links.hpp"
#include "app/terminal/terminal.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/text_input/text_input.hpp"

namespace terminal {
namespace {

namespace fs = std::filesystem;

// The core has no program behind it: tests feed it text directly and ask which link lies under a
// cell. The files are real because a path counts as a link only if it exists.
class Links : public ::testing::Test {
protected:
    nbtest::TempEnv env;
    // Initialized from `env`, so it must stay declared after it.
    std::string dir = env.root().string();
    term::SharedEmulator emu = std::make_shared<term::FairLock<term::Emulator>>(term::Config{.columns = 60, .rows = 6}, nullptr);

    void SetUp() override {
        fs::create_directories(env.home() / "notes");
        nbtest::write_text(env.home() / "notes" / "plan.md", "plan");
        nbtest::write_text(env.root() / "main.txt", "main");
        nbtest::write_text(env.root() / "a.txt", "a");
        // Named as if it had an extension, so that it is refused for being a folder and not for
        // its name. The FIFO is called pipe.txt for the same reason.
        fs::create_directories(env.root() / "folder.d");
        ::mkfifo((env.root() / "pipe.txt").c_str(), 0600);
        fs::create_symlink(env.root() / "main.txt", env.root() / "link.txt");
    }
    // The first screen line shows `text`; the link under `column`.
    std::optional<Link> at(const std::string& text, std::uint16_t column) {
        emu->lock()->feed("\x1b[2J\x1b[H" + text);
        return link_at(emu, column, 0);
    }
};

// Flattens a link into one string so that tables can compare it: "url ...", "path ..." with
// ":line" if there is one, or "none".
std::string target_text(const std::optional<Link>& l) {
    if (!l) return "none";
    if (auto* u = std::get_if<UrlTarget>(&l->target)) return "url " + u->url;
    const auto& p = std::get<PathTarget>(l->target);
    return "path " + p.path + (p.line ? ":" + std::to_string(*p.line) : "");
}

TEST_F(Links, TextAnalysisTable) {
    struct Case {
        std::string text;
        int column;
        std::string want;
    } cases[] = {
        {"see https://h/a_(b).", 8, "url https://h/a_(b)"},
        {"(https://h/x)", 3, "url https://h/x"},
        {"https://", 2, "none"},
        {"mailto:x", 2, "url mailto:x"},
        {"xhttps://h", 5, "url https://h"},
        {"xhttps://h", 0, "none"},
        {"ftp://a/http://b", 12, "url ftp://a/http://b"},
        {"src/main.txt", 3, "none"},
        {"1.2.3", 1, "none"},
        {"10.0.0.1", 1, "none"},
        {"12:30", 1, "none"},
        {"README", 1, "none"},
        {".bashrc", 1, "none"},
        {"say \"x\" now", 5, "none"},
        {"a b", 1, "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(target_text(at(c.text, std::uint16_t(c.column))), c.want) << c.text;
}

// A first number after the path is the line and a second one is dropped from the target, so
// ":12:5" yields 12. The target keeps "~" as written. A symlink to a file counts; a folder, a FIFO
// and a missing file do not.
TEST_F(Links, PathsThatExist) {
    struct Case {
        std::string text;
        int column;
        std::string want;
    } cases[] = {
        {dir + "/main.txt", 2, "path " + dir + "/main.txt"},
        {dir + "/main.txt:12", 2, "path " + dir + "/main.txt:12"},
        {dir + "/main.txt:12:5", 2, "path " + dir + "/main.txt:12"},
        {dir + "/main.txt:99999999999", 2, "none"},  // past 32 bits: the whole text is the path
        {"foo(" + dir + "/a.txt)", 6, "path " + dir + "/a.txt"},
        {"~/notes/plan.md:12:5", 3, "path ~/notes/plan.md:12"},
        {dir + "/link.txt", 2, "path " + dir + "/link.txt"},
        {dir + "/folder.d", 2, "none"},
        {dir + "/pipe.txt", 2, "none"},
        {dir + "/missing.txt", 2, "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(target_text(at(c.text, std::uint16_t(c.column))), c.want) << c.text;
    // The cells cover the line suffix too.
    auto l = at("~/notes/plan.md:12:5 rest", 0);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->first, (term::Point{0, 0}));
    // The path takes 15 cells and ":12:5" another 5, so the link covers columns 0 to 19, with the
    // last one included.
    EXPECT_EQ(l->last, (term::Point{0, 19}));
}

TEST_F(Links, ShapeChecksOnNamesWithoutSlash) {
    // Relative names never resolve, so the shape check is seen through find_link's refusals only
    // when the text is absolute; these names are checked with a slash-free absolute form below.
    for (const char* ok : {"notes.TXT1", "a.abcdefgh"}) {
        nbtest::write_text(env.root() / ok, "x");
        EXPECT_TRUE(at(dir + "/" + ok, 2)) << ok;
    }
    EXPECT_FALSE(resolve_link_path("relative.txt"));
    // The fixture never creates ~/x, yet it resolves: resolving only works on the text, and
    // is_existing_file answers whether something is there.
    EXPECT_EQ(resolve_link_path("~/x"), env.home() / "x");
    EXPECT_EQ(resolve_link_path("/etc/hosts"), fs::path("/etc/hosts"));
    EXPECT_FALSE(resolve_link_path("~"));
    EXPECT_FALSE(is_existing_file(env.root() / "folder.d"));
    EXPECT_FALSE(is_existing_file(env.root() / "pipe.txt"));
    // The check follows symlinks, so a link to a regular file passes.
    EXPECT_TRUE(is_existing_file(env.root() / "link.txt"));
}

TEST_F(Links, HyperlinksWrappedRowsAndWideCharacters) {
    {
        auto e = emu->lock();
        // An OSC 8 link: its text "click here" fills columns 0 to 9 and the target never appears
        // on the screen, so column 12, in "plain", has no link.
        e->feed("\x1b]8;id=a;https://example.com/x\x1b\\click here\x1b]8;;\x1b\\ plain");
    }
    auto l = link_at(emu, 3, 0);
    ASSERT_TRUE(l);
    EXPECT_EQ(target_text(l), "url https://example.com/x");
    EXPECT_EQ(l->first, (term::Point{0, 0}));
    EXPECT_EQ(l->last, (term::Point{0, 9}));
    EXPECT_FALSE(link_at(emu, 12, 0));
    // Same id on the next row: not joined.
    {
        auto e = emu->lock();
        // Sixty x fill row 0 and push "yy" onto row 1. The link found there covers just those two
        // cells, unlike the wrapped URL below, which is joined across rows.
        e->feed("\x1b[2J\x1b[H\x1b]8;id=b;https://b.example\x1b\\" + std::string(60, 'x') + "yy\x1b]8;;\x1b\\");
    }
    l = link_at(emu, 1, 1);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->first, (term::Point{1, 0}));
    EXPECT_EQ(l->last, (term::Point{1, 1}));
    // A URL wrapped over two rows, from either row.
    const std::string url = "https://example.com/" + std::string(50, 'p');
    {
        auto e = emu->lock();
        e->feed("\x1b[2J\x1b[Hgo " + url + " end");
    }
    for (auto [col, line] : {std::pair{10, 0}, std::pair{5, 1}}) {
        l = link_at(emu, std::uint16_t(col), line);
        ASSERT_TRUE(l) << line;
        EXPECT_EQ(target_text(l), "url " + url);
        EXPECT_EQ(l->first, (term::Point{0, 3}));
        EXPECT_EQ(l->last, (term::Point{1, 12}));
    }
    // The right half of a wide character.
    EXPECT_FALSE(at("\xe4\xb8\xad" + dir + "/main.txt", 1));
    EXPECT_FALSE(link_at(emu, 0, -1));  // above the history
    // With 6 rows the last line is 5, so 6 is just past the screen.
    EXPECT_FALSE(link_at(emu, 0, 6));
}

TEST_F(Links, FileUrlsTheReaderMayShow) {
    nbtest::write_text(env.root() / "x.desktop", "[Desktop Entry]\nExec=true\n");
    nbtest::write_text(env.root() / "run.sh", "#!/bin/sh\n");
    ::chmod((env.root() / "run.sh").c_str(), 0755);
    nbtest::write_text(env.root() / "two words.txt", "w");
    nbtest::write_text(env.root() / "caps.DESKTOP", "[Desktop Entry]\n");
    // Harmless names that point at a script and a desktop entry: the refusal has to look at what
    // the symlink leads to.
    fs::create_symlink(env.root() / "run.sh", env.root() / "script.txt");
    fs::create_symlink(env.root() / "x.desktop", env.root() / "entry.txt");
    const std::string main = dir + "/main.txt";
    struct Case {
        std::string url;
        // nullopt means refused. The scheme's case does not matter, the host may be empty or
        // localhost, a query or fragment is dropped and %20 is decoded. An encoded NUL, a cut-off
        // escape, a relative path, an executable file and a desktop entry in either case are
        // refused. A symlink that passes is returned under its own name, not its target's.
        std::optional<std::string> want;
    } cases[] = {
        {"file://" + main, main},
        {"FILE://" + main, main},
        {"file:" + main, main},
        {"file://localhost" + main, main},
        {"file://" + main + "?q=1#top", main},
        {"file://" + dir + "/two%20words.txt", dir + "/two words.txt"},
        {"file://" + dir + "/link.txt", dir + "/link.txt"},
        {"file://elsewhere.example" + main, std::nullopt},
        {"file://" + dir + "/main.txt%00.desktop", std::nullopt},
        {"file://" + dir + "/main%2", std::nullopt},
        {"file:main.txt", std::nullopt},
        {"file://" + dir + "/x.desktop", std::nullopt},
        {"file://" + dir + "/caps.DESKTOP", std::nullopt},
        {"file://" + dir + "/entry.txt", std::nullopt},
        {"file://" + dir + "/run.sh", std::nullopt},
        {"file://" + dir + "/script.txt", std::nullopt},
        {"file://" + dir + "/folder.d", std::nullopt},
        {"file://" + dir + "/pipe.txt", std::nullopt},
        {"file://" + dir + "/missing.txt", std::nullopt},
        {"https://example.com" + main, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto got = file_url_to_read(c.url);
        EXPECT_EQ(got ? std::optional<std::string>(got->string()) : std::nullopt, c.want);
    }
    EXPECT_TRUE(is_file_url("File:x"));
    EXPECT_FALSE(is_file_url("files://x"));

    // What the hover shows: controls and direction overrides replaced, long targets cut.
    EXPECT_EQ(link_target_label("https://h/a\x1b[31mb"), "https://h/a\uFFFD[31mb");
    // The last byte, \xff, is not valid UTF-8 and is replaced just like the direction override.
    EXPECT_EQ(link_target_label("https://h/\u202Etxt.exe\xff"), "https://h/\uFFFDtxt.exe\uFFFD");
    EXPECT_EQ(link_target_label(std::string(300, 'a')), std::string(300, 'a'));
    // The limit is 300: that many letters stay whole, and one more is replaced by an ellipsis.
    EXPECT_EQ(link_target_label(std::string(301, 'a')), std::string(300, 'a') + "\u2026");
}

TEST_F(Links, OpenLink) {
    nbtest::TempDir work{"nb-term-links"};
    ui::App app{base::system_clock(), 1};
    std::vector<std::string> opened;
    // Records the URLs instead of handing them to the desktop, so the test starts no browser.
    ui::set_url_opener(app, [&](const std::string& u) { opened.push_back(u); });
    // The program just sleeps; the test needs a live terminal, not its output.
    auto t = open_terminal(app, {.folder = work.path(), .hive = work / "hive", .setting = "/bin/sh -c 'exec sleep 60'"});
    ASSERT_TRUE(t) << t.error().message();
    std::vector<TerminalOpenPath> paths;
    auto sub = app.subscribe<TerminalEvent>(t->id(), [&](const TerminalEvent& e, ui::App&) {
        if (auto* p = std::get_if<TerminalOpenPath>(&e)) paths.push_back(*p);
    });
    // Four links, two results: the ftp URL goes to the opener unchanged, even with its space, and
    // the path under "~" becomes an event. The file URL of a folder and the relative path produce
    // neither.
    t->update(app, [&](Terminal& v, ui::Context<Terminal>& cx) {
        v.open_link(Link{UrlTarget{"ftp://x y"}, {}, {}}, cx);
        v.open_link(Link{UrlTarget{"file://" + dir + "/folder.d"}, {}, {}}, cx);
        v.open_link(Link{PathTarget{"~/notes/plan.md", 12}, {}, {}}, cx);
        v.open_link(Link{PathTarget{"relative.md", std::nullopt}, {}, {}}, cx);
    });
    EXPECT_EQ(opened, (std::vector<std::string>{"ftp://x y"}));
    ASSERT_EQ(paths.size(), 1u);
    // The event carries the full path with "~" already expanded, so a subscriber need not resolve
    // it.
    EXPECT_EQ(paths[0].path, (env.home() / "notes" / "plan.md").string());
    EXPECT_FALSE(paths[0].is_folder);
}

}  // namespace
}  // namespace terminal
