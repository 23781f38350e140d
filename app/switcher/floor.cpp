/*
 * Builds the floor element for one frame. The card's springs are stepped first, the share of the
 * floor the card covers is worked out from them and passed on to the pages, then the page list is
 * stepped and everything is stacked: header, pages, card, corners. The width used is the one a
 * canvas stored at an earlier layout; when layout gives another size, the canvas defers a notify
 * and a later frame catches up. Springs, cover and size live in the workspace, the page list in
 * the window's element state.
 */
#include "app/switcher/floor.hpp"

#include <algorithm>
#include <cmath>

#include "app/shell/theme.hpp"
#include "app/switcher/dashboard.hpp"
#include "app/workspace/terminal_labels.hpp"
#include "app/terminal/terminal.hpp"
#include "app/switcher/card.hpp"
#include "app/switcher/card_frame.hpp"

namespace workspace {

namespace {

using shell::Tab;
using shell::theme_color;

// Float epsilon, the gap between 1 and the next float: a change of the cover fraction no larger
// than this is treated as rounding noise and not pushed.
constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kFloorRadius = 14 / 0.565f;

// The view of one page, cached (reused until it notifies) or drawn in every frame.
ui::ViewElement page_view(Tab tab, const Workspace& ws, const Project& project, const TerminalSlot& slot) {
    switch (tab) {
        case Tab::Files: return ui::view(project.reader);
        case Tab::Game: return ui::view(slot.game_view);
        case Tab::Bees: return ui::view(slot.meadow);
        case Tab::Git: return ui::view(project.git.git_view);
        case Tab::Ranks: break;
    }
    // Ranks leaves the switch for this line: its view belongs to the workspace, while the others
    // come from the project or its active slot.
    return ui::view(ws.ranks);
}

// Tells the reader and the git page how many pixels the card covers at the floor's right edge.
void set_page_insets(const Project& project, float inset, ui::App& app) {
    // Runs on each render that has a terminal, so both blocks compare first: an unchanged inset
    // wakes neither page.
    if (project.reader.read(app).right_inset != inset)
        project.reader.update(app, [inset](reader::FileReader& r, ui::Context<reader::FileReader>& rcx) {
            r.right_inset = inset;
            rcx.notify();
        });
    if (project.git.git_view.read(app).card_inset != inset)
        project.git.git_view.update(app, [inset](git_ui::GitView& g, ui::Context<git_ui::GitView>& gcx) {
            git_ui::set_card_inset(g, inset, gcx);
        });
}

// Stores the floor's bounds as layout gave them; a new size renders the workspace once more.
ui::AnyElement measuring_canvas(Workspace& ws, ui::Context<Workspace>& cx) {
    auto canvas = ui::canvas(
        [size = ws.floor_size, anchor = ws.card_anchor, weak = cx.weak_entity()](ui::Bounds b, ui::Window& w, ui::App&) {
            *anchor = {b.origin.x, b.origin.y};
            // Without this test each layout would ask for a render, which lays out again, without
            // end. The anchor above is stored without a notify.
            if (size->w == b.size.width && size->h == b.size.height) return;
            *size = {b.size.width, b.size.height};
            w.defer([weak](ui::Window&, ui::App& app) { weak.update(app, [](Workspace&, ui::Context<Workspace>& c) { c.notify(); }); });
        },
        [](ui::Bounds, ui::Window&, ui::PaintContext&) {});
    canvas.absolute().top(ui::px(0)).left(ui::px(0)).size_full();
    return ui::AnyElement(std::move(canvas));
}

}  // namespace

float card_cover_for(float W, shell::CardRect card, float shown) {
    const shell::CardRect c = card_fractions(card);
    // W is not positive until a layout has stored it, and a NaN lands here too; the plain fraction
    // is used then, without margins or minimum.
    if (!(W > 0)) return c.w * shown;
    const float free = std::max(W - 2 * kCardMargin, 0.f);
    // The inner min keeps the minimum from exceeding the free width on a narrow floor. Were the
    // margin 10 and the minimum 300, a fraction of 0.25 on 1000 px would give free 980, a width of
    // 245 raised to 300, and a cover of 310 / 1000 = 0.31.
    const float width = std::min(std::max(c.w * free, std::min(free, kCardMinWidth)), free);
    return std::clamp((width + kCardMargin) / W, 0.f, 1.f) * shown;
}

int tab_index(Tab tab) { return std::min(static_cast<int>(tab), 4); }

float slide_direction(Tab tab, Tab previous) { return tab_index(tab) - tab_index(previous) >= 0 ? 1.f : -1.f; }

std::vector<PageFrame> step_pages(std::vector<shell::Page<Tab>>& pages, Tab current, float direction, ui::Window& window,
                                  bool reduced) {
    // A tab chosen again while its page still fades out finds that page here and reuses it, so a
    // tab does not get two pages.
    if (std::ranges::none_of(pages, [&](const auto& p) { return p.value == current; }))
        pages.push_back(shell::Page<Tab>::fresh(current, direction, window.app().now()));
    std::vector<PageFrame> frames;
    // The predicate has a side effect: page_is_alive is handed `frames` to fill, so it has to run
    // exactly once per page, as erase_if does.
    std::erase_if(pages, [&](shell::Page<Tab>& p) { return !shell::page_is_alive(p, current, window, reduced, direction, frames); });
    std::ranges::stable_partition(frames, [](const PageFrame& f) { return !f.current; });
    return frames;
}

void paint_floor_corners(ui::Bounds b, float scale, ui::PaintContext& paint) {
    // A piece per corner, as the hairline below: masks that stay the same while the window is resized.
    for (auto& corner : rounded_rect_corners(b, 14)) paint.path(std::move(corner), theme_color(0));
    CardFrame hairline;
    hairline.border = true;
    hairline.border_color = theme_color(22);
    hairline.corner_radius = 14;
    paint_card_frame(b, hairline, scale, paint);
}

ui::AnyElement render_floor(Workspace& ws, ui::Window& window, ui::Context<Workspace>& cx) {
    ui::App& app = cx.app();
    const auto* p = active_project(ws);
    // The welcome panel returns before any spring is stepped or the floor measured, so the stored
    // cover and size stay as they were.
    if (!p || p->read(app).active_slot >= p->read(app).slots.size())
        return ui::AnyElement(ui::div().id("workspace-floor").flex_1().flex_col().min_w(ui::px(0)).p(8).child(
            switcher::render_welcome(cx)));
    const Project& project = p->read(app);
    const TerminalSlot& slot = project.slots[project.active_slot];
    const std::optional<std::string> program = terminal::running_program(slot.terminal.read(app));
    const bool reduced = shell::reduced_motion(app);

    // A folded card's shell gives up the keyboard: keys must not reach a terminal nobody sees, and
    // the window's own keys (Ctrl+J brings the card back) work again.
    if (!ws.card_shown && slot.terminal.read(app).focus_handle().contains_focused(window))
        window.defer([handle = slot.terminal.read(app).focus_handle()](ui::Window& w, ui::App&) {
            // Asked again because the focus may have moved between this render and the deferred
            // call; another element's focus must not be blurred.
            if (handle.contains_focused(w)) w.blur();
        });
    const float S = shell::spring_step(ws.card_open, ws.card_shown ? 1.f : 0.f, window, reduced);
    const float M = shell::spring_step(ws.card_maximize, ws.card_maximized ? 1.f : 0.f, window, reduced);

    const float W = ws.floor_size->w;
    const float cover = card_cover_for(W, ws.card, S);
    // A stored NaN makes the difference NaN and the first comparison false, so it needs its own
    // test or the cover would stay NaN for good.
    if (std::abs(cover - ws.card_cover) > kEpsilon || std::isnan(ws.card_cover)) {
        ws.card_cover = cover;
        push_card_cover(ws, cx);
    }
    set_page_insets(project, W > 0 ? cover * W : 0.f, app);

    // Runs the initializer only when no list is stored yet: the first page starts fully present
    // and unshifted, so it does not animate in.
    auto& pages = window.element_state<std::vector<shell::Page<Tab>>>("dashboard-page", [&] {
        const ui::Instant now = app.now();
        return std::vector<shell::Page<Tab>>{{shell::Spring::at(1, now), shell::Spring::at(0, now), ws.tab}};
    });
    const std::vector<PageFrame> frames = step_pages(pages, ws.tab, slide_direction(ws.tab, ws.previous_tab), window, reduced);
    const bool settled = frames.size() == 1 && frames.front().presence >= 1;
    const float scale = window.scale_factor() > 0 ? window.scale_factor() : 1.f;

    auto floor = ui::div()
                     .id("floor")
                     .relative_position()
                     .flex_1()
                     .flex_basis(ui::px(0))
                     .min_h(ui::px(0))
                     .on_drag_move<CardEdge>(cx.listener(
                         [](Workspace& self, const ui::DragMoveEvent<CardEdge>& e, ui::Window&, ui::Context<Workspace>& c) {
                             resize_card(self, e.payload, e.bounds, e.position, c);
                         }))
                     .child(measuring_canvas(ws, cx));
    // While the card is partway (S between 0 and 1) this box does not clip; the outer box still
    // does.
    if (S <= 0 || S >= 1) floor.overflow_hidden();
    for (const PageFrame& f : frames) {
        // In whole device pixels: a sliding page's text and meshes keep their place on the pixel
        // grid, and the slide's tail, under a pixel a frame, mostly moves nothing.
        const float shift = std::round(kPageSlide * f.offset * scale) / scale;
        // Left and right move by opposite amounts, so the page keeps its width while it slides. At
        // scale 2 an offset of 0.26 is 12.48 device pixels, rounded to 12, a shift of 6 px.
        auto page = ui::div()
                        .absolute()
                        .top(ui::px(0))
                        .bottom(ui::px(0))
                        .left(ui::px(shift))
                        .right(ui::px(-shift))
                        .flex_col()
                        .opacity(f.presence);
        ui::ViewElement v = page_view(f.value, ws, project, slot);
        // The cached view serves only a single, fully present page; while pages fade or slide,
        // each is drawn afresh in every frame.
        if (settled) page.child(std::move(v));
        else page.child(ui::div().size_full().flex_col().child(std::move(v).fresh()));
        // On its way out: it takes no clicks, hovers or wheel events.
        if (!f.current) page.child(ui::div().absolute().inset(ui::px(0)).block_mouse());
        floor.child(std::move(page));
    }
    if (S > 0) floor.child(render_terminal_card(ws, slot.terminal, program, S, M, window, cx));

    auto corners = ui::canvas([](ui::Bounds b, ui::Window& w, ui::PaintContext& paint) { paint_floor_corners(b, w.scale_factor(), paint); });
    corners.absolute().inset(ui::px(0));
    return ui::AnyElement(ui::div()
                              .id("workspace-floor")
                              .flex_col()
                              .relative_position()
                              .flex_1()
                              .flex_basis(ui::px(0))
                              .min_w(ui::px(0))
                              .mt(8)
                              .bg(theme_color(1))
                              .rounded(kFloorRadius)
                              .shape(2.0f)
                              .overflow_hidden()
                              .child(switcher::render_dashboard(ws, terminal::terminal_title(slot, project.active_slot, app),
                                                                program, window, cx))
                              .child(std::move(floor))
                              .child(ui::AnyElement(std::move(corners))));
}

}  // namespace workspace
