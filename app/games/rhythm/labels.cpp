// The stage's labels: the slot texts on the turntable, the lane names along the arc, the "×n"
// badges of queued notes that stand for several calls, and the banner of a lane as it unlocks.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/game_kit/label.hpp"
#include "app/games/common/fonts.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/games/rhythm/stage.hpp"
#include "base/utf8.hpp"
#include "ui/window/window.hpp"

namespace games::rhythm {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

constexpr shell::TextRecord kOpen{"OPEN", "空闲", "空き"};
// The language is picked at run time, so this goes through fmt::runtime with no compile-time
// check: a translation that gains a second {} makes fmt throw, and one that loses its {} drops the
// lane number silently.
constexpr shell::TextRecord kUnlocked{"LANE {} UNLOCKED", "音轨 {} 已解锁", "レーン{} 解放"};

// Leaves `room` at its default; a caller that needs a width limit sets out.back().room right after
// pushing the piece. The fixed `false` is the title flag, so these pieces take the label font.
TextPiece piece(std::string text, float x, float y, float anchor, float size, bool bold, ui::Hsla colour) {
    return TextPiece{std::move(text), x, y, anchor, size, bold, false, colour};
}

}  // namespace

// Falls back to 17 when the setting is zero, negative or not finite, because the label sizes and
// offsets here are multiples of it.
float ui_size() {
    const float u = shell::current_appearance().ui_font.size;
    return std::isfinite(u) && u > 0 ? u : 17;
}

float text_width(ui::Window& window, std::string_view text, float size, ui::Font font) {
    if (text.empty()) return 0;
    return game_view::shape_label(window, text, size, std::move(font), shell::theme_color(4))->width;
}

// `x` is where the anchor lies and `y` is the top of the line: a 40 px text at x 100 with anchor
// 0.5 starts at 80. Empty or fully transparent text is not shaped and returns 0; the negated test
// catches a NaN alpha too.
float draw_text(ui::Window& window, std::string_view text, float x, float y, float anchor, float size, ui::Font font, ui::Hsla colour) {
    if (text.empty() || !(colour.a > 0)) return 0;
    const auto line = game_view::shape_label(window, text, size, std::move(font), colour);
    window.paint().text_line(*line, {x - anchor * line->width, y}, 1.2f * size);
    return line->width;
}

// A finite `room` sends the piece through paint_label_in with that limit; without one it is drawn
// at full width. The title font wins over `bold`.
void draw_pieces(ui::Window& window, const TextPieces& pieces) {
    for (const TextPiece& p : pieces) {
        ui::Font font = p.title ? games::heavy_title_font() : games::label_font(p.bold);
        if (std::isfinite(p.room)) game_view::paint_label_in(window, window.app(), p.text, p.x, p.y, p.anchor, p.size, std::move(font), p.colour, p.room);
        else draw_text(window, p.text, p.x, p.y, p.anchor, p.size, std::move(font), p.colour);
    }
}

// The width a label centred on x has inside the stage, with a margin on either side.
float room_in_stage(const RhythmView& v, float x) { return 2 * std::min(x - v.left, v.left + v.width - x) - 16; }

std::string first_code_points(std::string_view text, std::size_t n) {
    // Through the sanitiser's decoding, so a broken byte counts as one character and nothing is cut inside one.
    const std::string clean = game_view::sanitize_label(text);
    std::size_t at = 0, count = 0;
    while (at < clean.size() && count < n) {
        const unsigned char b = static_cast<unsigned char>(clean[at]);
        // The lead byte tells the length of the character. For "aé漢" and n = 2, 0x61 moves `at` by
        // 1 and 0xC3 by 2, so the cut falls at byte 3, before 漢.
        at += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        ++count;
    }
    return clean.substr(0, std::min(at, clean.size()));
}

// Works in stage coordinates with the dial's turn added to the angles, so the texts stay upright
// while the disc mesh under them rotates. Names sit 42% and numbers 84% of the way across the band
// from the inner radius to 24 px inside the rim.
TextPieces disc_labels(const RhythmView& v, const world::Mind& log) {
    TextPieces out;
    const std::uint64_t L = std::max<std::uint64_t>(v.ticks, 1);
    const float b = v.radius - 24 - v.inner_radius;
    const float r1 = v.inner_radius + 0.42f * b, r2 = v.inner_radius + 0.84f * b;
    const float M = ui_size() * 0.75f;
    const std::optional<std::uint64_t> hi = v.frame ? v.frame->last_key : std::nullopt;
    // Only the slots near the top can show; past the visible box nothing is shaped.
    for (std::uint64_t q = 0; q < L && q < kMaxTicks; ++q) {
        // Rhythm::paint aims dial_angle so that the latest slot comes to -π/2, straight up. With
        // 10 slots and key 3 the dial rests at -π/2 - 3 × 0.628, which this sum cancels for q = 3.
        const float phi = static_cast<float>(q) * 2 * kPi / static_cast<float>(L) + v.dial_angle;
        const ui::Point p = polar(v.center, r1, phi);
        // Written as a negated "inside" test so that a NaN position is skipped as well.
        if (!(p.x >= v.left + 30 && p.x <= v.left + v.width - 30 && p.y >= v.top && p.y <= v.bottom - 10)) continue;
        const bool h = hi && *hi == q;
        if (q < log.tools.size()) {
            const auto& tool = log.tools[q];
            // A name keeps to its slot's chord and to the stage.
            const float room = std::min(2 * r1 * std::sin(kPi / static_cast<float>(L)) - 8, room_in_stage(v, p.x));
            // The y offset of 0.6 × size is half the 1.2 × size line height, which centres the
            // text on its point.
            if (h)
                out.push_back(piece(fmt::format("{}  ×{}", tool.name, tool.calls), p.x, p.y - 0.6f * M, 0.5f, M, true, pair_hsla(kInkL, kInkD, 1)));
            else
                out.push_back(piece(tool.name, p.x, p.y - 0.6f * M, 0.5f, M, false, pair_hsla(kDimL, kDimD, 1)));
            // The chord is 2·r1·sin(π/L): r1 = 300 and L = 10 give 185 px, less 8 for the gap.
            // Many slots or a small disc can push it below zero, hence the floor.
            out.back().room = std::max(room, 0.0f);
        } else {
            out.push_back(piece(std::string(shell::ui_text(kOpen)), p.x, p.y - 0.6f * 0.85f * M, 0.5f, 0.85f * M, false, pair_hsla(kMutedL, kMutedD, 1)));
        }
        const ui::Point n = polar(v.center, r2, phi);
        if (n.y < v.bottom - 8)
            out.push_back(piece(fmt::format("S{:02}", q + 1), n.x, n.y - 0.5f * M, 0.5f, 0.75f * M, false, shell::theme_color(h ? 37 : 14)));
    }
    return out;
}

// Labels sit 9 px inside the lane arc. The played lane shows its whole name, the others their
// first four characters, and how many of those appear depends on the lane width `m`.
TextPieces lane_labels(const RhythmView& v, const world::Mind& log) {
    TextPieces out;
    const float r = v.lane_radius - 9;
    const float a0 = -kPi / 2 - v.sweep / 2;
    const int n = segments(v.lanes);
    const float m = v.sweep * r / static_cast<float>(n);
    const float s = ui_size() * 0.75f * 0.85f;
    const std::optional<std::uint64_t> hi = v.frame ? v.frame->last_key : std::nullopt;
    // The played lane's whole name keeps to its own arc, and to its neighbours' when they show no
    // label, or to the whole arc when none does; never out to the counters 36 px past its ends.
    const float arc_left = arc_point(v, 0).x - 30, arc_right = arc_point(v, 1).x + 30;
    // These two thresholds must match the skips in the loop below. Under 26 px no other lane is
    // labelled, so the name may use the whole arc; from 26 to 64 px the two neighbours are silent,
    // which frees half of each, so 2m; from 64 px up it keeps to its own m.
    const float lane_room = m < 26 ? arc_right - arc_left : m < 64 ? 2 * m : m;
    for (std::size_t i = 0; i < static_cast<std::size_t>(n) && i < log.tools.size(); ++i) {
        const bool h = hi && *hi == i;
        std::string text;
        ui::Hsla colour = shell::theme_color(h ? 4 : 14);
        if (h) {
            text = log.tools[i].name;
        } else {
            if (m < 26) continue;
            if (hi && (*hi == i + 1 || i == *hi + 1) && m < 64) continue;
            text = first_code_points(log.tools[i].name, 4);
        }
        // The clamp matters while the lane spring is still growing: with v.lanes at 3.4, lane 3
        // has its middle at 3.5 / 3.4, which is held at the arc's end.
        const float th = a0 + v.sweep * std::clamp((static_cast<float>(i) + 0.5f) / v.lanes, 0.0f, 1.0f);
        const float x = v.center.x + r * std::cos(th);
        out.push_back(piece(std::move(text), x, v.center.y + r * std::sin(th) - 0.6f * s, 0.5f, s, h, colour));
        // The text is centred on x, so the nearer end of the arc limits both halves: 40 px to the
        // left end and 200 to the right allow 80, less 6.
        const float played_room = std::min(lane_room, 2 * std::min(x - arc_left, arc_right - x)) - 6;
        out.back().room = std::max(h ? std::min(room_in_stage(v, x), played_room) : room_in_stage(v, x), 0.0f);
    }
    return out;
}

TextPieces queue_badges(const RhythmView& v) {
    TextPieces out;
    const float st = ui_size() * 0.75f * 0.8f;
    const ui::Hsla gold = pair_hsla(kGoldL, kGoldD, 1);
    const float progress = v.frame ? v.frame->progress : 1;
    std::size_t shown = 0;
    for (std::size_t i = 0; i < v.queue.size(); ++i) {
        // Has to stay the same spacing as in build_moving, or badges drift off their notes. At
        // progress 0 the first note is at 0.16; at progress 1 it has reached 0, the arc.
        const float u = (static_cast<float>(i) + 1 - progress) * 0.16f;
        if (u > 1) break;
        // Counted before the badge test, so a note too far away or too small for a badge still
        // lowers the "+n" below.
        ++shown;
        const QueueItem& item = v.queue[i];
        if (!(u < 0.85f) || item.calls < 2) continue;
        const float d = depth_of(std::max(u, 0.0f));
        const float lanes = std::max(v.lanes, 1.0f);
        const float t0 = std::min(static_cast<float>(item.slot) / lanes, 1.0f), t1 = std::min((static_cast<float>(item.slot) + 1) / lanes, 1.0f);
        const ui::Point e0 = lane_point(v, t0, d), e1 = lane_point(v, t1, d);
        const ui::Point p = e0 + (e1 - e0) * 0.92f;
        ui::Hsla c = gold;
        c.a *= std::clamp((1 - u) / 0.15f, 0.0f, 1.0f);
        out.push_back(piece(fmt::format("×{}", item.calls), p.x + 3, p.y - 1.2f * st, 0, st, true, c));
    }
    const std::uint64_t backlog = v.frame ? v.frame->backlog : 0;
    // Guards the unsigned subtraction. The text goes 10 px right of the last lane's end on the
    // horizon; `bw` repeats the horizon width that horizon_point uses.
    if (backlog > shown) {
        const float bw = 0.34f * v.sweep * v.lane_radius;
        const float xl = v.center.x - bw / 2;
        const float f = std::clamp(static_cast<float>(segments(v.lanes)) / v.lanes, 0.0f, 1.0f);
        out.push_back(piece(fmt::format("+{}", backlog - shown), xl + bw * f + 10, v.band_y - 0.6f * st, 0, st, true, gold));
    }
    return out;
}

TextPieces unlock_banners(const RhythmView& v, const world::Mind& log) {
    TextPieces out;
    const float M = ui_size() * 0.75f;
    const float lanes = std::max(v.lanes, 1.0f);
    for (const NoteView& note : v.lane_notes) {
        // The age comes as a fraction of the note's life, so the banner fades over exactly that
        // life; draw_text drops it once alpha is no longer above zero.
        const float alpha = 1 - shell::ease(note.age);
        const float t0 = std::min(static_cast<float>(note.slot) / lanes, 1.0f), t1 = std::min((static_cast<float>(note.slot) + 1) / lanes, 1.0f);
        const ui::Point p = (lane_point(v, t0, 0.78f) + lane_point(v, t1, 0.78f)) * 0.5f;
        // The number is padded first and passed as text, so the translations need just a plain {}:
        // slot 2 reads "LANE 03 UNLOCKED".
        const std::string line = fmt::format(fmt::runtime(shell::ui_text(kUnlocked)), fmt::format("{:02}", note.slot + 1));
        out.push_back(piece(line, p.x, p.y - 34, 0.5f, 0.8f * M, true, pair_hsla(kGoldL, kGoldD, alpha)));
        // A note can name a slot the log does not hold; then the banner shows its first line
        // alone.
        if (note.slot < log.tools.size()) {
            out.push_back(piece(log.tools[note.slot].name, p.x, p.y - 20, 0.5f, M, false, pair_hsla(kInkL, kInkD, alpha)));
            out.back().room = std::max(room_in_stage(v, p.x), 0.0f);
        }
    }
    return out;
}

}  // namespace games::rhythm
