#include "app/game_view/page.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/game_view/game_view.hpp"
#include "app/game_kit/label.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/containers.hpp"
#include "base/fs.hpp"
#include "hive/paths.hpp"

namespace game_view {

ui::Canvas::PaintFn inset_probe(std::shared_ptr<float> cell, ui::WeakEntity<GameView> view, bool width) {
    return [cell = std::move(cell), view = std::move(view), width](ui::Bounds bounds, ui::Window& window, ui::PaintContext&) {
        const float height = width ? bounds.size.width : bounds.size.height;
        const bool changed = std::bit_cast<std::uint32_t>(height) != std::bit_cast<std::uint32_t>(*cell);
        *cell = height;
        if (!changed) return;
        window.defer([view](ui::Window&, ui::App& app) {
            view.update(app, [](GameView&, ui::Context<GameView>& cx) { cx.notify(); });
        });
    };
}


namespace {

constexpr int kIconMaximize = 8;
constexpr float kStackHeight = 640;
constexpr float kPromptRadius = 17.699116f;  // the mode switch's
constexpr const char* kSectionIds[4] = {"detail-stream", "detail-rate", "detail-files", "detail-grid"};

// A right padding of the covered share of the container's width, so contents keep clear of it.
ui::Div clear_of_card(ui::Div d, float side_share) {
    if (side_share > 0) d.pr(ui::relative(side_share));
    return d;
}

ui::Div mode_switch(shell::GameMode current, ui::Window& window, ui::Context<GameView>& cx) {
    ui::Div bar = ui::div()
                      .flex()
                      .flex_row()
                      // Narrower than its tabs, the switch takes them on to a second row.
                      .flex_wrap()
                      .justify_center()
                      .items_center()
                      .p(2)
                      .gap(2)
                      .rounded(17.699116f)
                      .shape(2.0f)
                      .bg(shell::theme_color(31))
                      .border(1, shell::theme_color(23))
                      .shadow(shell::theme_shadows(3));
    const float size = widgets::control_text_size();
    for (std::size_t i = 0; i < kModeTabs.size(); ++i) {
        const ModeTab& tab = kModeTabs[i];
        const bool selected = tab.mode == current;
        const widgets::ControlSnapshot control = widgets::control_state(ui::ElementId("game-mode", i), selected, window, cx.app());
        const TabLook look = tab_look(control.hover, control.active);
        ui::Div d = ui::div()
                        .id(ui::ElementId("game-mode", i))
                        .flex()
                        .flex_row()
                        .items_center()
                        .h(24)
                        .px(10)
                        .gap(6)
                        .rounded(10.619469f)
                        .shape(2.0f)
                        .cursor_pointer()
                        .text_size(size)
                        .bg(look.background)
                        .text_color(look.text)
                        .shadow(look.shadows)
                        .child(std::string(tab.label));
        if (selected) d.font_weight(widgets::strong_weight());
        d.on_click(cx.listener([mode = tab.mode](GameView& g, const ui::ClickEvent&, ui::Window&, ui::Context<GameView>& c) {
            g.choose_mode(mode, c);
        }));
        bar.child(widgets::track_hover(std::move(d), control, window));
    }
    return bar;
}

ui::AnyElement section_button(std::size_t section, ui::Context<GameView>& cx) {
    return ui::div()
        .id(kSectionIds[section])
        .flex_none()
        .cursor_pointer()
        .opacity(0.7f)
        .hover([](ui::StyleEdit s) { s.opacity(1.0f); })
        .child(widgets::icon(kIconMaximize, 14, shell::theme_color(14)))
        .on_click(cx.listener([section](GameView& g, const ui::ClickEvent&, ui::Window& w, ui::Context<GameView>& c) {
            g.open_detail(static_cast<DetailSection>(section), w, c);
        }));
}

// The panel's backdrop: the content blurred more and more toward the bottom edge, under the page
// colour fading in toward it.
ui::Div panel_backdrop() {
    const ui::Hsla page = shell::theme_color(1);
    const ui::ColorStop from{page.with_alpha(page.a * 0.96f), 0}, to{page.with_alpha(0), 1};
    return ui::div()
        .absolute()
        .top(ui::px(-12))
        .right(ui::px(0))
        .bottom(ui::px(0))
        .left(ui::px(0))
        .child(edge::edge_blur(edge::FadeEdge::Bottom, kPanelBlurLayers))
        .child(ui::div().absolute().inset(ui::px(0)).bg(ui::linear_gradient(0, from, to, ui::ColorSpace::Oklab)));
}

// Under the top bar while connecting the terminal's CLI failed, or its hook still awaits trust.
ui::Div connect_prompt(const CliConnection& entry, float top, float side, ui::Context<GameView>& cx) {
    static constexpr shell::TextRecord kConnect{"Connect", "接入", "接続"};
    const hive::CliAdapter& adapter = *entry.adapter;
    ui::Div row = ui::div()
                      .id("game-connect-prompt-row")
                      // A press on the prompt stays on it.
                      .block_mouse()
                      .flex()
                      .flex_row()
                      .items_center()
                      .py(6)
                      .px(12)
                      .gap(8)
                      .max_w(ui::px(420))
                      .text_size(widgets::small_text_size())
                      .text_color(shell::theme_color(13))
                      // On the panel surface, as the detail panel, so the text reads over any game.
                      .bg(shell::theme_color(2))
                      .border(1, shell::theme_color(18))
                      .rounded(kPromptRadius)
                      .shape(2.0f)
                      .shadow(shell::theme_shadows(3));
    row.child(widgets::icon(cli_icon(adapter.id()), 14, shell::theme_color(14)));
    row.child(ui::div().min_w(ui::px(0)).child(connect_prompt_text(entry)));
    if (entry.error) {
        row.child(widgets::text_button("game-connect-retry", true)
                      .flex_none()
                      .child(std::string(shell::ui_text(kConnect)))
                      .on_click(cx.listener([a = &adapter](GameView& g, const ui::ClickEvent&, ui::Window&, ui::Context<GameView>& c) {
                          g.retry_connect(*a, c);
                      })));
    }
    return clear_of_card(ui::div().id("game-connect-prompt").absolute().top(ui::px(top)).left(ui::px(0)).right(ui::px(0)).flex().flex_row().justify_center(), side)
        .child(std::move(row));
}

ui::AnyElement probe(std::shared_ptr<float> cell, ui::WeakEntity<GameView> view, bool width = false) {
    return ui::AnyElement(ui::canvas(inset_probe(std::move(cell), std::move(view), width)).absolute().top(ui::px(0)).left(ui::px(0)).size_full());
}

}  // namespace

bool save_game_mode(shell::GameMode mode) {
    shell::State state;
    const std::filesystem::path path = hive::state_path();
    std::error_code ec;
    if (std::filesystem::exists(path, ec) || ec) {
        auto text = base::read_file(path);
        if (!text) return false;
        auto parsed = shell::parse_state(*text);
        if (!parsed) return false;
        state = std::move(*parsed);
    }
    state.game_mode = mode;
    shell::save_state(state);
    return true;
}

std::string panel_title(const std::optional<std::string>& cli) {
    static constexpr shell::TextRecord kGameView{"GAME VIEW", "游戏视图", "ゲームビュー"};
    return cli ? *cli : std::string(shell::ui_text(kGameView));
}

TabLook tab_look(float hover, float selected) {
    TabLook look;
    const ui::Hsla bg = shell::theme_color(32);
    look.background = bg.with_alpha(bg.a * selected);
    const ui::Hsla ink = shell::theme_color(4);
    look.text = shell::composite_over(shell::theme_color(13), ink.with_alpha(ink.a * std::max(hover, selected)));
    if (selected > 0) {
        look.shadows = shell::theme_shadows(1);
        for (ui::BoxShadow& s : look.shadows) s.color = s.color.with_alpha(s.color.a * selected);
    }
    return look;
}

void GameView::choose_mode(shell::GameMode mode, ui::Context<GameView>& cx) {
    if (mode == shell::current_game_mode()) return;
    shell::set_current_game_mode(mode);
    for (const ModeTab& tab : kModeTabs)
        if (tab.mode == mode && sound_.music_mode) sound_.music_mode(tab.music);
    (void)save_game_mode(mode);
    cx.notify();
    // Every terminal's Game View follows the one mode.
    cx.app().refresh_windows();
}

void GameView::open_detail(DetailSection section, ui::Window& window, ui::Context<GameView>& cx) {
    game_view::open_detail(detail_, section, cx.app().now(), shell::reduced_motion(cx.app()));
    focus_.focus(window);
    cx.notify();
}

void GameView::close_detail(ui::Context<GameView>& cx) {
    if (game_view::close_detail(detail_, cx.app().now(), shell::reduced_motion(cx.app()))) cx.notify();
}

bool GameView::detail_key_down(std::string_view key, ui::Context<GameView>& cx) {
    const bool was_open = detail_.open;
    const bool consumed = game_view::detail_key_down(detail_, key, cx.app().now(), shell::reduced_motion(cx.app()));
    if (was_open && !detail_.open) cx.notify();
    return consumed;
}

ui::AnyElement GameView::render(ui::Window& window, ui::Context<GameView>& cx) {
    const FrameStep step = step_frame(window, cx.app());
    const float side = card_cover_;

    auto floor = ui::div().id("game-floor").absolute().inset(ui::px(0));
    for (std::size_t i = 0; i < step.pages.size(); ++i) {
        const auto& page = step.pages[i];
        const bool repaint = step.animating && i + 1 == step.pages.size();
        floor = std::move(floor).child(
            ui::canvas(paint_callback(step, log_, page.value, repaint)).absolute().inset(ui::px(0)).opacity(page.presence));
    }

    const auto mode = static_cast<shell::GameMode>(static_cast<std::uint8_t>(shell::current_game_mode()) % 5);
    ui::Div top = ui::div().absolute().top(ui::px(0)).left(ui::px(0)).right(ui::px(0)).flex().flex_col();
    top.child(clear_of_card(ui::div().flex().flex_col(), side)
                  .child(ui::div().flex().flex_row().justify_center().p(12).child(mode_switch(mode, window, cx))));
    top.child(probe(top_inset_, cx.weak_entity()));

    std::array<ui::AnyElement, 4> buttons;
    for (std::size_t s = 0; s < 4; ++s) buttons[s] = section_button(s, cx);
    // Sections stack two over two only on a page tall enough to keep the game in view above them;
    // beside a card that leaves less than two sections' width they show their titles alone.
    PanelShape shape = *page_height_ >= kStackHeight ? PanelShape::Stacked : PanelShape::Row;
    if (*page_width_ > 0 && *page_width_ * (1 - std::clamp(side, 0.0f, 1.0f)) < panel_least_width()) shape = PanelShape::Titles;
    const std::uint64_t now_ms = cx.app().clock().now_ms();
    ui::Div panel = detail_panel(*log_, session_, panel_title(followed_cli_), std::move(buttons), now_ms, shape);
    const bool bodies = shape != PanelShape::Titles;
    const auto shown = static_cast<DetailSection>(detail_.section);
    const bool all_ages = detail_.section != kNoSection && shown == DetailSection::Stream;
    const bool bins = bodies || (detail_.section != kNoSection && (shown == DetailSection::Rate || shown == DetailSection::Grid));
    wake_at(next_panel_change(*log_, now_ms, all_ages ? log_->events.size() : bodies ? 4 : 0, bins), cx);
    ui::Div bottom = ui::div().absolute().left(ui::px(0)).right(ui::px(0)).bottom(ui::px(0)).flex().flex_col();
    bottom.child(panel_backdrop());
    bottom.child(clear_of_card(ui::div().relative_position().flex().flex_col(), side).child(std::move(panel)));
    bottom.child(probe(bottom_inset_, cx.weak_entity()));

    ui::Div root = ui::div()
                       .relative_position()
                       .size_full()
                       .bg(shell::theme_color(1))
                       .child(std::move(floor))
                       .child(edge::edge_fade(shell::theme_color(1), 64, edge::FadeEdge::Top))
                       .child(std::move(top))
                       .child(std::move(bottom));
    root.child(probe(page_height_, cx.weak_entity()));
    root.child(probe(page_width_, cx.weak_entity(), true));
    if (const CliConnection* entry = prompted_connection()) root.child(connect_prompt(*entry, *top_inset_, side, cx));
    if (auto layer = overlay(window, cx)) root.child(std::move(*layer));
    return root;
}

}  // namespace game_view
