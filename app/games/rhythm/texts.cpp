// The stage's texts: the judgement word rising beyond the call's lane, the score block, the combo
// and queue counters beside the highway, and the caption typing out the current call's target.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "app/game_kit/label.hpp"
#include "app/games/common/fonts.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/texts.hpp"
#include "app/games/rhythm/stage.hpp"
#include "ui/window/window.hpp"

namespace games::rhythm {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

constexpr shell::TextRecord kScore{"SCORE", "得分", "スコア"};
// The placeholders are filled with max combo, then bpm. The string is picked at run time and
// passed through fmt::runtime, so the compiler does not check it: each language must keep the
// placeholders in that order, and one asking for more arguments than are passed would throw when
// drawn.
constexpr shell::TextRecord kBest{"MAX COMBO {}  ·  {} BPM", "最高连击 {} · {} BPM", "最高コンボ{} ・ {}BPM"};
constexpr shell::TextRecord kCombo{"COMBO", "连击", "コンボ"};
constexpr shell::TextRecord kQueue{"QUEUE", "队列", "キュー"};
// Filled with the entry's thinking count, then its output count, under the same run-time rule as
// `kBest`.
constexpr shell::TextRecord kOutput{"THINK +{}  ·  OUT +{}", "思考 +{} · 输出 +{}", "思考+{} ・ 出力+{}"};

// The top of a pair of counter lines at `x`: 16 px above the circle of radius D + 14 there, never
// above the horizon's 12 px.
float counter_top(const RhythmView& v, float x, float ls, float ns) {
    const float dx = x - v.center.x;
    const float r = v.radius + 14;
    // Past the circle's side r² - dx² turns negative, so it is held at 0 and the lines stand above
    // the centre's height instead of giving NaN. The last term is the pair's own height: a 1.3 ns
    // step for the number, then 1.2 ls for the label, the same step `score_texts` uses.
    return std::max(v.center.y - std::sqrt(std::max(r * r - dx * dx, 0.0f)) - 16 - (1.2f * ls + 1.3f * ns), v.band_y + 12);
}

}  // namespace

TextPieces judgement_word(const RhythmView& v, const std::optional<StageEvent>& event) {
    TextPieces out;
    if (!event || !v.judgement || !v.frame) return out;
    const auto& j = world::games::judgement_of(*v.judgement);
    const float s = std::max(v.frame->since, 0.0f);
    // Written as a negated test so that a NaN time also ends the word.
    if (j.text.empty() || !(s < 0.8f)) return out;
    const float a0 = -kPi / 2 - v.sweep / 2;
    // The middle of the slot as a share of the sweep, clamped so that a slot beyond the lane count
    // stays on the arc. Slot 1 of 4 lanes gives 1.5 / 4 = 0.375.
    const float th = a0 + v.sweep * std::clamp((static_cast<float>(event->slot) + 0.5f) / v.lanes, 0.0f, 1.0f);
    const float e = shell::ease(s / 0.8f);
    // The word starts at 1.35 times its size and settles within 0.12 s; at 0.06 s it is at 1.175.
    const float size = ui_size() * (1 + 0.35f * (1 - std::min(s / 0.12f, 1.0f)));
    // Opaque until 0.45 s, then fading in a straight line to nothing at 0.8 s, when the word ends;
    // at 0.625 s it is half gone.
    const float alpha = 1 - std::clamp((s - 0.45f) / 0.35f, 0.0f, 1.0f);
    const ui::Point c = polar(v.center, v.lane_radius + 40, th);
    // Taking off 0.6 of the size, half of the 1.2 line height, centres the word on its point; the
    // eased term then lifts it by up to 14 px.
    out.push_back(TextPiece{std::string(j.text), c.x, c.y - 14 * e - 0.6f * size, 0.5f, size, false, true,
                            shell::theme_color_into(j.color, alpha)});
    return out;
}

// The order of the pieces is a contract: `keep_clear_of_score` and `stage_texts` pick them by
// index, so a piece added or moved here changes both.
TextPieces score_texts(const RhythmView& v, const std::optional<StageEvent>& event) {
    TextPieces out;
    const float U = ui_size();
    const float ls = U * 0.75f * 0.8f, ns = 1.6f * U;
    const ui::Hsla muted = pair_hsla(kMutedL, kMutedD, 1);
    const float x = v.left + 20;
    const auto add = [&](std::string text, float px, float py, float anchor, float size, bool bold, ui::Hsla colour) {
        out.push_back(TextPiece{std::move(text), px, py, anchor, size, bold, false, colour});
    };
    add(std::string(shell::ui_text(kScore)), x, v.top + 14, 0, ls, false, muted);
    add(fmt::format("{}", v.tokens), x, v.top + 28, 0, 1.2f * U, true, pair_hsla(kInkL, kInkD, 1));
    add(fmt::format(fmt::runtime(shell::ui_text(kBest)), v.max_combo, v.bpm), x, v.top + 32 + 1.25f * 1.2f * U, 0, ls, false, muted);
    // Without a frame the time counts as 1 s, past the 0.2 s pop below, so the combo stands at its
    // plain size.
    const float since = v.frame ? v.frame->since : 1;
    // The combo number pops to 1.25 times its size on an event and shrinks back within 0.2 s. Only
    // the number scales: its label is placed from the unscaled `ns`, so it does not jump.
    const float k = event ? 1 + 0.25f * (1 - std::clamp(since / 0.2f, 0.0f, 1.0f)) : 1;
    // The combo is right-aligned 36 px outside the arc's end, but keeps at least 90 px from the
    // stage's left edge so its text has room to run leftwards. The queue mirrors this.
    const float xr = std::max(arc_point(v, 0).x - 36, v.left + 90);
    const float yr = counter_top(v, xr, ls, ns);
    const int combo_token = v.combo == 0 ? 14 : v.combo < 50 ? 4 : 37;
    add(fmt::format("{}", v.combo), xr, yr, 1, k * ns, true, shell::theme_color(combo_token));
    add(std::string(shell::ui_text(kCombo)), xr, yr + 1.3f * ns, 1, ls, false, muted);
    const float xl = std::min(arc_point(v, 1).x + 36, v.left + v.width - 90);
    const float yl = counter_top(v, xl, ls, ns);
    const std::uint64_t backlog = v.frame ? v.frame->backlog : 0;
    add(fmt::format("{}", backlog), xl, yl, 0, ns, true, shell::theme_color(backlog == 0 ? 14 : 37));
    add(std::string(shell::ui_text(kQueue)), xl, yl + 1.3f * ns, 0, ls, false, muted);
    return out;
}

namespace {

ui::Bounds piece_box(const TextPiece& p, ui::Window& window) {
    // `room` caps the measured width, so a piece that has been cut claims only the space it was
    // given.
    const float w = std::min(text_width(window, p.text, p.size, p.title ? games::heavy_title_font() : games::label_font(p.bold)), p.room);
    return ui::Bounds{{p.x - p.anchor * w, p.y}, {w, 1.2f * p.size}};
}

// The score block of `score_texts`: its label, score and best line.
ui::Bounds score_block(const TextPieces& score, ui::Window& window) {
    return piece_box(score[0], window).united(piece_box(score[1], window)).united(piece_box(score[2], window));
}

}  // namespace

// Moves pieces in place, so it has to run before their boxes are measured for placing.
void keep_clear_of_score(TextPieces& score, TextPieces& word, ui::Window& window) {
    // score_texts' order: score label, score, best line, combo, its label, queue, its label.
    if (score.size() < 5) return;
    const ui::Bounds block = score_block(score, window);
    // On a small stage the combo comes up beside the score block: it goes below the block.
    const ui::Bounds combo = piece_box(score[3], window).united(piece_box(score[4], window));
    if (!combo.intersect(block).is_empty()) {
        // Number and label move by the same amount, which keeps their spacing. With the block's
        // bottom at 90 and the combo's top at 70, both go down 26 and the combo starts at 96.
        const float down = block.bottom() + 6 - combo.top();
        score[3].y += down;
        score[4].y += down;
    }
    // The judgement word beyond a lane near the stage's left end moves right of the block.
    for (TextPiece& p : word) {
        const ui::Bounds b = piece_box(p, window);
        // The shift is taken between box edges, not from `p.x`, so it holds for whatever anchor
        // the piece has.
        if (!b.intersect(block).is_empty()) p.x += block.right() + 8 - b.left();
    }
}

// Finds the highest point of the circle 10 px outside the lane radius over the span x0 to x1,
// which lies where the span comes nearest the centre. With r = 200 and a nearest distance of 120
// it is 160 above the centre. A span wholly beside the circle gives infinity, so any height counts
// as above the rim.
float rim_top(const RhythmView& v, float x0, float x1) {
    const float r = v.lane_radius + 10;
    const float dx = x0 <= v.center.x && v.center.x <= x1 ? 0 : std::min(std::abs(x0 - v.center.x), std::abs(x1 - v.center.x));
    if (!(dx < r)) return std::numeric_limits<float>::infinity();
    return v.center.y - std::sqrt(r * r - dx * dx);
}

// Places the texts greedily: each part is tested against those already in `placed` and dropped if
// it does not fit, so the order of the calls is the order of priority. `parts` records the boxes
// that were granted and the lists in `out` the pieces to draw.
StageTexts stage_texts(const RhythmView& v, const world::Mind& log, const std::optional<StageEvent>& event, ui::Window& window) {
    StageTexts out;
    RhythmParts& parts = out.parts;
    std::vector<ui::Bounds> placed;
    // A part shows when it lies inside the stage and `gap` px off every part placed before it.
    const auto meets = [](const ui::Bounds& b, float gap) {
        return [&b, gap](const ui::Bounds& o) {
            return !b.intersect(ui::Bounds::from_ltrb(o.left() - gap, o.top() - gap, o.right() + gap, o.bottom() + gap)).is_empty();
        };
    };
    const auto fits = [&](const ui::Bounds& b, float gap = 1) {
        return b.left() >= v.left && b.right() <= v.left + v.width && b.top() >= v.top && b.bottom() <= v.bottom &&
               std::ranges::none_of(placed, meets(b, gap));
    };
    // A refused box leaves no trace in `placed`, so later parts may still use its space.
    const auto place = [&](const ui::Bounds& b, float gap = 1) {
        if (!fits(b, gap)) return false;
        placed.push_back(b);
        return true;
    };
    // Needs n of at least 1 and the whole range inside `ps`.
    const auto box_of = [&](const TextPieces& ps, std::size_t from, std::size_t n) {
        ui::Bounds b = piece_box(ps[from], window);
        for (std::size_t i = from + 1; i < from + n; ++i) b = b.united(piece_box(ps[i], window));
        return b;
    };

    // In the order of worth, each from the pieces it is made of.
    TextPieces score = score_texts(v, event);
    TextPieces word = judgement_word(v, event);
    keep_clear_of_score(score, word, window);
    std::array<bool, 7> keep{};
    // All or nothing: a number and its label share one box, and their `keep` flags are set
    // together, so neither shows alone.
    const auto take = [&](std::optional<ui::Bounds>& part, std::size_t from, std::size_t n) {
        const ui::Bounds b = box_of(score, from, n);
        if (!place(b)) return;
        part = b;
        for (std::size_t i = from; i < from + n; ++i) keep[i] = true;
    };
    // A stage too short for the score under its label gives the label up.
    if (box_of(score, 1, 1).bottom() > v.bottom) score[1].y = v.top + 6;
    // The score claims its box before the label. When it has been lifted over the label's place,
    // the label then fails to fit and drops out.
    take(parts.score, 1, 1);
    take(parts.score_label, 0, 1);
    if (auto c = caption(v, event, window)) {
        const ui::Bounds b{{v.center.x - c->width / 2, c->top}, {c->width, c->height}};
        if (place(b)) {
            parts.caption = b;
            out.caption = std::move(c);
        }
    }
    take(parts.combo, 3, 2);
    take(parts.queue, 5, 2);
    take(parts.best, 2, 1);
    // The word is there for a moment: it takes what room the rest leaves, off the rim and the
    // highway: beyond its lane, else beside the highway on its side, else above the horizon.
    const ui::Point a0 = arc_point(v, 0), a1 = arc_point(v, 1), h0 = horizon_point(v, 0), h1 = horizon_point(v, 1);
    // The x of a highway edge at height y, on the line from the arc end `low` to the horizon point
    // `high`. From (100, 300) to (160, 100), y = 200 gives k = 0.5 and x = 130. The floor under
    // the divisor guards against a highway with no height.
    const auto edge_x = [](ui::Point low, ui::Point high, float y) {
        const float k = std::clamp((low.y - y) / std::max(low.y - high.y, 1e-3f), 0.0f, 1.0f);
        return low.x + (high.x - low.x) * k;
    };
    // Accepts a spot 4 px above the rim, off the highway and free of placed parts. The edges are
    // read at the box's bottom, and a box ending at or above `band_y` is not on the highway at
    // all.
    const auto clear = [&](const ui::Bounds& b) {
        if (!(b.bottom() + 4 <= rim_top(v, b.left(), b.right()))) return false;
        const bool on_highway = b.bottom() > v.band_y && b.right() > edge_x(a0, h0, b.bottom()) && b.left() < edge_x(a1, h1, b.bottom());
        return !on_highway && fits(b);
    };
    for (TextPiece& p : word) {
        const ui::Bounds b = piece_box(p, window);
        const float h = b.size.height, w = b.size.width;
        ui::Bounds above{{std::max(b.left(), v.left), v.band_y - 4 - h}, {w, h}};
        // Slides the spot right past whatever blocks it, at most four times. It may still be
        // blocked or outside the stage afterwards; `clear` decides that below.
        for (int tries = 0; tries < 4; ++tries) {
            const auto hit = std::ranges::find_if(placed, meets(above, 1));
            if (hit == placed.end()) break;
            above.origin.x = hit->right() + 2;
        }
        // Its own lane's side first, the far side last.
        const ui::Bounds left{{edge_x(a0, h0, b.bottom()) - 4 - w, b.top()}, {w, h}}, right{{edge_x(a1, h1, b.bottom()) + 4, b.top()}, {w, h}};
        const bool on_left = b.left() + w / 2 < v.center.x;
        const ui::Bounds spots[] = {b, on_left ? left : right, above, on_left ? right : left};
        const auto at = std::ranges::find_if(spots, clear);
        // With no free spot the word is not shown.
        if (at == std::end(spots) || !place(*at)) continue;
        // Moves the piece by the distance between the boxes, so its anchor stays valid.
        p.x += at->left() - b.left();
        p.y += at->top() - b.top();
        parts.word = *at;
        out.word.push_back(std::move(p));
    }
    // The pieces are moved out only now, because `box_of` reads `score` while the parts are being
    // placed.
    for (std::size_t i = 0; i < score.size(); ++i)
        if (keep[i]) out.score.push_back(std::move(score[i]));

    // The played lane's name first, cut to the gap the parts beside it leave; a few pixels more
    // between a lane name and its neighbours, so they read apart.
    constexpr float kLaneGap = 6;
    TextPieces lanes = lane_labels(v, log);
    // The bold name comes first so that it chooses its space before the others; they keep their
    // order.
    std::ranges::stable_partition(lanes, [](const TextPiece& p) { return p.bold; });
    for (TextPiece& p : lanes) {
        ui::Bounds b = piece_box(p, window);
        if (p.bold) {
            // `lo` and `hi` close in on the free stretch around `p.x`, starting from the stage's
            // width.
            float lo = v.left, hi = v.left + v.width;
            for (const ui::Bounds& o : placed) {
                // Parts above or below the name, with the gap counted, do not narrow it. One that
                // straddles `p.x` sets `lo` to `hi`, which makes the room negative and drops the
                // name.
                if (o.bottom() + kLaneGap <= b.top() || o.top() - kLaneGap >= b.bottom()) continue;
                if (o.right() <= p.x) lo = std::max(lo, o.right() + kLaneGap);
                else if (o.left() >= p.x) hi = std::min(hi, o.left() - kLaneGap);
                else lo = hi;
            }
            // The name is centred on `p.x`, so the tighter side counts twice. With p.x = 100, lo =
            // 70 and hi = 150 the room is 2 · 30 - 1 = 59.
            const float room = 2 * std::min(p.x - lo, hi - p.x) - 1;
            if (room < b.size.width) {
                // Under two text sizes of room, 24 px at size 12, the name is left out rather than
                // cut further.
                if (!(room >= 2 * p.size)) continue;
                p.room = room;
                b = piece_box(p, window);
            }
        }
        if (!place(b, kLaneGap)) continue;
        if (p.bold) parts.played = b;
        else parts.lanes.push_back(b);
        out.lanes.push_back(std::move(p));
    }
    // A slot's name and the smaller number under it go as one.
    TextPieces disc = disc_labels(v, log);
    for (std::size_t i = 0; i < disc.size();) {
        // A following piece of smaller size belongs to this one, so the pair is boxed and placed
        // together.
        const std::size_t n = i + 1 < disc.size() && disc[i + 1].size < disc[i].size ? 2 : 1;
        const ui::Bounds b = box_of(disc, i, n);
        if (place(b)) {
            parts.disc.push_back(b);
            for (std::size_t k = i; k < i + n; ++k) out.disc.push_back(std::move(disc[k]));
        }
        // Steps past the pair even when it was refused, so its small number is not then tried
        // alone.
        i += n;
    }
    return out;
}

// Width the pill may take: the chord of the circle 8 px inside the inner radius, at the pill's
// lower edge, less 32 px. With r = 100 and dy = 60 the chord is 160, leaving 128.
float caption_width_limit(const RhythmView& v, float y0, float hp) {
    const float r = v.inner_radius - 8;
    const float dy = v.center.y - (y0 + hp);
    const float chord = 2 * std::sqrt(std::max(r * r - dy * dy, 0.0f)) - 32;
    // On a stage under about 171 px the bounds cross; the upper one wins.
    const float upper = 0.7f * v.width;
    // Nested min and max instead of std::clamp, whose behaviour is undefined when the lower bound
    // exceeds the upper.
    const float w = std::min(std::max(chord, 120.0f), upper);
    return std::isfinite(w) ? w : 0;
}

// A single call without retargets gives an empty suffix. Each part opens with two spaces, which
// are its only gap from the text before it, since `caption` adds none.
std::string caption_suffix(std::uint32_t calls, std::uint32_t retargets) {
    std::string out;
    if (calls >= 2) out += fmt::format("  ×{}", calls);
    if (retargets >= 1) out += fmt::format("  {}", shell::params_text(retargets));
    return out;
}

std::string caption_target(std::string_view name, std::string_view target, std::string_view suffix, float wmax, float size, float since) {
    // Estimates how many characters fit, at 0.62 of the text size each, after the pill's 32 px of
    // padding. At wmax = 272 and size 12 that is 240 / 7.44, so 32.
    const double budget = std::floor((static_cast<double>(wmax) - 32) / (0.62 * static_cast<double>(size)));
    const auto c = static_cast<std::int64_t>(count_of(budget, 1u << 30));
    const auto n = static_cast<std::int64_t>(name.size());
    const auto k = static_cast<std::int64_t>(game_view::code_points(suffix));
    // Signed arithmetic lets the difference go below zero before it is held at 0. A budget of 32
    // with a name of 8 and a suffix of 4 leaves 18 for the target.
    const std::int64_t keep = std::max<std::int64_t>(c - (n + k + 2), 0);
    const std::string shortened = keep == 0 ? std::string() : game_view::ellipsize_start(game_view::sanitize_label(target), static_cast<std::size_t>(keep));
    // Types 90 code points a second, with one shown from the start: 0.5 s gives 45 + 1 = 46. The
    // cap keeps the huge time `caption` passes for the full text in range.
    const std::uint64_t typed = count_of(std::floor(static_cast<double>(std::max(since, 0.0f)) * 90), 1u << 30) + 1;
    return first_code_points(shortened, static_cast<std::size_t>(typed));
}

// Gives nothing without a frame and its entry. With an entry but no current event, the caption
// shows the entry's thinking and output counts instead of a target.
std::optional<Caption> caption(const RhythmView& v, const std::optional<StageEvent>& event, ui::Window& window) {
    if (!v.frame || !v.frame->event.entry) return std::nullopt;
    const float s = 0.75f * ui_size();
    Caption c;
    c.height = 1.2f * s + 12;
    // Hangs 14 px below the top of the inner circle, but is pulled up where needed to end 6 px
    // above the stage's bottom. The width limit depends on this top, so it comes after.
    c.top = std::min(v.center.y - v.inner_radius + 14, v.bottom - c.height - 6);
    const float wmax = caption_width_limit(v, c.top, c.height);
    const float cx = v.center.x;
    const float y = c.top + 6;
    const auto& entry = *v.frame->event.entry;
    if (!event) {
        std::string text = fmt::format(fmt::runtime(shell::ui_text(kOutput)), entry.thinking, entry.output);
        const float w = text_width(window, text, s, games::label_font(false));
        c.width = std::min(w + 32, wmax);
        c.texts.push_back(TextPiece{std::move(text), cx, y, 0.5f, s, false, false, pair_hsla(kDimL, kDimD, 1)});
        return c;
    }
    std::string suffix = caption_suffix(event->calls, event->retargets);
    const float wx = text_width(window, suffix, s, games::label_font(false));
    // The name keeps to the pill with its suffix; the target gets what the name leaves.
    const std::string name = game_view::fit_label(window, event->name, s, games::label_font(true), wmax - 32 - wx);
    // The whole target is measured as well as the typed part, so the pill keeps its width and the
    // line does not shift while letters appear.
    const std::string full = caption_target(name, event->target, suffix, wmax, s, 1e9f);
    std::string typed = caption_target(name, event->target, suffix, wmax, s, v.frame->since);
    const float wn = text_width(window, name, s, games::label_font(false));
    const float wt = text_width(window, full, s, games::label_font(false));
    const float wb = text_width(window, name, s, games::label_font(true));
    c.width = std::min(wn + s + wt + wx + 32, wmax);
    const float x1 = cx - (wn + s + wt + wx) / 2;
    c.texts.push_back(TextPiece{name, x1, y, 0, s, true, false, pair_hsla(kGoldL, kGoldD, 1)});
    c.texts.push_back(TextPiece{std::move(typed), x1 + wb + s, y, 0, s, false, false, pair_hsla(kInkL, kInkD, 1)});
    // Placed after the full target's width, so the suffix waits at its final position while the
    // target types towards it.
    c.texts.push_back(TextPiece{std::move(suffix), x1 + wb + s + wt, y, 0, s, false, false, pair_hsla(kDimL, kDimD, 1)});
    return c;
}

}  // namespace games::rhythm
