// One frame (render, layout, prepaint, paint) of the file tree view in a headless window with
// 100,000 rows against one with 100 rows; and a frame while a 1,000-row block opens against the
// same tree at rest. Targets: at most 1.1x and 1.3x.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/files/file_tree.hpp"
#include "app/shell/keys.hpp"
#include "app/shell/motion.hpp"
#include "ui/window/window.hpp"

using Clock = std::chrono::steady_clock;

namespace {

void fill(files::FileTree& t, std::size_t n) {
    t.rows.clear();
    for (std::size_t i = 0; i < n; ++i) {
        const bool folder = i % 10 == 0;
        const std::string name = (folder ? "folder_" : "file_") + std::to_string(i) + (folder ? "" : i % 3 ? ".rs" : ".md");
        t.rows.push_back({"/bench/" + name, std::make_shared<const std::string>(name), folder, 0});
    }
    t.list_state.reset(n);
}

struct Bench {
    ui::App app{base::system_clock(), 1};
    ui::Entity<files::FileTree> tree = app.insert_entity(files::FileTree("/bench"));
    std::unique_ptr<ui::Window> window = std::make_unique<ui::Window>(app, ui::WindowOptions{{320, 900}}, tree);

    files::FileTree& t() {
        files::FileTree* p = nullptr;
        tree.update(app, [&](files::FileTree& x, ui::Context<files::FileTree>&) { p = &x; });
        return *p;
    }
    // Microseconds per frame, the tree re-rendered each time; `moving` keeps a block mid-way open.
    double frames(int n, bool moving) {
        for (int i = 0; i < 5; ++i) draw(moving);
        const auto t0 = Clock::now();
        for (int i = 0; i < n; ++i) draw(moving);
        return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / n;
    }
    void draw(bool moving) {
        if (moving) {
            auto& a = *t().animation;
            a.spring = shell::Spring::at(0.5f, app.now());
        }
        app.notify(tree.id());
        window->draw();
    }
};

}  // namespace

int main() {
    Bench small, big;
    fill(small.t(), 100);
    fill(big.t(), 100'000);
    const double s = small.frames(300, false), b = big.frames(300, false);
    std::printf("tree frame: %.1f us with 100,000 rows, %.1f us with 100, ratio %.2f (target 1.1)\n", b, s, b / s);

    // A 1,000-row block under the first folder, held half open.
    Bench opening;
    fill(opening.t(), 100'000);
    const double rest = opening.frames(300, false);
    auto& t = opening.t();
    std::vector<files::TreeRow> block;
    for (std::size_t i = 0; i < 1000; ++i) {
        const std::string name = "inner_" + std::to_string(i) + ".txt";
        block.push_back({"/bench/folder_0/" + name, std::make_shared<const std::string>(name), false, 1});
    }
    t.rows.insert(t.rows.begin() + 1, block.begin(), block.end());
    t.list_state.splice(1, 0, block.size());
    t.expanded.insert("/bench/folder_0");
    t.animation = files::TreeAnimation{shell::Spring::at(0.5f, opening.app.now()), 0, 1, 1 + block.size(), true};
    const double moving = opening.frames(300, true);
    std::printf("tree frame while a 1,000-row block opens: %.1f us, at rest %.1f us, ratio %.2f (target 1.3)\n", moving, rest,
                moving / rest);
}
