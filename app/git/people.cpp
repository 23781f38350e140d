/*
 * Draws a row of overlapping faces that opens a list of the people behind the commits. Each render
 * reads the shared people list, lets `choose_faces` pick how much fits the given width, and builds
 * the faces, an overflow chip and the commit count from that choice. The width sum in
 * `facepile_fits` is worked out by hand, so its constants have to agree with the sizes and
 * paddings that `render` and `ring` use. Opening and closing runs on two fields of the view,
 * `popover_open` and `closed_at`; the second lets a click tell that the popover was closed a
 * moment ago.
 */
#include "app/git/people.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/git/avatars.hpp"
#include "app/git/branch_picker.hpp"
#include "app/git/popover.hpp"
#include "app/git/time_label.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/tip/tip.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/containers.hpp"
#include "app/widgets/measure.hpp"
#include "ui/list/list.hpp"
#include "ui/overlay/overlay.hpp"

namespace git_ui {

namespace {

using shell::theme_color;

// Widths that `facepile_fits` adds up: a face is the 22 px avatar plus 1.5 px of ring on both
// sides, the box padding is `px(4)` twice, and the count gap is the `gap(8)` of the root. Change
// them together with the elements in `render`.
constexpr float kFace = 25, kOverlap = 7, kBoxPadding = 8, kCountGap = 8;
constexpr float kListMaxHeight = 456, kRowEstimate = 48;
constexpr float kRowRadius = 8.0f / 1.13f;

// English, Chinese, Japanese, in the order of the language numbers used by the switches below.
// Only English tells one from many.
constexpr shell::TextRecord kCollaborator{"# collaborator", "# 位协作者", "#人のコラボレーター"};
constexpr shell::TextRecord kCollaborators{"# collaborators", "# 位协作者", "#人のコラボレーター"};

float ui_size() { return shell::current_appearance().ui_font.size; }

std::string grouped(std::uint64_t n) {
    std::string digits = fmt::format("{}", n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three: 1234567 has 6
        // left at i = 1 and 3 left at i = 4, giving 1,234,567. The test on `i` keeps 123 from
        // starting with a comma.
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// The padding filled with the background colour is what separates a face from the one it covers;
// the negative margin pulls it 7 px over its left neighbour.
ui::Div ring(ui::AnyElement child, bool overlap) {
    ui::Div d = ui::div().flex_none().p(1.5f).rounded(9999).bg(theme_color(2)).child(std::move(child));
    if (overlap) d.ml(-kOverlap);
    return d;
}

// The minimum width of 0 lets a flex parent shrink the text below its natural width, without which
// the ellipsis would not appear.
ui::Div one_line(std::string text, float size, std::uint8_t colour) {
    return ui::div().min_w(ui::px(0)).whitespace_nowrap().text_ellipsis().overflow_hidden().text_size(size).text_color(theme_color(colour)).child(
        std::move(text));
}

// Stamps the time of the close, which `toggle_people_popover` compares with the next click.
void close(Facepile& f, ui::Context<Facepile>& cx) {
    f.popover_open = false;
    f.closed_at = cx.app().now();
    cx.notify();
}

ui::AnyElement people_popover(Facepile& f, const Shared<git::People>& people, ui::Window& window, ui::Context<Facepile>& cx) {
    const std::size_t n = people->people.size();
    const std::int64_t now = std::max<std::int64_t>(0, cx.app().clock().now_secs());
    // The list is as high as its rows, up to 456 px; the row height is known after the first layout.
    const float row = f.people_scroll.item_height();
    // No row has been measured yet, so this frame uses the estimate and another one is asked for
    // to correct the height.
    if (row <= 0) window.request_animation_frame();
    // With the estimate of 48, 3 people give 144 px, while 10 would give 480 and are held at 456.
    const float height = std::min(kListMaxHeight, (row > 0 ? row : kRowEstimate) * static_cast<float>(n));
    const ui::WeakEntity<Facepile> weak = cx.weak_entity();
    // The callback holds its own handle to the people, so its rows come from the same list that
    // `n` was counted from, and only a weak one to the view.
    ui::UniformList list = ui::uniform_list("people-list", n, [people, weak, now](ui::ItemRange r, ui::Window&, ui::App& app) {
        std::vector<ui::AnyElement> rows;
        rows.reserve(r.size());
        weak.update(app, [&](Facepile& v, ui::Context<Facepile>&) {
            for (std::size_t i = r.start; i < r.end && i < people->people.size(); ++i) rows.emplace_back(people_row(people->people[i], v, now));
        });
        return rows;
    });
    list.track_scroll(f.people_scroll).w_full().h(ui::px(height));
    ui::Div card = popover_box("people-popover", "People", f.focus_handle, 4, &people_popover_key_down, &close_people_popover, cx);
    card.child(ui::div()
                   .px(8)
                   .pt(4)
                   .text_size(ui_size() * 0.75f)
                   .font_weight(widgets::strong_weight())
                   .text_color(theme_color(14))
                   .child(collaborators_text(n)))
        .child(std::move(list));
    // Absolute placement keeps the card from moving the header when it opens. It hangs from the
    // bottom right corner of the holder in `render`, 4 px lower.
    return ui::div().absolute().right(ui::px(0)).bottom(ui::px(0)).child(
        ui::deferred(ui::AnyElement(ui::anchored().anchor(ui::Corner::TopRight).offset({0, 4}).snap_margin(8).child(std::move(card))))
            .with_priority(1));
}

}  // namespace

std::string face_tip(const git::Person& p) { return fmt::format("{} · {}", p.name, commit_count_text(p.commits)); }

std::string collaborators_text(std::size_t n) {
    const std::uint8_t lang = shell::language();
    return shell::count_text(lang, n, shell::ui_text(kCollaborator), shell::ui_text(kCollaborators));
}

ui::Div people_row(const git::Person& p, const Facepile& view, std::int64_t now) {
    const float size = ui_size();
    // The middle column starts from a basis of 0 and takes what the face and the right column
    // leave, so a long name or e-mail is cut and the commit count and age stay whole.
    return ui::div()
        .flex_row()
        .items_center()
        .gap(8)
        .px(8)
        .py(6)
        .rounded(kRowRadius)
        .shape(2.0f)
        .hover([](ui::StyleEdit s) { s.bg(theme_color(17)); })
        .child(widgets::avatar(avatar_url(view.sources.hosts, view.avatar_urls, p), p.name, 24))
        .child(ui::div()
                   .flex_col()
                   .flex_grow(1)
                   .flex_shrink(1)
                   .flex_basis(ui::px(0))
                   .min_w(ui::px(0))
                   .child(one_line(p.name, size * 0.875f, 4))
                   .child(one_line(p.email, size * 0.75f, 14)))
        .child(ui::div()
                   .flex_col()
                   .flex_none()
                   .items_end()
                   .child(ui::div().whitespace_nowrap().text_size(size * 0.75f).text_color(theme_color(13)).child(commit_count_text(p.commits)))
                   .child(ui::div()
                              .whitespace_nowrap()
                              .text_size(size * 0.75f)
                              .text_color(theme_color(14))
                              .child(relative_time_label(p.newest_time, now))));
}

// A press on the faces while the popover is open is also a press outside the card and closes it;
// without the guard the click that follows would open it again.
void toggle_people_popover(Facepile& f, ui::Window& window, ui::Context<Facepile>& cx) {
    const ui::Instant now = cx.app().now();
    // A close in the future counts as just now.
    if (f.closed_at && (now < *f.closed_at || now - *f.closed_at < kReopenGuard)) return;
    f.popover_open = !f.popover_open;
    // The card needs the focus for its key handler to receive Escape.
    if (f.popover_open) f.focus_handle.focus(window);
    cx.notify();
}

void people_popover_key_down(Facepile& f, const ui::KeyDownEvent& event, ui::Window& window, ui::Context<Facepile>& cx) {
    if (event.keystroke.key != "escape") return;
    close(f, cx);
    window.stop_propagation();
}

void close_people_popover(Facepile& f, ui::Context<Facepile>& cx) {
    // A press while already closed must not renew `closed_at`, or the click after it would be
    // ignored by the toggle.
    if (!f.popover_open) return;
    close(f, cx);
}

// The singular follows the total, not the shown number: "1 of 5 commits shown", but "1 of 1 commit
// shown".
std::string shown_commits_text(std::uint64_t shown, std::uint64_t total) {
    switch (shell::language()) {
        case 1: return "显示 " + grouped(shown) + " / " + grouped(total) + " 个提交";
        case 2: return grouped(total) + "コミット中 " + grouped(shown) + " 件を表示";
        default: return grouped(shown) + " of " + grouped(total) + (total == 1 ? " commit shown" : " commits shown");
    }
}

std::string commit_count_text(std::uint64_t n) {
    switch (shell::language()) {
        case 1: return grouped(n) + " 个提交";
        case 2: return grouped(n) + "コミット";
        default: return grouped(n) + (n == 1 ? " commit" : " commits");
    }
}

bool facepile_fits(float room, bool with_count, std::size_t k, std::size_t n, std::uint64_t total, const MeasureText& measure) {
    // Four faces take 4 × 25 − 3 × 7 = 79 px. Zero is handled apart because `k - 1` is unsigned
    // and would wrap.
    float sum = k > 0 ? static_cast<float>(k) * kFace - static_cast<float>(k - 1) * kOverlap : 0;
    sum += kBoxPadding;
    // The 11 is the chip's own padding of 8 plus 3 of ring; a short text still gets the width of a
    // face. The chip overlaps only when a face stands before it.
    if (n > k) sum += std::max(measure(fmt::format("+{}", n - k)) + 11, kFace) - (k > 0 ? kOverlap : 0);
    if (with_count) sum += kCountGap + measure(commit_count_text(total));
    return sum <= room;
}

// Gives things up in order: first the count, then one face after another, then all faces but the
// chip, then everything. With 6 people and a chip of 25 px, 4 faces need 105 px and 3 need 87, so
// a room of 90 shows 3 faces and "+3". No width given means no limit.
std::optional<FaceChoice> choose_faces(std::optional<float> max_width, std::size_t n, std::uint64_t total, const MeasureText& measure) {
    if (total == 0) return std::nullopt;
    const std::size_t m = std::min(n, kMaxFaces);
    if (!max_width || facepile_fits(*max_width, true, m, n, total, measure)) return FaceChoice{m, true};
    for (std::size_t k = m; k >= 1; --k)
        if (facepile_fits(*max_width, false, k, n, total, measure)) return FaceChoice{k, false};
    if (facepile_fits(*max_width, false, 0, n, total, measure)) return FaceChoice{0, false};
    return std::nullopt;
}

ui::AnyElement Facepile::render(ui::Window& window, ui::Context<Facepile>& cx) {
    const Shared<git::People> shared = git_state.read(cx.app()).people;
    const git::People& people = *shared;
    // The chip and the count are drawn at this same size, so the measured widths hold for what is
    // shown.
    const float size = ui_size() * 0.75f;
    const ui::Font font = shell::ui_font();
    MeasureText measure = [&window, size, font](std::string_view text) { return widgets::text_width(window, text, font, size); };
    const std::size_t n = people.people.size();
    const auto choice = choose_faces(max_width, n, people.total_commits, measure);
    // Returns before the popover is built, so an open one is not drawn either while nothing fits.
    if (!choice) return ui::div();
    ui::Div box = ui::div()
                      .id("facepile")
                      .flex_row()
                      .flex_none()
                      .items_center()
                      .px(4)
                      .rounded(12.0f / 1.13f)
                      .shape(2.0f)
                      .cursor_pointer()
                      .hover([](ui::StyleEdit s) { s.bg(theme_color(17)); })
                      .on_mouse_down(ui::MouseButton::Left, [](const ui::MouseDownEvent&, ui::Window& w, ui::App&) { w.stop_propagation(); })
                      .on_click(cx.listener([](Facepile& f, const ui::ClickEvent&, ui::Window& w, ui::Context<Facepile>& c) {
                          toggle_people_popover(f, w, c);
                      }));
    // `choose_faces` never gives more faces than there are people, so the index stays in range.
    for (std::size_t i = 0; i < choice->faces; ++i) {
        const git::Person& p = people.people[i];
        ui::Div face = ring(widgets::avatar(avatar_url(sources.hosts, avatar_urls, p), p.name, 22), i > 0);
        box.child(std::move(face)
                      .id(ui::ElementId("face", i))
                      .tooltip(tip::tip_builder(face_tip(p))));
    }
    if (choice->faces < n) {
        box.child(ring(ui::div()
                           .flex_row()
                           .items_center()
                           .justify_center()
                           .h(ui::px(22))
                           .min_w(ui::px(22))
                           .px(4)
                           .rounded(9999)
                           .bg(theme_color(12))
                           .text_size(size)
                           .text_color(theme_color(13))
                           .child(fmt::format("+{}", n - choice->faces)),
                       choice->faces > 0));
    }
    ui::Div root = ui::div().relative_position().flex_row().flex_none().items_center().gap(8);
    if (choice->count) root.child(ui::div().flex_none().whitespace_nowrap().text_size(size).text_color(theme_color(13)).child(commit_count_text(people.total_commits)));
    // The popover is a sibling of the box, not its child, so the box's click handler does not wrap
    // the card.
    ui::Div holder = ui::div().relative_position().child(std::move(box));
    if (popover_open) holder.child(people_popover(*this, shared, window, cx));
    return std::move(root).child(std::move(holder));
}

}  // namespace git_ui
