// History frames showing the detail of a commit with 100,000 changed files against one with 10
// (target at most 1.3x); frames of the open people popover with 25,000 people against 50
// (target 1.3x), with the image fetches started (at most the visible rows plus the four faces);
// and a lookup of 12 candidates whose fake `gh` answers after 50 ms against one run alone
// (target 1.5x).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/git/avatars.hpp"
#include "app/git/git_view.hpp"
#include "app/git/people.hpp"
#include "git/graph.hpp"
#include "git/refs.hpp"
#include "platform/process.hpp"
#include "ui/overlay/image.hpp"
#include "ui/window/window.hpp"

namespace {

namespace fs = std::filesystem;

// Times view frames on generated repositories and an avatar lookup against a scripted `gh`,
// printing each large case as a ratio to a small one. The two frame scenarios share one path:
// made-up data goes into a GitState, the state becomes an entity, a view is built on it, and a
// Window draws that view under the frame timer. Each scenario makes its own App, so the runs share
// only the scratch directory and the environment it sets. That directory has to be created before
// anything else runs, and main removes it last.
double now_ms() { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Median time of one refreshed frame (render, layout, prepaint, paint).
double frame_ms(ui::Window& w, ui::App& app, int frames) {
    // `frames` must be at least 1, because the median below indexes into the samples.
    std::vector<double> t;
    for (int i = 0; i < frames; ++i) {
        // The refresh before the clock starts and the foreground work drained after it stops both
        // stay out of the sample; only draw is timed.
        w.refresh_all();
        const double a = now_ms();
        w.draw();
        t.push_back(now_ms() - a);
        app.foreground().run_until_idle();
    }
    std::sort(t.begin(), t.end());
    // With an even count this is the upper of the two middle samples: for 60 frames, index 30, the
    // 31st smallest.
    return t[t.size() / 2];
}

// The static initialiser runs once, on the first call, and points HOME and the git configuration
// of the whole process at this directory. Later calls only return the path. The process id in the
// name keeps benches running at the same time apart.
fs::path scratch() {
    static const fs::path d = [] {
        const fs::path p = fs::temp_directory_path() / fmt::format("nb-bench-git-views-{}", ::getpid());
        fs::create_directories(p / "home");
        ::setenv("HOME", (p / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (p / "config").c_str(), 1);
        ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        return p;
    }();
    return d;
}

// A straight line of commits, newest first, each naming the next one as its parent. For n = 3 the
// hashes end in 1, 2 and 3, the parents are 2, 3 and none, and each commit is 60 s older than the
// one before.
std::vector<git::Commit> commits(int n) {
    std::vector<git::Commit> out;
    for (int i = 0; i < n; ++i) {
        git::Commit c;
        c.hash = fmt::format("{:040x}", i + 1);
        c.short_hash = c.hash.substr(0, 7);
        if (i + 1 < n) c.parents = {fmt::format("{:040x}", i + 2)};
        c.author = "Ada";
        c.time = 1'700'000'000 - i * 60;
        c.subject = fmt::format("Change {}", i);
        out.push_back(std::move(c));
    }
    return out;
}

// The commit list stays at 50 rows for every call, so the number of files in the shown detail is
// the only thing that differs between two runs.
double history_frames(std::size_t files) {
    ui::App app;
    git_ui::GitState s;
    s.folder = scratch();
    // A repository is needed for the page; none of its queries run while the shown detail matches.
    s.repo = git::RepoPaths{scratch(), scratch() / ".git", scratch() / ".git"};
    s.loaded = true;
    auto list = commits(50);
    // The graph rows are computed from the list before the next line moves the list away.
    s.graph = std::make_shared<const std::vector<git::GraphRow>>(git::graph_rows(list));
    s.commits = std::make_shared<const std::vector<git::Commit>>(std::move(list));
    auto state = app.insert_entity(std::move(s));
    auto history = git_ui::new_history_view(app, state);
    git::CommitDetail d;
    // Taken from the first commit of the state, so that the shown detail matches as the note above
    // requires.
    d.hash = state.read(app).commits->front().hash;
    d.author_name = "Ada Lovelace";
    d.author_email = "ada@example.com";
    d.time = 1'700'000'000;
    d.date = "2023-11-14 22:13:20 +0000";
    d.parents = {state.read(app).commits->at(1).hash};
    d.body = "Change many files\n\nA body of two lines.";
    // A hundred files share a directory: file 250 becomes src/module2/file250.cpp.
    for (std::size_t i = 0; i < files; ++i)
        d.files.push_back({fmt::format("src/module{}/file{}.cpp", i / 100, i), std::nullopt, static_cast<std::uint32_t>(i % 50), 3});
    history.update(app, [&](git_ui::HistoryView& v, ui::Context<git_ui::HistoryView>& cx) { git_ui::apply_commit_detail(v, std::move(d), cx); });
    ui::Window w(app, ui::WindowOptions{{1100, 700}}, history);
    (void)frame_ms(w, app, 10);
    // The ten frames drawn just before are thrown away, which keeps one-time work of the first
    // draws out of the median.
    return frame_ms(w, app, 60);
}

// `frame` is the median in milliseconds, `fetches` the requests counted over the whole run, and
// `visible` the rows in view after the last frame.
struct PopoverRun {
    double frame = 0;
    std::size_t fetches = 0, visible = 0;
};

PopoverRun popover_frames(std::size_t people) {
    ui::App app;
    // Shared ownership lets the client stored in the app keep the counter alive, and the atomic
    // keeps the count right whichever thread makes a request.
    auto fetches = std::make_shared<std::atomic<std::size_t>>(0);
    // Each request is counted and answered at once with an empty 404, so no network time enters
    // the frames.
    ui::set_http_client(app, [fetches](const std::string&, std::function<void(base::Result<ui::HttpResponse>)> done) {
        ++*fetches;
        done(ui::HttpResponse{404, ""});
    });
    git_ui::GitState s;
    s.folder = scratch();
    auto list = std::make_shared<git::People>();
    for (std::size_t i = 0; i < people; ++i) {
        git::Person p;
        p.name = fmt::format("Person {}", i);
        p.email = fmt::format("p{}@example.com", i);
        // Commit counts and newest times both fall with the index, so ordering by either one gives
        // the same list.
        p.commits = static_cast<std::uint32_t>(people - i);
        p.newest_time = 1'700'000'000 - static_cast<std::int64_t>(i);
        p.newest_hash = fmt::format("{:040x}", i + 1);
        list->people.push_back(std::move(p));
    }
    list->total_commits = people * 3;
    s.people = list;
    auto state = app.insert_entity(std::move(s));
    git_ui::AvatarSources none;
    none.cli_paths.clear();
    auto facepile = git_ui::new_facepile(app, state, none);
    ui::Window w(app, ui::WindowOptions{{900, 700}}, facepile);
    w.draw();
    facepile.update(app, [&](git_ui::Facepile& f, ui::Context<git_ui::Facepile>& cx) { git_ui::toggle_people_popover(f, w, cx); });
    (void)frame_ms(w, app, 10);
    PopoverRun r;
    r.frame = frame_ms(w, app, 60);
    // Covers the first draw, the ten warm-up frames and the sixty timed ones, so an image
    // requested again on later frames would push this past the printed target.
    r.fetches = fetches->load();
    r.visible = facepile.read(app).people_scroll.visible_range().size();
    return r;
}

// Twelve runs of 50 ms one after another would take about 600 ms, roughly twelve times the single
// run, so the 1.5 target can only be met when the runs overlap.
void lookup() {
    const fs::path dir = scratch() / "lookup";
    fs::create_directories(dir / "repo");
    // Runs git inside the test repository with the environment that scratch() prepared, so the
    // user's own git configuration does not apply.
    auto git = [&](std::vector<std::string> args) {
        platform::Command c{.program = "git", .args = std::move(args), .cwd = dir / "repo", .env = platform::current_environment()};
        (void)platform::run(c);
    };
    git({"init", "-q", "-b", "main"});
    // Adding a remote only records its address in the configuration; git contacts nobody here.
    git({"remote", "add", "origin", "git@github.com:team/app.git"});
    const fs::path gh = dir / "gh";
    // The script ignores its arguments and prints the same address for every candidate. The
    // temporary stream closes at the end of this statement, so the file is complete and no longer
    // open for writing when it is executed.
    std::ofstream(gh) << "#!/bin/sh\nsleep 0.05\necho https://avatars.githubusercontent.com/u/1\n";
    ::chmod(gh.c_str(), 0755);
    const git::RepoPaths repo{dir / "repo", dir / "repo" / ".git", dir / "repo" / ".git"};
    std::vector<git_ui::AvatarCandidate> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back({fmt::format("p{}@example.com", i), fmt::format("{:040x}", i + 1)});
    const git_ui::AvatarSources sources;
    std::vector<double> all, one;
    std::size_t found = 0;
    for (int round = 0; round < 7; ++round) {
        double a = now_ms();
        // Overwritten each round, so the printed number is that of the last round.
        found = git_ui::find_github_avatars(repo, twelve, gh, sources).size();
        all.push_back(now_ms() - a);
        a = now_ms();
        (void)git::origin_url(repo);
        (void)git_ui::github_avatar_url(gh, "team/app", twelve[0].hash, twelve[0].email, sources);
        one.push_back(now_ms() - a);
    }
    std::sort(all.begin(), all.end());
    std::sort(one.begin(), one.end());
    // Seven rounds give a true middle sample, index 3.
    const double m = all[all.size() / 2], o = one[one.size() / 2];
    fmt::print("lookup: 12 candidates {:.1f} ms ({} found), the origin and one run alone {:.1f} ms, ratio {:.2f} (target <= 1.5)\n", m,
               found, o, m / o);
}

}  // namespace

// Calling scratch() first sets the environment before any app, view or child process exists.
int main() {
    (void)scratch();
    const double big = history_frames(100'000), small = history_frames(10);
    fmt::print("history: detail of 100,000 files {:.3f} ms a frame, of 10 files {:.3f} ms, ratio {:.2f} (target <= 1.3)\n", big, small,
               big / small);
    const PopoverRun many = popover_frames(25'000), few = popover_frames(50);
    fmt::print("people popover: 25,000 people {:.3f} ms a frame, 50 people {:.3f} ms, ratio {:.2f} (target <= 1.3); "
               "image fetches {} for {} visible rows + 4 faces (target <= {})\n",
               many.frame, few.frame, many.frame / few.frame, many.fetches, many.visible, many.visible + 4);
    lookup();
    // With an error code passed in, a failed cleanup does not throw after the results are printed.
    std::error_code ec;
    fs::remove_all(scratch(), ec);
}
