#include "app/git/people.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/containers.hpp"

namespace git_ui {

namespace {

using shell::theme_color;

constexpr float kFace = 25, kOverlap = 7, kBoxPadding = 8, kCountGap = 8;

float ui_size() { return shell::current_appearance().ui_font.size; }

std::string grouped(std::uint64_t n) {
    std::string digits = fmt::format("{}", n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

ui::Div ring(ui::AnyElement child, bool overlap) {
    ui::Div d = ui::div().flex_none().p(1.5f).rounded(9999).bg(theme_color(2)).child(std::move(child));
    if (overlap) d.ml(-kOverlap);
    return d;
}

}  // namespace

std::string commit_count_text(std::uint64_t n) {
    switch (shell::language()) {
        case 1: return grouped(n) + " 个提交";
        case 2: return grouped(n) + "コミット";
        default: return grouped(n) + (n == 1 ? " commit" : " commits");
    }
}

bool facepile_fits(float room, bool with_count, std::size_t k, std::size_t n, std::uint64_t total, const MeasureText& measure) {
    float sum = k > 0 ? static_cast<float>(k) * kFace - static_cast<float>(k - 1) * kOverlap : 0;
    sum += kBoxPadding;
    if (n > k) sum += std::max(measure(fmt::format("+{}", n - k)) + 11, kFace) - (k > 0 ? kOverlap : 0);
    if (with_count) sum += kCountGap + measure(commit_count_text(total));
    return sum <= room;
}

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
    const git::People& people = *git_state.read(cx.app()).people;
    const float size = ui_size() * 0.75f;
    const ui::Font font = shell::ui_font();
    MeasureText measure = [&window, size, font](std::string_view text) {
        ui::TextRun run;
        run.len = text.size();
        run.font = font;
        return window.text_system().shape_line(text, size, std::span<const ui::TextRun>(&run, 1))->width;
    };
    const std::size_t n = people.people.size();
    const auto choice = choose_faces(max_width, n, people.total_commits, measure);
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
                      .hover([](ui::StyleEdit s) { s.bg(theme_color(17)); });
    for (std::size_t i = 0; i < choice->faces; ++i) {
        const git::Person& p = people.people[i];
        // Offline and before the avatar sources, every face is the person's letter.
        ui::Div face = ring(widgets::avatar(std::nullopt, p.name, 22), i > 0);
        box.child(std::move(face).id(ui::ElementId("face", i)));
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
    return std::move(root).child(ui::div().relative_position().child(std::move(box)));
}

}  // namespace git_ui
