// Layout of arbitrary trees and styles: every box must come out finite and not negative in size.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

#include "ui/layout/layout.hpp"

namespace {

// Turns the fuzz input into a stream of decisions. Once the bytes run out next() gives 0 for good,
// so a short input still decodes completely and never reads past the end.
struct Reader {
    const std::uint8_t* p;
    std::size_t n;
    std::uint8_t next() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    // Uses one byte for the kind and, except for the default length, a second for the amount.
    // Pixels in case 1 run from -20 to 235, so negative lengths are covered: bytes 5 and 10 give 5
    // % 4 = 1, then px(-10).
    ui::Length length() {
        const std::uint8_t b = next();
        switch (b % 4) {
            case 0: return ui::Length();
            case 1: return ui::px(static_cast<float>(next()) - 20);
            case 2: return ui::percent(static_cast<float>(next() % 120));
            default: return ui::px(static_cast<float>(next()));
        }
    }
};

}  // namespace

// The failing input, in hex, so a crash can be replayed.
static void dump_and_abort(const std::uint8_t* data, std::size_t size) {
    // Two digits a byte with no separators; the abort that follows is what libFuzzer records as a
    // crash.
    for (std::size_t i = 0; i < size; ++i) std::fprintf(stderr, "%02x", data[i]);
    std::fprintf(stderr, "\n");
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader r{data, size};
    // A deque keeps references to earlier styles valid while more are appended at the back.
    std::deque<ui::Style> styles;
    ui::LayoutEngine engine;
    std::vector<ui::LayoutId> pending;
    const int count = 1 + r.next() % 48;
    for (int i = 0; i < count && r.n > 0; ++i) {
        ui::Style s;
        // Both bytes are split into several fields. With a = 0x5B (91) the direction is 91 % 4 =
        // 3, the wrap 22 % 3 = 1 and align_items 1 + 5 % 7 = 6.
        const std::uint8_t a = r.next(), b = r.next();
        s.flex_direction = static_cast<ui::FlexDirection>(a % 4);
        s.flex_wrap = static_cast<ui::FlexWrap>((a >> 2) % 3);
        s.align_items = static_cast<ui::Align>(1 + (a >> 4) % 7);
        s.align_self = static_cast<ui::Align>(b % 8);
        // Layout refuses baseline alignment outright.
        if (s.align_items == ui::Align::Baseline) s.align_items = ui::Align::Stretch;
        if (s.align_self == ui::Align::Baseline) s.align_self = ui::Align::Auto;
        s.justify_content = static_cast<ui::Justify>((b >> 3) % 9);
        s.align_content = static_cast<ui::Justify>(r.next() % 9);
        s.position = r.next() % 5 == 0 ? ui::Position::Absolute : ui::Position::Relative;
        s.display = r.next() % 11 == 0 ? ui::Display::None : ui::Display::Flex;
        s.flex_grow = static_cast<float>(r.next() % 4);
        s.flex_shrink = static_cast<float>(r.next() % 3);
        s.flex_basis = r.length();
        // The sizes are drawn independently, so a minimum above its maximum is a case the layout
        // has to survive.
        s.size = {r.length(), r.length()};
        s.min_size = {r.length(), r.length()};
        s.max_size = {r.length(), r.length()};
        const ui::Length m = r.length(), p = r.length();
        s.margin = {m, r.length(), m, r.length()};
        if (p.kind != ui::Length::Kind::Auto) s.padding = {p, p, p, p};
        s.inset = {r.length(), r.length(), r.length(), r.length()};
        s.gap = {static_cast<float>(r.next() % 16), static_cast<float>(r.next() % 16)};
        s.overflow_x = r.next() % 3 == 0 ? ui::Overflow::Hidden : ui::Overflow::Visible;
        s.border_widths = ui::Edges::all(static_cast<float>(r.next() % 4));
        styles.push_back(s);
        // Take up to four of the nodes made so far as children.
        const std::size_t take = std::min<std::size_t>(pending.size(), r.next() % 5);
        // pending is a stack of nodes without a parent. With A, B, C, D pending and take = 2, the
        // new node N adopts C and D and pending becomes A, B, N, so no node gets two parents.
        std::vector<ui::LayoutId> kids(pending.end() - static_cast<std::ptrdiff_t>(take), pending.end());
        pending.resize(pending.size() - take);
        ui::LayoutId id;
        if (kids.empty() && r.next() % 3 == 0) {
            const float w = static_cast<float>(r.next()), h = static_cast<float>(r.next() % 40);
            id = engine.add_measured(styles.back(), [w, h](std::optional<float> kw, std::optional<float>, ui::AvailableSpace aw,
                                                            ui::AvailableSpace) {
                // Imitates wrapping text: for w = 200, h = 10 and 60 available, the width is 60
                // and the height 10 * ceil(200 / 60) = 40.
                const float avail = kw ? *kw : aw.kind == ui::AvailableSpace::Kind::MinContent ? 0 : aw.is_definite() ? aw.value : w;
                const float width = std::min(w, std::max(avail, w / 8));
                return ui::Size{width, h * std::ceil(w / std::max(width, 1.0f))};
            });
        } else {
            id = engine.add_node(styles.back(), kids);
        }
        pending.push_back(id);
    }
    if (pending.empty()) return 0;
    // A default-styled root adopts every leftover node, so one compute covers the whole forest.
    styles.emplace_back();
    const ui::LayoutId root = engine.add_node(styles.back(), pending);
    engine.compute(root, {static_cast<float>(r.next()) * 4, static_cast<float>(r.next()) * 4});
    for (ui::LayoutId i = 0; i < engine.node_count(); ++i) {
        const ui::Bounds b = engine.absolute_bounds(i);
        // NaN compares false with everything, so the sign tests alone would let it through.
        if (!std::isfinite(b.origin.x) || !std::isfinite(b.origin.y) || !std::isfinite(b.size.width) ||
            !std::isfinite(b.size.height) || b.size.width < 0 || b.size.height < 0)
            dump_and_abort(data, size);
    }
    return 0;
}
