// One frame (build, layout, prepaint, paint) of a 1000 x 800 window holding only the open login
// modal, against the same tree of plain divs with fixed colours and shadows and no control state
// (target at most 1.3x). Once the opening tween rests the idle window asks for no frame ("idle_frames" 0).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/workspace/account_modals.hpp"
#include "app/feed/hub.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/theme.hpp"
#include "bench/support/app_bench.hpp"
#include "platform/credentials.hpp"
#include "ui/overlay/image.hpp"
#include "ui/window/window.hpp"

namespace {

namespace fs = std::filesystem;

using benchsupport::NoSecrets;

const fs::path& home() { return benchsupport::bench_home("login"); }

// Only the workspace's modals: the bench measures the modal, not the floor under it.
struct Modals : ui::View<Modals> {
    ui::Entity<workspace::Workspace> ws;
    ui::AnyElement render(ui::Window& w, ui::Context<Modals>& cx) {
        ui::Div root = ui::div().relative_position().size_full();
        // The callback adds to root by reference and root is returned right after, so the modals
        // must be rendered inside this update call. They come back as a list and keep its order.
        ws.update(cx.app(), [&](workspace::Workspace& x, ui::Context<workspace::Workspace>& wcx) {
            for (auto& m : account_views::render_account_modals(x, w, wcx)) root.child(std::move(m));
        });
        return root;
    }
};

// The same elements with fixed colours and shadows taken once: no theme, no control state, no
// ids or listeners.
struct Plain : ui::View<Plain> {
    // The shadow lists are taken once, when the view is built, so a frame pays nothing for looking
    // them up in the theme. The buttons use level 1 and the card level 4.
    std::vector<ui::BoxShadow> card_shadows, inset_shadows, button_shadows = shell::theme_shadows(1);
    Plain() {
        // Level 4 mixes outer and inset shadows. They are split because the outer ones go on the
        // card itself, while the inset ones go on a separate overlay that is the card's last child
        // and so paints over its content.
        for (const auto& s : shell::theme_shadows(4)) (s.inset ? inset_shadows : card_shadows).push_back(s);
    }
    ui::AnyElement render(ui::Window&, ui::Context<Plain>&) {
        // These literals stand in for theme lookups. The scrim is the text colour with 0x47 as
        // alpha: 71 of 255, about 28 % opaque.
        const ui::Hsla card = ui::rgb(0xfffdfb), text = ui::rgb(0x1a150f), muted = ui::rgb(0x766f65),
                       line = ui::rgb(0xe5ded3), scrim = ui::rgba(0x1a150f47), field = ui::rgb(0xfbf8f3);
        // Builds one provider button. It has no id and no listener, so the tree keeps no hover or
        // press state for it; that cost belongs to the real modal alone.
        auto button = [&](const char* icon, const char* label) {
            return ui::div().flex_row().items_center().justify_center().gap(6).h(28).px(12).rounded(17.7f).shape(2.0f)
                .w_full().bg(field).border(1, line).shadow(button_shadows).text_color(text)
                .child(ui::svg(icon).flex_none().w(16).h(16).text_color(text)).child(label);
        };
        // The card is 380 wide but capped at its parent's full width, so it would shrink only in a
        // window narrower than that; at 1000 it keeps 380. The close button and the inset overlay
        // are absolute and take no room in the column.
        ui::Div c = ui::div().relative_position().w(380).max_w(ui::relative(1)).flex().flex_col().items_center().pt(32).px(24).pb(24)
                        .child(ui::svg("icons/brand-nuvrin.svg").flex_none().w(72).h(72).text_color(text))
                        .child(ui::div().pt(20).text_size(17).font_weight(500).text_color(text).child("Log in to NuvrinCode"))
                        .child(ui::div().pt(8).text_size(14.875f).text_color(muted).text_align(ui::TextAlign::Center)
                                   .child("One account for NuvrinCode and the global leaderboard."))
                        .child(ui::div().w_full().pt(24).flex().flex_col().gap(12)
                                   .child(button("icons/brand-google.svg", "Continue with Google"))
                                   .child(button("icons/brand-x.svg", "Continue with X")))
                        .child(ui::div().pt(24).flex().flex_row().flex_wrap().justify_center().text_size(12.75f).text_color(muted)
                                   .child("By continuing you agree to the\u00A0")
                                   .child(ui::div().text_color(text).child("Terms"))
                                   .child("\u00A0and\u00A0")
                                   .child(ui::div().text_color(text).child("Privacy Policy"))
                                   .child("."))
                        .child(ui::div().absolute().top(12).right(12).child(
                            ui::div().w(28).h(28).flex().items_center().justify_center().rounded(10.6f).shape(2.0f)
                                .child(ui::svg("icons/close.svg").w(14).h(14).text_color(muted))))
                        .bg(card).border(1, line).rounded(24.78f).shape(2.0f).overflow_hidden().shadow(card_shadows)
                        .child(ui::div().absolute().inset(ui::px(0)).rounded(23.0f).shape(2.0f).shadow(inset_shadows));
        return ui::div().relative_position().size_full().child(
            ui::div().absolute().w(ui::relative(1)).h(ui::relative(1)).flex().items_center().justify_center().bg(scrim)
                .child(std::move(c)));
    }
};

// Times the real modal. The order matters: load the account state, open the modal, let its tween
// finish, and only then measure, so that neither loading nor animation falls into the loop.
void BM_LoginModal(benchmark::State& state) {
    home();
    // Time moves only when the bench advances it, so the opening tween cannot progress by itself
    // and stays finished during the measured loop.
    base::FakeClock clock(1'800'000'000'000);
    ui::App app(clock, 1, shell::program_assets());
    app.set_global(feed::AccountServices{std::make_shared<NoSecrets>(), account::default_endpoints(), {}, home() / "account"});
    auto ws = app.new_entity<workspace::Workspace>([](ui::Context<workspace::Workspace>& cx) { return workspace::Workspace(cx); });
    ui::Window w(app, ui::WindowOptions{{1000, 800}}, app.insert_entity(Modals{{}, ws}));
    ws.update(app, [&](workspace::Workspace& x, ui::Context<workspace::Workspace>& cx) { x.attach(w, cx); });
    // The hub's state leaves Loading through work that needs the foreground queue run, so this
    // loop drains it and sleeps 1 ms of real time between tries. The fake clock plays no part.
    // After 10,000 tries, at least 10 s, it goes on with the state as it is.
    for (int i = 0; i < 10000 && ws.read(app).hub.read(app).state.kind == feed::AccountStateKind::Loading; ++i) {
        app.foreground().run_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ws.update(app, [&](workspace::Workspace& x, ui::Context<workspace::Workspace>& cx) {
        account_views::open_modal(x, account_views::kLoginModal, w, cx);
    });
    // This draw shows the modal for the first time, before the clock moves, so the tween has its
    // start. The draws after the jump paint the finished state and leave first-frame work out of
    // the loop.
    w.draw();
    clock.advance_ms(1000);  // the tween rests
    w.draw();
    w.draw();
    for (auto _ : state) {
        // The refresh before each draw makes every iteration build a whole frame, since nothing
        // else has changed. The plain bench does the same, which keeps the two comparable.
        w.refresh_all();
        w.draw();
    }
    // Read after the loop, so the counters describe the settled window and cost the timing
    // nothing.
    state.counters["idle_frames"] = benchsupport::idle_frames(w);
    state.counters["nodes"] = static_cast<double>(w.layout_engine().node_count());
    state.counters["prims"] = static_cast<double>(w.scene().size());
    // Keeps the app alive until the hub has finished a pass, or the tries run out, before the
    // locals are destroyed. It stands after the loop so that the wait is not measured.
    for (int i = 0; i < 10000 && ws.read(app).hub.read(app).passes == 0; ++i) {
        app.foreground().run_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The baseline: no workspace, hub or tween, so the system clock will do and there is nothing to
// wait for. One draw before the loop takes the first-frame costs.
void BM_LoginModalPlainDivs(benchmark::State& state) {
    home();
    ui::App app(base::system_clock(), 0, shell::program_assets());
    ui::Window w(app, ui::WindowOptions{{1000, 800}}, app.insert_entity(Plain{}));
    w.draw();
    for (auto _ : state) {
        w.refresh_all();
        w.draw();
    }
    state.counters["nodes"] = static_cast<double>(w.layout_engine().node_count());
    state.counters["prims"] = static_cast<double>(w.scene().size());
}

// Both report microseconds, so the ratio can be read straight off: with 200 us for the plain divs,
// the 1.3x target allows the modal 260 us.
BENCHMARK(BM_LoginModal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoginModalPlainDivs)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
