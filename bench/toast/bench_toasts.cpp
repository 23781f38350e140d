// The toast stack over a busy window: frames of bench_ui_frame's 2,000-element screen with five
// toasts whose rings fill (the clock moves 16 ms a frame) against the same screen without toasts
// (target 1.15x); with no toast the idle window asks for no frame at all (target 0). Headless
// window on a fake clock, release build.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/shell/toasts.hpp"
#include "app/toast/layer.hpp"
#include "base/clock.hpp"
#include "ui/window/window.hpp"

namespace {

// bench_ui_frame's screen: 200 rows of 10 elements, with the toast layer as its last child.
struct Screen : ui::View<Screen> {
    std::optional<ui::Entity<toast::Layer>> layer;
    ui::AnyElement render(ui::Window&, ui::Context<Screen>&) {
        auto list = ui::div().relative_position().flex_col().size_full().p(8).gap(2).font_family("DejaVu Sans").text_size(12);
        for (int r = 0; r < 200; ++r) {
            auto row = ui::div().id(ui::ElementId("row", static_cast<std::uint64_t>(r))).flex_row().flex_none().items_center().gap(6).h(24).px(8);
            for (int b = 0; b < 3; ++b)
                row.child(ui::div().flex_none().h(20).px(8).rounded(6).bg(ui::rgb(0xf2ece3)).border(1, ui::rgb(0x1a150f).with_alpha(0.14f)).child(fmt::format("Button {}", b)));
            row.child(ui::div().w(16).h(16).rounded(4).bg(ui::rgb(0x59534a)));
            row.child(ui::div().flex_1().min_w(0).child(fmt::format("Row {} of the list", r)));
            list.child(std::move(row));
        }
        if (layer) list.child(ui::view(*layer));
        return list;
    }
};

double median(std::vector<double> t) {
    std::nth_element(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(t.size() / 2), t.end());
    return t[t.size() / 2];
}

struct Run {
    base::FakeClock clock;
    ui::App app{clock, 1};
    ui::Entity<Screen> screen = app.insert_entity(Screen{});
    std::unique_ptr<ui::Window> window;

    explicit Run(int toasts) {
        screen.update(app, [&](Screen& s, ui::Context<Screen>&) {
            s.layer = app.new_entity<toast::Layer>([](ui::Context<toast::Layer>& cx) { return toast::Layer(cx); });
        });
        window = std::make_unique<ui::Window>(app, ui::WindowOptions({1200, 5000}), screen);
        const shell::ToastKind kinds[] = {shell::ToastKind::Success, shell::ToastKind::Info, shell::ToastKind::Error,
                                          shell::ToastKind::Brand, shell::ToastKind::Error};
        for (int i = 0; i < toasts; ++i) shell::push_toast(app, shell::with_body(shell::new_toast(kinds[i], fmt::format("Toast {}", i)), "A body line"));
        window->draw();
    }
    // One frame of the whole screen: the rows render again, the clock moves on.
    double frame() {
        clock.advance_ms(16);
        app.foreground().run_until_idle();
        screen.update(app, [](Screen&, ui::Context<Screen>& cx) { cx.notify(); });
        const auto t0 = std::chrono::steady_clock::now();
        window->draw();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
};

}  // namespace

int main() {
    Run with(5), without(0);
    for (int i = 0; i < 20; ++i) with.frame(), without.frame();
    // Rings fill for 3 s (Info, Success) and 8 s (Error): 150 frames stay within the shortest.
    std::vector<double> a, b;
    for (int i = 0; i < 150; ++i) a.push_back(with.frame()), b.push_back(without.frame());
    const double ta = median(a), tb = median(b);
    std::printf("2,000-element frame with five toasts: %.3f ms, without %.3f ms, ratio %.2f (target 1.15); live toasts %zu\n", ta * 1e3,
                tb * 1e3, ta / tb, shell::toast_list(with.app).items.size());
    // Idle: no toast, nothing notified; count the frames the window asks for over 10 s.
    int asked = 0;
    without.window->draw();
    for (int i = 0; i < 625; ++i) {
        without.clock.advance_ms(16);
        without.app.foreground().run_until_idle();
        if (without.window->needs_frame()) ++asked, without.window->draw();
    }
    std::printf("idle window without toasts: %d frames in 10 s (target 0)\n", asked);
    return 0;
}
