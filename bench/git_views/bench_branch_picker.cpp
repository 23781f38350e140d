// The branch picker over a state of 10,000 generated branches (9,900 remote), set directly: a key
// typed into the filter (entries, re-render and frame) against `fuzzy_match` alone over the same
// names (target at most 2x), and frames of the open popover while the pointer moves over its
// rows, 10,000 branches against 100 (target at most 1.3x).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "app/git/branch_picker.hpp"
#include "app/git/git_view.hpp"
#include "git/fuzzy.hpp"
#include "ui/window/window.hpp"

namespace {

namespace fs = std::filesystem;

double now_ms() { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Sorts its own copy. An even count gives the upper of the two middle values: index 20 of 40.
// There must be at least one value.
double median(std::vector<double> t) {
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// One branch in a hundred is local and the local ones come first: 10,000 gives 100 local and 9,900
// remote, 100 gives 1 and 99. Below 100 there are no local ones, and the head would be a remote
// branch.
std::vector<git::Branch> branches(std::size_t n) {
    std::vector<git::Branch> out;
    const std::size_t local = n / 100;
    for (std::size_t i = 0; i < n; ++i) {
        git::Branch b;
        b.is_remote = i >= local;
        // Branch 100 of 10,000 is origin/team26/feature-100-900. Local names have no "e", so from
        // the second key typed in `main` on, only remote names can match.
        b.name = b.is_remote ? fmt::format("origin/team{}/feature-{}-{}", i % 37, i, i * 7919 % 1000) : fmt::format("topic/local-{}", i);
        b.is_head = i == 0;
        b.author = fmt::format("Person {}", i % 50);
        // Each branch is a minute older than the one before, so the list starts out newest first.
        b.time = 1'700'000'000 - static_cast<std::int64_t>(i) * 60;
        b.subject = fmt::format("Change number {}", i);
        out.push_back(std::move(b));
    }
    return out;
}

// Members are destroyed in reverse order, so the window and the entity handles go before the app
// they were made from; keep `app` first.
struct Run {
    ui::App app;
    ui::Entity<git_ui::GitState> state;
    ui::Entity<git_ui::BranchPicker> picker;
    std::unique_ptr<ui::Window> window;

    explicit Run(std::size_t n) {
        git_ui::GitState s;
        s.folder = fs::temp_directory_path();
        s.repo = git::RepoPaths{s.folder, s.folder / ".git", s.folder / ".git"};
        s.loaded = true;
        s.branches = std::make_shared<const std::vector<git::Branch>>(branches(n));
        state = app.insert_entity(std::move(s));
        picker = git_ui::new_branch_picker(app, state);
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{{600, 700}}, picker);
        window->draw();
        picker.update(app, [&](git_ui::BranchPicker& p, ui::Context<git_ui::BranchPicker>& cx) { git_ui::toggle_popover(p, *window, cx); });
        // Uses up the frames that follow the opening of the popover, so they stay out of the
        // timings.
        for (int i = 0; i < 5; ++i) {
            window->draw();
            app.foreground().run_until_idle();
        }
    }
    void frame() {
        window->draw();
        app.foreground().run_until_idle();
    }
};

}  // namespace

int main() {
    // A key typed into the filter: "t", "e", "a", "m" typed one at a time, each with its frame.
    Run big(10'000);
    // Copied once, outside the timed part, so the baseline pays for matching alone.
    std::vector<std::string> names;
    for (const auto& b : *big.state.read(big.app).branches) names.push_back(b.name);
    // Four letters and four backspaces leave the filter empty again, so each round starts from the
    // same state and the hover frames later see the full list.
    const char* keys[] = {"t", "e", "a", "m", "backspace", "backspace", "backspace", "backspace"};
    std::vector<double> typed;
    for (int round = 0; round < 5; ++round)
        for (const char* k : keys) {
            ui::Keystroke stroke = *ui::Keystroke::parse(k);
            // Only a one-character key carries text to insert; "backspace" goes without.
            if (stroke.key.size() == 1) stroke.key_char = stroke.key;
            const double a = now_ms();
            big.picker.update(big.app, [&](git_ui::BranchPicker& p, ui::Context<git_ui::BranchPicker>& cx) {
                git_ui::popover_key_down(p, ui::KeyDownEvent{stroke}, *big.window, cx);
            });
            big.frame();
            typed.push_back(now_ms() - a);
        }
    // The filter's text after each of the keys above, in the same order, so both medians cover the
    // same 40 searches. A change to one list needs the same change in the other.
    const char* patterns[] = {"t", "te", "tea", "team", "tea", "te", "t", ""};
    std::vector<double> alone;
    for (int round = 0; round < 5; ++round)
        for (const char* p : patterns) {
            const double a = now_ms();
            auto hits = git::fuzzy_match(p, names, git::kNoLimit);
            alone.push_back(now_ms() - a);
            // Gives the result a use; matching can't return more names than it was given.
            if (hits.size() > names.size()) std::abort();
        }
    const double key = median(typed), match = median(alone);
    fmt::print("branch picker: a key typed over 10,000 branches {:.2f} ms (entries, render, frame), fuzzy_match alone {:.2f} ms, "
               "ratio {:.2f} (target <= 2)\n",
               key, match, key / match);

    // The pointer moving over the rows: one frame per step.
    const auto hover = [](Run& r) {
        // The pointer goes from y = 120 down to 415 in steps of 5, then starts again at the top,
        // twice in 120 steps. The move itself is made before the clock starts, so only the frame
        // it leads to is timed.
        std::vector<double> t;
        for (int i = 0; i < 120; ++i) {
            r.window->mouse_move({200, 120.0f + static_cast<float>(i % 60) * 5});
            const double a = now_ms();
            r.frame();
            t.push_back(now_ms() - a);
        }
        return median(t);
    };
    Run small(100);
    const double many = hover(big), few = hover(small);
    fmt::print("branch picker: frames under a moving pointer, 10,000 branches {:.3f} ms, 100 branches {:.3f} ms, ratio {:.2f} "
               "(target <= 1.3)\n",
               many, few, many / few);
}
