// Terminals of a project with real pseudo-terminals: probe shells set as the configured shell
// report what they were given; the project's slots follow their shells.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/toasts.hpp"
#include "app/workspace/terminal_labels.hpp"
#include "app/terminal/terminal.hpp"
#include "app/workspace/project.hpp"
#include "hive/bee_writer.hpp"
#include "hive/paths.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "hive/trace.hpp"
#include "ui/tests/support/run_until.hpp"

namespace workspace {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// getline adds no empty line after a final newline, so "a\n" gives one line. Text holding a
// newline of its own would come out as two.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// What is not passed keeps its default. With no panes the project opens one fresh terminal, and
// the counter starts from 0.
shell::ProjectState project_at(std::string root, std::vector<std::string> panes = {}) {
    shell::ProjectState s;
    s.root = std::move(root);
    s.panes = std::move(panes);
    return s;
}

// A test sets a probe script as the shell, opens a project, turns the UI loop with run_until and
// then reads what the probe left in out. Members are destroyed in reverse order, so the app goes
// before the temporary folders and the environment that its shells and feeds use.
class Terminals : public ::testing::Test {
protected:
    nbtest::TempEnv env;
    nbtest::TempDir work{"nb-terminals"};
    ui::App app{base::system_clock(), 2};
    // The blank in the name shows in the tests: the hive slug becomes My-App while the display
    // name stays My App.
    fs::path folder = work / "My App";
    fs::path out = work / "out";

    void SetUp() override {
        fs::create_directories(folder);
        fs::create_directories(out);
        fs::create_directories(env.bees_home() / "bin");
        // The hook test calls bees by name from its shell. It is found because a terminal puts
        // this bin folder at the front of PATH.
        fs::copy_file(NB_BEES_PROGRAM, env.bees_home() / "bin" / "bees");
        set_shell(std::nullopt);
    }
    void TearDown() override { set_shell(std::nullopt); }

    // Writes the shell program setting, or clears it when given nothing. A terminal reads it while
    // opening, so call this before open_project or add_terminal; shells already running keep
    // going. A failed assertion here leaves this helper alone, and the test body runs on.
    void set_shell(std::optional<std::string> program) {
        std::optional<std::string> error;
        std::string_view key[] = {"terminal", "shell", "program"};
        std::optional<base::Json> value;
        if (program) value = base::Json(*program);
        shell::write_setting(error, key, value, ui::Window::Appearance::Light, app);
        ASSERT_FALSE(error) << *error;
    }

    // A probe script: writes its argv, folder and environment, then runs `then`.
    std::string probe(const std::string& name, const std::string& then) {
        fs::path p = work / name;
        // The argv and env files are written under another name and then moved, so a test that
        // sees one finds it complete. The env file comes last: once it exists, argv and pwd are
        // finished too. The text in `then` can use $d, and "exec sleep 600" keeps the terminal
        // open without a second process.
        nbtest::write_text(p, "#!/bin/sh\n"
                              "d='" + out.string() + "'\n"
                              "printf '%s\\n' \"$0\" \"$@\" > \"$d/argv.tmp\" && mv \"$d/argv.tmp\" \"$d/argv\"\n"
                              "pwd > \"$d/pwd\"\n"
                              "env > \"$d/env.tmp\" && mv \"$d/env.tmp\" \"$d/env\"\n" +
                                  then + "\n");
        ::chmod(p.c_str(), 0755);
        return p.string();
    }

    template <class P>
    bool run_until(P pred, std::chrono::seconds limit = 30s) {
        return uitest::run_until(app, pred, limit);
    }
    // Runs the UI for a while, for things that must not happen.
    void run_for(std::chrono::milliseconds d) {
        // The steady clock keeps the wait at its full length when the system time is changed. The
        // short sleep leaves time for the reader and watcher threads to hand over new work.
        auto end = std::chrono::steady_clock::now() + d;
        while (std::chrono::steady_clock::now() < end) {
            app.foreground().run_ready();
            std::this_thread::sleep_for(2ms);
        }
    }
    bool exists(const fs::path& p) { return fs::exists(p); }
    // Splits at the first equals sign, so a value may hold more of them. A line without one, such
    // as the rest of a value that spans lines, is dropped. The env file has to exist already.
    std::map<std::string, std::string> probe_env() {
        std::map<std::string, std::string> m;
        for (auto& l : lines_of(nbtest::read_text(out / "env"))) {
            auto eq = l.find('=');
            if (eq != std::string::npos) m[l.substr(0, eq)] = l.substr(eq + 1);
        }
        return m;
    }
    const Project& p(const ui::Entity<Project>& e) { return e.read(app); }
    // Runs fn inside the project's update, because the workspace functions need both the project
    // and its context.
    template <class F>
    void edit(const ui::Entity<Project>& e, F fn) {
        e.update(app, [&](Project& pr, ui::Context<Project>& cx) { fn(pr, cx); });
    }
    std::vector<std::string> hive_names(const Project& pr) {
        std::vector<std::string> v;
        for (auto& s : pr.slots) v.push_back(s.hive_name);
        return v;
    }
    // A hives folder that does not exist yet sets ec, so the count is 0 and nothing is thrown.
    std::size_t hive_folders() {
        std::size_t n = 0;
        std::error_code ec;
        for (auto it = fs::directory_iterator(hive::hives_dir(), ec); !ec && it != fs::directory_iterator(); ++it) ++n;
        return n;
    }
    // Adds the comparison as 0 or 1, so other kinds of toast are not counted.
    std::size_t error_toasts() {
        std::size_t n = 0;
        for (auto& t : shell::toast_list(app).items) n += t.kind == shell::ToastKind::Error;
        return n;
    }
};

TEST_F(Terminals, ProbeSeesFolderArgvAndEnvironment) {
    set_shell(probe("probe", "exec sleep 600"));
    auto project = open_project(app, project_at(folder.string()));
    ASSERT_TRUE(run_until([&] { return exists(out / "env"); }));
    ASSERT_EQ(p(project).slots.size(), 1u);
    const auto& slot = p(project).slots[0];
    // The name is built as slug, seconds and counter. The seconds are not known to the test, so it
    // checks the two ends.
    EXPECT_TRUE(slot.hive_name.starts_with("My-App-")) << slot.hive_name;
    EXPECT_TRUE(slot.hive_name.ends_with("-1")) << slot.hive_name;  // the saved counter 0, plus 1
    EXPECT_EQ(p(project).next, 1u);
    EXPECT_EQ(p(project).active_slot, 0u);
    // One line means that the script saw its own path as $0 and no arguments.
    EXPECT_EQ(lines_of(nbtest::read_text(out / "argv")), (std::vector<std::string>{(work / "probe").string()}));
    EXPECT_EQ(nbtest::read_text(out / "pwd"), folder.string() + "\n");
    auto e = probe_env();
    fs::path hive = hive::hives_dir() / slot.hive_name;
    EXPECT_EQ(e["BEES_HIVE"], hive.string());
    EXPECT_EQ(e["TERM_PROGRAM"], "NuvrinBees");
    EXPECT_EQ(e["COLORTERM"], "truecolor");
    EXPECT_EQ(e["PATH"], (env.bees_home() / "bin").string() + ":" + std::getenv("PATH"));
    EXPECT_EQ(e["HOME"], env.home().string());
    // The hive folder and its missing parents are private.
    EXPECT_EQ(nbtest::file_mode(hive) & 0777, 0700u);
    EXPECT_EQ(nbtest::file_mode(hive::hives_dir()) & 0777, 0700u);
}

TEST_F(Terminals, ShellFormsAndPath) {
    struct Case {
        std::string setting;
        std::optional<std::string> path;
        std::vector<std::string> argv;
        std::string want_path;
    };
    std::string plain = probe("plain", "exec sleep 600");
    fs::path spaced_dir = work / "with space";
    fs::create_directories(spaced_dir);
    fs::path spaced = spaced_dir / "probe sh";
    // copy_file carries the permission bits over, so the copy is executable as well. That is what
    // lets its path be taken whole, blank included, in the first case.
    fs::copy_file(plain, spaced);
    std::string bin = (env.bees_home() / "bin").string();
    // Copied into a string now, because the loop below changes PATH.
    std::string inherited = std::getenv("PATH");
    std::string sys = [] {
        std::string o(::confstr(_CS_PATH, nullptr, 0), '\0');
        ::confstr(_CS_PATH, o.data(), o.size());
        o.pop_back();
        return o;
    }();
    // The cases cover a bare path with a blank, a quoted path with two arguments, an unset PATH
    // that falls back to the system's, and a trailing empty entry that has to survive.
    const Case cases[] = {
        {spaced.string(), inherited, {spaced.string()}, bin + ":" + inherited},
        {"'" + plain + "' one \"two words\"", inherited, {plain, "one", "two words"}, bin + ":" + inherited},
        {plain, std::nullopt, {plain}, bin + ":" + sys},
        {plain, "/usr/bin:/bin:", {plain}, bin + ":/usr/bin:/bin:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        // Files left by the case before would end the wait at once and be checked in place of the
        // new ones.
        fs::remove(out / "env");
        fs::remove(out / "argv");
        // Set before the project opens, because the child's environment is put together while the
        // terminal starts.
        nbtest::ScopedEnv path("PATH", c.path);
        set_shell(c.setting);
        auto project = open_project(app, project_at(folder.string()));
        ASSERT_TRUE(run_until([&] { return exists(out / "env") && exists(out / "argv"); }));
        EXPECT_EQ(lines_of(nbtest::read_text(out / "argv")), c.argv);
        EXPECT_EQ(probe_env()["PATH"], c.want_path);
    }
}

// With BEES_HOME ending in da:ta, the bin folder would split into two PATH entries that both name
// the wrong place. The shell gets the inherited PATH unchanged instead.
TEST_F(Terminals, BinHoldingAColonLeavesPathAlone) {
    fs::path odd = work / "da:ta";
    fs::create_directories(odd);
    nbtest::ScopedEnv home("BEES_HOME", odd.string());
    set_shell(probe("probe", "exec sleep 600"));
    auto project = open_project(app, project_at(folder.string()));
    ASSERT_TRUE(run_until([&] { return exists(out / "env"); }));
    EXPECT_EQ(probe_env()["PATH"], std::getenv("PATH"));
}

TEST_F(Terminals, ShellGetsOnlyTheStandardDescriptors) {
    // The shell writes its pid and becomes sleep, which keeps what the shell was given.
    fs::path pid_file = out / "pid";
    // The setting splits into /bin/sh, -c and one quoted script. exec keeps the process id, so the
    // id written by the shell later names sleep, and the move makes sure that the file is never
    // seen half written.
    set_shell("/bin/sh -c 'echo $$ > " + (out / "pid.tmp").string() + "; mv " + (out / "pid.tmp").string() + " " +
              pid_file.string() + "; exec sleep 600'");
    auto project = open_project(app, project_at(folder.string()));
    ASSERT_TRUE(run_until([&] { return exists(pid_file); }));
    fs::path fds = fs::path("/proc") / lines_of(nbtest::read_text(pid_file)).at(0) / "fd";
    std::set<std::string> got;
    // The set is built anew on each turn, so a descriptor seen early does not stay in it. A folder
    // that cannot be read gives an empty set and the wait goes on.
    ASSERT_TRUE(run_until([&] {
        got.clear();
        std::error_code ec;
        for (auto it = fs::directory_iterator(fds, ec); !ec && it != fs::directory_iterator(); ++it)
            got.insert(it->path().filename().string());
        // Until exec the shell may still hold its own.
        return got == std::set<std::string>{"0", "1", "2"};
    }, 10s)) << got.size();
}

TEST_F(Terminals, MissingProgramLeavesNoSlot) {
    // No executable has this whole text as its path, so it is split at the blanks. The program
    // tried is the path ending in /no, with "such" and "shell" as its arguments.
    set_shell((work / "no such shell").string());
    // The capture covers just the open call, so the message has to be printed before open_project
    // returns.
    testing::internal::CaptureStderr();
    auto project = open_project(app, project_at(folder.string()));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("nuvrin-bees: cannot open a pseudo terminal: "), std::string::npos) << err;
    EXPECT_TRUE(p(project).slots.empty());
    // kNoSlot marks a project without slots. Index 0 would point past the end of the empty list.
    EXPECT_EQ(p(project).active_slot, kNoSlot);
    ASSERT_EQ(error_toasts(), 1u);
    EXPECT_TRUE(shell::toast_list(app).items.back().title->starts_with("Cannot open a terminal: "));
    // Selecting or closing in a project without slots changes nothing.
    edit(project, [](Project& pr, auto& cx) {
        select_project_terminal(pr, 0, cx);
        close_terminal(pr, 12345, cx);
    });
    EXPECT_TRUE(p(project).slots.empty());
    // A second failure replaces the keyed toast.
    edit(project, [](Project& pr, auto& cx) { add_terminal(pr, cx); });
    EXPECT_EQ(error_toasts(), 1u);
}

TEST_F(Terminals, RememberedPanesOpenInOrderWithTheirHives) {
    // One hive with traces and a flying bee, as the console program leaves them.
    fs::path busy = hive::hives_dir() / "busy-1-1";
    // The hive is filled before the project opens, so the feed's first read already finds it.
    fs::create_directories(busy / "worker");
    std::string traces;
    for (int i = 0; i < 3; ++i) {
        hive::Trace t;
        t.at = 1000 + i;
        t.tool = "Read";
        traces += hive::trace_to_line(t) + "\n";
    }
    nbtest::write_text(busy / "trace.jsonl", traces);
    // Just the name and the start are set. The feed counts such a bee as flying, which gives the 1
    // expected below.
    hive::Meta meta;
    meta.name = "worker";
    meta.started_at = 100;
    ASSERT_TRUE(hive::write_meta(busy / "worker", meta));

    set_shell(probe("probe", "exec sleep 600"));
    // Remembered hives are opened under the names given here, so they use up no numbers: the
    // counter is still 7 after three of them.
    auto state = project_at(folder.string(), {"busy-1-1", "b-1-2", "c-1-3"});
    state.next = 7;
    // The second name belongs to no pane. It is accepted on opening and is gone from the saved
    // state.
    state.names = {{"b-1-2", "Builder"}, {"gone-1-9", "Nobody"}};
    auto project = open_project(app, state);
    const Project& pr = p(project);
    ASSERT_EQ(hive_names(pr), (std::vector<std::string>{"busy-1-1", "b-1-2", "c-1-3"}));
    EXPECT_EQ(pr.active_slot, 0u);
    EXPECT_EQ(pr.next, 7u);
    EXPECT_FALSE(pr.slots[0].custom_name);
    EXPECT_EQ(pr.slots[1].custom_name, "Builder");
    // The feed's first read runs on the pool; once in, it holds the traces and the bee.
    ASSERT_TRUE(run_until([&] {
        const feed::Feed& f = pr.slots[0].feed.read(app);
        return !f.first_read_pending && !feed::feed_passing(f);
    }));
    const feed::Feed& f = pr.slots[0].feed.read(app);
    EXPECT_EQ(f.traces.size(), 3u);
    EXPECT_EQ(feed::flying_bees(f), 1u);
    EXPECT_EQ(f.project_root, folder);
    EXPECT_EQ(terminal::terminal_title(pr.slots[1], 1, app), "Builder");
    // The index counts from 0 and the label from 1, so slot 2 without any other name is Terminal
    // 3.
    EXPECT_EQ(terminal::terminal_title(pr.slots[2], 2, app), "Terminal 3");
    // The saved form keeps the order, the given names and the counter; unknown names vanish.
    auto saved = project_state(pr, app);
    EXPECT_EQ(saved.panes, state.panes);
    EXPECT_EQ(saved.names, (std::map<std::string, std::string>{{"b-1-2", "Builder"}}));
    EXPECT_EQ(saved.next, 7u);
    // A fresh terminal continues the counter.
    edit(project, [](Project& p2, auto& cx) { add_terminal(p2, cx); });
    EXPECT_TRUE(p(project).slots.back().hive_name.ends_with("-8"));
    // The new terminal goes to the end of the list, at index 3, and becomes the active one.
    EXPECT_EQ(p(project).active_slot, 3u);
    auto entries = terminal::terminal_entries({project}, app);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[1].label, "Builder");
    EXPECT_EQ(entries[3].slot_index, 3u);
    EXPECT_EQ(entries[3].project_name, "My App");
    // The probe has become sleep, which is not reported as a running program.
    EXPECT_FALSE(entries[3].program);
}

TEST_F(Terminals, BadAndFailingPanes) {
    std::string probe_sh = probe("probe", "exec sleep 600");
    set_shell(probe_sh);
    testing::internal::CaptureStderr();
    // Four of the five names are refused: the parent folder, one with a slash, the empty one and
    // one of 300 bytes. The good one between them still opens.
    auto state = project_at(folder.string(), {"..", "a/b", "", "ok-1-1", std::string(300, 'x')});
    auto project = open_project(app, state);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(hive_names(p(project)), (std::vector<std::string>{"ok-1-1"}));
    std::size_t skipped = 0;
    // The step of one after a match moves the search past it, so each message is counted once.
    for (std::size_t at = 0; (at = err.find("nuvrin-bees: skipped a terminal with a bad hive name", at)) != std::string::npos; ++at)
        ++skipped;
    EXPECT_EQ(skipped, 4u);
    EXPECT_EQ(hive_folders(), 1u);  // nothing made for the bad names
    EXPECT_FALSE(exists(hive::hives_dir().parent_path() / "a"));

    // Panes whose shell cannot start are kept, after the open ones, with their names.
    set_shell((work / "typo").string());
    testing::internal::CaptureStderr();
    auto broken = project_at(folder.string(), {"p-1-1", "p-1-2"});
    broken.names = {{"p-1-2", "Two"}};
    auto failing = open_project(app, broken);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(p(failing).slots.empty());
    // The saved state lists these panes although there are no slots for them. Without that, one
    // mistyped setting followed by a save would lose the user's hives and names.
    auto saved = project_state(p(failing), app);
    EXPECT_EQ(saved.panes, broken.panes);
    EXPECT_EQ(saved.names, broken.names);
}

TEST_F(Terminals, ReadingIsReopenedOnlyWhenARegularFile) {
    set_shell(probe("probe", "exec sleep 600"));
    nbtest::write_text(folder / "notes.md", "# hi\n");
    fs::create_directories(folder / "dir");
    // Opening a FIFO for reading blocks while nobody writes to it, so treating this one as a file
    // could hang the test.
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    ::symlink((folder / "notes.md").c_str(), (folder / "link").c_str());
    struct Case {
        std::string reading;
        bool opened;
    };
    // A link counts as what it points to. The file deleted.md is never made, so it stands for one
    // that vanished since the last save.
    const Case cases[] = {{(folder / "notes.md").string(), true}, {(folder / "link").string(), true},
                          {(folder / "deleted.md").string(), false}, {(folder / "dir").string(), false},
                          {(folder / "fifo").string(), false}};
    for (const auto& c : cases) {
        auto state = project_at(folder.string());
        state.reading = c.reading;
        auto project = open_project(app, state);
        // The project, its reader and the tree's selection have to agree on the file, so all three
        // are checked when it opens. A refused path leaves both the project and the reader without
        // one.
        EXPECT_EQ(p(project).reading.has_value(), c.opened) << c.reading;
        const auto& r = p(project).reader.read(app);
        EXPECT_EQ(r.path.has_value(), c.opened) << c.reading;
        if (c.opened) {
            EXPECT_EQ(p(project).file_tree.read(app).selected, c.reading);
        }
    }
}

TEST_F(Terminals, RootFolderAndTrailingSlash) {
    set_shell(probe("probe", "exec sleep 600"));
    auto root = open_project(app, project_at("/"));
    EXPECT_EQ(p(root).display_name, "/");
    ASSERT_EQ(p(root).slots.size(), 1u);
    // The display name / gives the slug "-", and the dash before the seconds follows it, hence two
    // dashes.
    EXPECT_TRUE(p(root).slots[0].hive_name.starts_with("--")) << p(root).slots[0].hive_name;
    auto trailing = open_project(app, project_at(folder.string() + "/"));
    EXPECT_EQ(p(trailing).display_name, "My App");
    // The slash is dropped from the display name but stays in the stored root.
    EXPECT_EQ(p(trailing).root, folder.string() + "/");
}

TEST_F(Terminals, SelectCloseAndMove) {
    set_shell(probe("probe", "exec sleep 600"));
    // The panes have one-letter names, so the order of the slots can be read straight from the
    // hive names.
    auto project = open_project(app, project_at(folder.string(), {"A", "B", "C", "D", "E"}));
    int changed = 0;
    auto sub = app.subscribe<ProjectEvent>(project.id(), [&](const ProjectEvent& e, ui::App&) {
        changed += e == ProjectEvent::Changed;
    });
    // Terminals are closed by id and not by index. The ids are taken while all five are open, so
    // all[3] still means D after the indices have shifted.
    auto ids = [&] {
        std::vector<ui::EntityId> v;
        for (auto& s : p(project).slots) v.push_back(s.terminal.id());
        return v;
    };
    auto all = ids();
    // Select: out of range changes nothing; in a live project the new feed goes live, the old one not.
    edit(project, [](Project& pr, auto& cx) { select_project_terminal(pr, 7, cx); });
    EXPECT_EQ(changed, 0);
    // Both calls together raise the count by one: going live sends no Changed event, selecting
    // does.
    edit(project, [](Project& pr, auto& cx) {
        set_project_live(pr, true, cx);
        select_project_terminal(pr, 3, cx);
    });
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(p(project).slots[3].feed.read(app).live);
    EXPECT_FALSE(p(project).slots[0].feed.read(app).live);
    // Close the active one at 3 of 5: index 2 becomes active.
    edit(project, [&](Project& pr, auto& cx) { close_terminal(pr, all[3], cx); });
    EXPECT_EQ(hive_names(p(project)), (std::vector<std::string>{"A", "B", "C", "E"}));
    EXPECT_EQ(p(project).active_slot, 2u);
    EXPECT_TRUE(p(project).slots[2].feed.read(app).live);
    EXPECT_EQ(changed, 2);
    // An earlier one: the same terminal stays active one lower; a later one: nothing moves.
    edit(project, [&](Project& pr, auto& cx) { close_terminal(pr, all[0], cx); });
    EXPECT_EQ(p(project).active_slot, 1u);
    EXPECT_EQ(p(project).slots[1].hive_name, "C");
    // E sits after the active C, so the index stays 1. This is the fourth event: one selection and
    // three closings.
    edit(project, [&](Project& pr, auto& cx) { close_terminal(pr, all[4], cx); });
    EXPECT_EQ(p(project).active_slot, 1u);
    EXPECT_EQ(changed, 4);
    // Unknown id: nothing, no event.
    edit(project, [&](Project& pr, auto& cx) { close_terminal(pr, all[4], cx); });
    EXPECT_EQ(changed, 4);
    // The active one at 0: the one after it takes index 0.
    edit(project, [&](Project& pr, auto& cx) { select_project_terminal(pr, 0, cx); });
    edit(project, [&](Project& pr, auto& cx) { close_terminal(pr, all[1], cx); });
    EXPECT_EQ(hive_names(p(project)), (std::vector<std::string>{"C"}));
    EXPECT_EQ(p(project).active_slot, 0u);
    // The only one: a fresh terminal with the next number takes its place.
    std::uint32_t next = p(project).next;
    edit(project, [&](Project& pr, auto& cx) { close_terminal(pr, all[2], cx); });
    ASSERT_EQ(p(project).slots.size(), 1u);
    // A project is not left empty when its last terminal is closed. The counter was copied before
    // the closing because the replacement raises it.
    EXPECT_TRUE(p(project).slots[0].hive_name.ends_with("-" + std::to_string(next + 1)));
    EXPECT_EQ(p(project).active_slot, 0u);
    // The project is still live, so the feed of the replacement starts live too.
    EXPECT_TRUE(p(project).slots[0].feed.read(app).live);
}

TEST_F(Terminals, MoveAndRename) {
    set_shell(probe("probe", "exec sleep 600"));
    auto project = open_project(app, project_at(folder.string(), {"A", "B", "C"}));
    int changed = 0;
    auto sub = app.subscribe<ProjectEvent>(project.id(), [&](const ProjectEvent&, ui::App&) { ++changed; });
    // Makes B active, so that the move below has an active slot to carry along. The count is then
    // cleared to leave out the event of this selection.
    edit(project, [](Project& pr, auto& cx) { select_project_terminal(pr, 1, cx); });
    changed = 0;
    edit(project, [](Project& pr, auto& cx) {
        // Moving a slot onto itself does nothing. Index 5 is past the end of three slots and is
        // ignored, not cut down to the last place.
        move_terminal(pr, 1, 1, cx);
        move_terminal(pr, 0, 5, cx);
    });
    EXPECT_EQ(changed, 0);
    // C goes from 2 to 0 and pushes A and B up by one. B stays the active terminal, so the active
    // index follows it from 1 to 2.
    edit(project, [](Project& pr, auto& cx) { move_terminal(pr, 2, 0, cx); });
    EXPECT_EQ(hive_names(p(project)), (std::vector<std::string>{"C", "A", "B"}));
    EXPECT_EQ(p(project).active_slot, 2u);
    EXPECT_EQ(changed, 1);

    struct Case {
        std::string hive, text;
        std::optional<std::string> want;
        int events;
    };
    // The cases build on each other, as A keeps its name from one to the next. Trimming also takes
    // the ideographic and the no-break space. Blank text clears the name, and an unknown hive
    // changes nothing, so the last case still finds none and counts no event.
    const Case cases[] = {
        {"A", "  word \t", "word", 1},
        {"A", "\xE3\x80\x80 wide \xC2\xA0", "wide", 1},
        {"A", " \n ", std::nullopt, 1},
        {"gone", "x", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        changed = 0;
        edit(project, [&](Project& pr, auto& cx) { set_terminal_name(pr, c.hive, c.text, cx); });
        // Slot 1 holds A since the move above.
        EXPECT_EQ(p(project).slots[1].custom_name, c.want) << c.text;
        EXPECT_EQ(changed, c.events) << c.text;
    }
}

TEST_F(Terminals, ExitShowsTheLastOutputAndReplacesTheLastSlot) {
    // The shell prints and ends well after starting: its output is on the grid when Exited comes.
    set_shell(probe("probe", "sleep 2.2; printf 'last words\\n'; exit 3"));
    auto project = open_project(app, project_at(folder.string()));
    ASSERT_EQ(p(project).slots.size(), 1u);
    auto first = p(project).slots[0].terminal;
    std::vector<std::string> screen;
    std::optional<int> status;
    // The screen is copied inside the handler, because the project replaces the slot on the same
    // exit. std::get would throw if an event of another kind came.
    auto sub = app.subscribe<terminal::TerminalEvent>(first.id(), [&](const terminal::TerminalEvent& e, ui::App& a) {
        status = std::get<terminal::TerminalExited>(e).status;
        screen = first.read(a).screen_lines();
    });
    std::string old_hive = p(project).slots[0].hive_name;
    ASSERT_TRUE(run_until([&] { return status.has_value(); }));
    EXPECT_EQ(status, 3);
    EXPECT_NE(std::find(screen.begin(), screen.end(), "last words"), screen.end());
    // The project replaced its only terminal with a fresh one.
    ASSERT_EQ(p(project).slots.size(), 1u);
    EXPECT_NE(p(project).slots[0].hive_name, old_hive);
    // A shell that ran for over two seconds does not count as one that failed to stay up, so the
    // count stays at 0 and there is no toast.
    EXPECT_EQ(p(project).quick_replacements, 0u);
    EXPECT_EQ(error_toasts(), 0u);
}

TEST_F(Terminals, AShellThatCannotStayUpStopsAfterThreeReplacements) {
    // This program ends at once with status 1, the number the toast shows below.
    set_shell("/bin/false");
    auto project = open_project(app, project_at(folder.string()));
    ASSERT_TRUE(run_until([&] { return p(project).slots.empty(); }));
    // Leaves time for a further replacement to appear, which would be wrong at this point.
    run_for(300ms);
    EXPECT_TRUE(p(project).slots.empty());
    // The first terminal and its three replacements each made a hive folder, and the folders stay
    // after the shells have ended.
    EXPECT_EQ(hive_folders(), 4u);
    EXPECT_EQ(error_toasts(), 1u);
    EXPECT_EQ(*shell::toast_list(app).items.back().title, "The shell ended right after starting (status 1).");
    EXPECT_EQ(p(project).active_slot, kNoSlot);
    // A terminal the user asks for starts the count again.
    edit(project, [](Project& pr, auto& cx) { add_terminal(pr, cx); });
    // Four more folders on top of the first 4 make 8: the terminal asked for gets three
    // replacements of its own.
    ASSERT_TRUE(run_until([&] { return p(project).slots.empty() && hive_folders() == 8; }));
}

TEST_F(Terminals, TitlesAndMention) {
    // The single quotes keep the backslashes for printf, which sends the escape sequence that sets
    // the title to "built". Echo is then turned off, and cat copies the typed text to a file.
    set_shell("/bin/sh -c 'printf \"\\033]0;built\\007\"; stty -echo; cat > " + (out / "typed").string() + "'");
    auto project = open_project(app, project_at(folder.string()));
    ASSERT_EQ(p(project).slots.size(), 1u);
    const auto& slot = p(project).slots[0];
    // The UI loop has not run since the project opened, so the title sent by the shell has not
    // come in yet and the number is shown.
    EXPECT_EQ(terminal::terminal_title(slot, 0, app), "Terminal 1");
    ASSERT_TRUE(run_until([&] { return slot.terminal.read(app).title() == "built"; }));
    EXPECT_EQ(terminal::terminal_title(slot, 0, app), "built");
    edit(project, [](Project& pr, auto& cx) { set_terminal_name(pr, pr.slots[0].hive_name, "Mine", cx); });
    EXPECT_EQ(terminal::terminal_title(p(project).slots[0], 0, app), "Mine");
    // Mentions: quoted when holding a blank; refused with a control character.
    // The reader's mention button reaches the active terminal through the project.
    p(project).reader.update(app, [](reader::FileReader&, ui::Context<reader::FileReader>& rcx) {
        rcx.emit(reader::ReaderEvent{reader::ReaderEvent::Mention{"src/a b.rs"}});
    });
    edit(project, [](Project& pr, auto& cx) {
        // The carriage return would send the line in the shell. U+009B is a control character
        // above the ASCII range, written as two bytes in UTF-8, so looking for bytes below 0x20
        // alone would miss it.
        mention_in_active_terminal(pr, "x\ry", cx);
        mention_in_active_terminal(pr, "x\xC2\x9By", cx);
        mention_in_active_terminal(pr, "src/main.rs", cx);
    });
    edit(project, [](Project& pr, auto& cx) {
        // The terminal driver hands cat a line at a time. The carriage return is turned into a
        // newline, which completes the line, and the 0x04 after it is the end of file that lets
        // cat finish.
        pr.slots[0].terminal.update(cx.app(), [](terminal::Terminal& t, auto& tcx) { t.write_to_pty("\r\x04", tcx); });
    });
    ASSERT_TRUE(run_until([&] { return nbtest::read_text(out / "typed").find('\n') != std::string::npos; }));
    // A blank follows each mention, so the next one does not run into it. The two refused mentions
    // left nothing behind, not even a blank.
    EXPECT_EQ(nbtest::read_text(out / "typed"), "@\"src/a b.rs\" @src/main.rs \n");
}

// Follows one tool call from JSON on the standard input of bees, run inside the terminal's shell,
// to the feed of that same slot.
TEST_F(Terminals, HookRoadReachesTheFeed) {
    const std::string payload =
        R"({"session_id":"s1","transcript_path":"/t/s1.jsonl","cwd":"/w","hook_event_name":"PreToolUse",)"
        R"("tool_name":"Bash","tool_input":{"command":"ls -la"},"tool_use_id":"toolu_9"})";
    nbtest::write_text(work / "payload.json", payload);
    // The semicolons make the script write the hooked file whether or not the hook succeeds, so
    // that file shows just that the call returned.
    set_shell(probe("probe", "sleep 0.5; bees hook --cli claude < '" + (work / "payload.json").string() +
                                  "'; echo done > \"$d/hooked\"; exec sleep 600"));
    auto project = open_project(app, project_at(folder.string()));
    ASSERT_EQ(p(project).slots.size(), 1u);
    const auto& f = p(project).slots[0].feed;
    ASSERT_TRUE(run_until([&] { return !f.read(app).traces.empty(); }));
    EXPECT_TRUE(run_until([&] { return exists(out / "hooked"); }));
    const auto& t = f.read(app).traces.front();
    // The feed's tool comes from tool_name, its command from inside tool_input, and its id from
    // tool_use_id.
    EXPECT_EQ(t.tool, "Bash");
    EXPECT_EQ(t.command, "ls -la");
    EXPECT_EQ(t.id, "toolu_9");
}

TEST_F(Terminals, FreshNamesAreNeverShared) {
    set_shell(probe("probe", "exec sleep 600"));
    // A folder already in hives under the fresh name (another project of the same slug, this
    // second) makes the counter move on.
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The name holds the second in which it is made. Taking counter 1 for twenty seconds ahead
    // makes the clash certain even if the clock moves on before the project opens.
    for (auto s = now; s < now + 20; ++s) fs::create_directories(hive::hives_dir() / fresh_hive_name("My-App", s, 1));
    auto a = open_project(app, project_at(folder.string()));
    ASSERT_EQ(p(a).slots.size(), 1u);
    EXPECT_TRUE(p(a).slots[0].hive_name.ends_with("-2")) << p(a).slots[0].hive_name;
    // The number that was skipped counts as used, so the saved counter is 2 and not 1.
    EXPECT_EQ(p(a).next, 2u);
}

TEST_F(Terminals, TreeAndReaderEventsMoveTheReadingPath) {
    set_shell(probe("probe", "exec sleep 600"));
    fs::create_directories(folder / "lib" / "a");
    nbtest::write_text(folder / "lib" / "a" / "b.rs", "fn main() {}\n");
    auto project = open_project(app, project_at(folder.string()));
    std::vector<ProjectEvent> events;
    auto sub = app.subscribe<ProjectEvent>(project.id(), [&](const ProjectEvent& e, ui::App&) { events.push_back(e); });
    // On disk there is just lib/a/b.rs; src is not made. The path under src is still taken as the
    // file being read, and after the rename below it names the real file.
    std::string src = (folder / "src").string(), lib = (folder / "lib").string();
    // A link followed in the reader opens the file.
    p(project).reader.update(app, [&](reader::FileReader&, ui::Context<reader::FileReader>& rcx) {
        rcx.emit(reader::ReaderEvent{reader::ReaderEvent::Open{folder / "src" / "a" / "b.rs"}});
    });
    EXPECT_EQ(p(project).reading, src + "/a/b.rs");
    EXPECT_EQ(events, (std::vector<ProjectEvent>{ProjectEvent::FileOpened}));
    // Sends the event as if the tree had done the work. Nothing on disk is renamed or removed.
    auto tree_event = [&](files::FileTreeEvent e) {
        p(project).file_tree.update(app, [&](files::FileTree&, ui::Context<files::FileTree>& tcx) { tcx.emit(e); });
    };
    // Renaming something else changes nothing; renaming a folder above it follows the file.
    tree_event(files::FileTreeRenamed{src + "/a/c.rs", src + "/a/d.rs"});
    // The open file's path begins with the text src/a but does not lie in src/ab, so whole path
    // segments have to be compared.
    tree_event(files::FileTreeRenamed{src + "/ab", lib});
    EXPECT_EQ(p(project).reading, src + "/a/b.rs");
    // The part below the renamed folder is kept: src/a/b.rs becomes lib/a/b.rs in the project, the
    // reader and the tree alike.
    tree_event(files::FileTreeRenamed{src, lib});
    EXPECT_EQ(p(project).reading, lib + "/a/b.rs");
    EXPECT_EQ(p(project).reader.read(app).path, fs::path(lib + "/a/b.rs"));
    EXPECT_EQ(p(project).file_tree.read(app).selected, lib + "/a/b.rs");
    EXPECT_EQ(events.back(), ProjectEvent::Changed);
    // A removal above it reloads the reader and says nothing.
    std::size_t before = events.size();
    tree_event(files::FileTreeRemoved{lib + "/a"});
    EXPECT_EQ(events.size(), before);
    // The file is already the one being read, yet opening it is announced again.
    tree_event(files::FileTreeOpen{lib + "/a/b.rs"});
    EXPECT_EQ(events.back(), ProjectEvent::FileOpened);
}

// Listing /proc/self/fd opens a descriptor of its own, which is counted too. It is there in both
// counts that are compared, so it cancels out.
std::size_t entries(const char* folder) {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); ++it) ++n;
    return n;
}

TEST_F(Terminals, ClosedSlotsLeaveNoThreadOrDescriptor) {
    set_shell(probe("probe", "exec sleep 600"));
    // Warm-up: the first terminal starts the pools and the settings record.
    { auto warm = open_project(app, project_at(folder.string())); }
    // The threads and descriptors of the warm-up terminal need time to go away. Counted too early,
    // they would raise the starting numbers, which the end could then not match.
    run_for(200ms);
    std::size_t threads = entries("/proc/self/task"), fds = entries("/proc/self/fd");
    {
        auto project = open_project(app, project_at(folder.string(), {"A", "B", "C"}));
        // Per terminal: its pty reader and its hive watcher.
        EXPECT_GE(entries("/proc/self/task"), threads + 6);
        // One terminal is closed by hand and the other two go with the project at the end of this
        // block, so both ways of ending are covered.
        edit(project, [](Project& pr, auto& cx) { close_terminal(pr, pr.slots[1].terminal.id(), cx); });
        EXPECT_EQ(p(project).slots.size(), 2u);
    }
    // The threads may end a little after the project is gone, so the test waits for the exact
    // number.
    EXPECT_TRUE(run_until([&] { return entries("/proc/self/task") == threads; }))
        << entries("/proc/self/task") << " threads, " << threads << " before";
    EXPECT_TRUE(run_until([&] { return entries("/proc/self/fd") == fds; }))
        << entries("/proc/self/fd") << " descriptors, " << fds << " before";
}

}  // namespace
}  // namespace workspace

namespace workspace {
namespace {

TEST_F(Terminals, LabelsInOrderAndAcrossProjects) {
    // A fake coding CLI first on PATH: its process name is "claude" while it sleeps.
    nbtest::write_text(env.bees_home() / "bin" / "claude", "#!/bin/sh\nsleep 0.2\necho thinking\nsleep 100\n");
    ::chmod((env.bees_home() / "bin" / "claude").c_str(), 0755);
    // An interactive shell runs a command as a foreground job of its own, so the program can be
    // told apart from the shell and stopped without ending it.
    set_shell("/bin/sh -i");
    fs::path second = work / "Other";
    fs::create_directories(second);
    auto a = open_project(app, project_at(folder.string()));
    auto b = open_project(app, project_at(second.string()));
    edit(b, [](Project& pr, auto& cx) { add_terminal(pr, cx); });
    ASSERT_EQ(p(a).slots.size(), 1u);
    ASSERT_EQ(p(b).slots.size(), 2u);
    // This refers into the slot list of the first project. It stays good because terminals are
    // added to the second project alone.
    const auto& slot = p(a).slots[0];

    // "Terminal N" in the three languages, the Chinese one with a space.
    const std::pair<std::uint8_t, const char*> names[] = {{0, "Terminal 2"}, {1, "终端 2"}, {2, "ターミナル2"}};
    for (const auto& [lang, want] : names) {
        shell::set_language(lang);
        EXPECT_EQ(terminal::terminal_title(p(b).slots[1], 1, app), want);
    }
    // The language is shared by the whole process, so it goes back to the first one for the checks
    // and tests that follow.
    shell::set_language(0);

    // The feed's conversation title counts only while the record names the claude adapter.
    slot.feed.update(app, [](feed::Feed& f, auto& cx) {
        f.session_title = "Fix the build";
        cx.notify();
    });
    // The conversation title is set, but no program is running yet, so the number is still shown.
    EXPECT_EQ(terminal::terminal_title(slot, 0, app), "Terminal 1");
    slot.terminal.update(app, [](terminal::Terminal& t, auto& cx) {
        // Hands over the event directly, as if the shell had set its title, which then replaces
        // the number.
        std::vector<term::Event> batch{term::TitleSet{"shell title"}};
        t.handle_terminal_events(batch, cx);
    });
    EXPECT_EQ(terminal::terminal_title(slot, 0, app), "shell title");
    slot.terminal.update(app, [](terminal::Terminal& t, auto& cx) { t.write_to_pty("claude\r", cx); });
    // The program is noticed some time after the command is typed, so this waits for its record.
    ASSERT_TRUE(run_until([&] { return terminal::running_program(slot.terminal.read(app)).has_value(); }));
    // The feed's title now wins over the one set by the shell. From the strongest down, a label is
    // the given name, this title while claude runs, the terminal's own title, then the number.
    EXPECT_EQ(terminal::terminal_title(slot, 0, app), "Fix the build");
    auto entries = terminal::terminal_entries({a, b}, app);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].program, "claude");
    EXPECT_EQ(entries[0].label, "Fix the build");
    EXPECT_EQ(entries[0].project_name, "My App");
    EXPECT_EQ(entries[2].project_name, "Other");
    // Entries go project by project and slot by slot: index 0 is the one terminal of the first
    // project, and 1 and 2 are those of the second.
    EXPECT_EQ(entries[2].project_index, 1u);
    EXPECT_EQ(entries[2].slot_index, 1u);
    EXPECT_FALSE(entries[2].program);
    // The given name wins over all.
    edit(a, [](Project& pr, auto& cx) { set_terminal_name(pr, pr.slots[0].hive_name, "Mine", cx); });
    EXPECT_EQ(terminal::terminal_title(p(a).slots[0], 0, app), "Mine");
    // The record goes with the program.
    p(a).slots[0].terminal.update(app, [](terminal::Terminal& t, auto& cx) { t.write_to_pty("\x03", cx); });
    ASSERT_TRUE(run_until([&] { return !terminal::running_program(p(a).slots[0].terminal.read(app)); }));
    EXPECT_FALSE(terminal::terminal_entries({a, b}, app)[0].program);
}

}  // namespace
}  // namespace workspace
