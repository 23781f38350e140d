/*
 * Keeps the state of the chips game and turns it into the layout and view that the board painter
 * draws. A paint runs paint_pass, which lays out the stage, deals cards for new tools, scores a
 * new event, banks an idle hand, then moves the wheel and the cards. These steps share hand_,
 * cards_ and wheel_angle_, and their order matters: dealing comes before scoring so that the
 * event's card exists. Between paints, update advances the shown numbers and reports whether
 * something still moves. The layout functions keep no state and try arrangements until the parts
 * fit.
 */
#include "app/games/chips/chips.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "ui/window/window.hpp"

namespace games {
namespace {

namespace rules = world::games;
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTurn = 2 * kPi;
// Tag of this game's effects. paint_board passes the same 2 to paint_effects, so the two have to
// change together.
constexpr std::uint8_t kChipsMode = 2;
constexpr Nanos kNs = 1'000'000'000;

// A spring at rest at the given value. The damping is 2 × √(stiffness × mass) = 2 × 50.733 =
// 101.466, critical damping, so a card reaches its place without swinging past it; a new stiffness
// needs a new damping.
shell::Spring card_spring(float value, Nanos now) {
    shell::Spring s;
    s.last = ui::Instant(now);
    s.position = value;
    s.target = value;
    s.stiffness = 2573.841f;
    s.damping = 101.466f;
    s.mass = 1;
    s.tolerance = 0.001f;
    return s;
}

// Premultiplied RGBA of a theme token with its alpha scaled.
std::array<float, 4> token_rgba(int token, float factor) {
    const ui::Rgba c = shell::theme_color_into(token, factor).to_rgba();
    const float a = std::clamp(c.a, 0.0f, 1.0f);
    return {std::clamp(c.r, 0.0f, 1.0f) * a, std::clamp(c.g, 0.0f, 1.0f) * a, std::clamp(c.b, 0.0f, 1.0f) * a, a};
}

void set_colour(ui::Particle& p, const std::array<float, 4>& c) {
    p.red = c[0];
    p.green = c[1];
    p.blue = c[2];
    p.alpha = c[3];
}

// v wrapped into [−span/2, span/2).
float wrap_half(float v, float span) {
    // fmod keeps the sign of its first argument, so a negative result is moved up by one span.
    // With span 8, 5 gives 1 − 4 = −3, and −5 gives −1 + 8 − 4 = 3.
    float w = std::fmod(v + span / 2, span);
    if (w < 0) w += span;
    return w - span / 2;
}

float since(Nanos then, Nanos now) { return rules::seconds_since(then, now); }

// The card's place in a centred row of n.
float row_x(const ChipsLayout& l, std::size_t i, std::size_t n) {
    // Cards stand 14 px apart while they fit and closer, even overlapping, when they do not. Three
    // cards 112 px wide in a room of 400 get a pitch of 126 and stand at 74, 200 and 326; ten get
    // 400 / 9 ≈ 44. The lower bounds on n centre a single card without dividing by 0.
    const float room = std::max(l.hand_x1 - l.hand_x0, 0.0f);
    const float steps = static_cast<float>(std::max<std::size_t>(n, 1) - 1);
    const float p = std::min(14 + l.card_w, room / static_cast<float>(std::max<std::size_t>(n, 2) - 1));
    return l.hand_x0 + 0.5f * (room - p * steps) + static_cast<float>(i) * p;
}

struct Counters {
    float chips_x, mult_x, y;
};
// Centres of the CHIPS and MULT boxes, which the bursts aim at. The 34 px gap and the half height
// of 29 repeat the geometry in chips_parts and paint_board.
Counters counters(const ChipsLayout& l) {
    const float h = (l.pot_w - 34) / 2;
    return {l.score_x + 0.5f * h, l.score_x + 34 + 1.5f * h, l.boxes_y + 29};
}

}  // namespace

// Angle after which the wheel's slots repeat, near 14° a tool but adjusted so that a whole number
// of copies fills the turn. Eight tools want 112°; 360 / 112 ≈ 3.2 rounds to 3, so the span is
// 120° and the pitch 15°. From 52 tools on the quotient rounds to 0, and the bound of 1 gives one
// full turn.
float wheel_span(std::size_t tools) {
    const float m = static_cast<float>(std::max<std::size_t>(tools, 8));
    return kTurn / std::max(std::round(kTurn / (0.2443461f * m)), 1.0f);
}

float wheel_pitch(std::size_t tools) { return wheel_span(tools) / static_cast<float>(std::max<std::size_t>(tools, 8)); }

namespace {

float buffer_size() {
    const float b = shell::current_appearance().buffer_font.size;
    return b > 0 ? b : 15;
}

bool overlaps(const ui::Bounds& a, const ui::Bounds& b) {
    return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

bool inside(const ui::Bounds& a, const ChipsLayout& l) {
    return a.left() >= l.left && a.top() >= l.top && a.right() <= l.right && a.bottom() <= l.bottom;
}

struct Rows {
    bool number_fits;
    float bottom;  // of the score and hand lines and the boxes
};
// The board's rows from the top of its column: THIS HAND beside the score where the column is
// wide enough for both, else under it; then the boxes and the hand number, each while it fits.
Rows board_rows(ChipsLayout& l, float fs) {
    const float iy = l.score_y, iw = l.pot_w, small_line = 1.2f * 0.6375f * fs;
    const float score_bottom = iy - 2 + 1.5f * fs;
    const bool one_line = iw >= 300;
    // On one line a width of 440 gives the score max(260, 176) = 260 and the hand 440 − 260 − 12 =
    // 168. At 300 both terms are 120, and the hand again gets 168.
    l.score_room = score_bottom > l.bottom ? 0 : one_line ? std::max(iw - 168 - 12, 0.4f * iw) : iw;
    l.hand_room = one_line ? iw - l.score_room - 12 : iw;
    l.hand_label_y = one_line ? iy + 4 : score_bottom + 4;
    // A room of 0 tells paint_board and chips_parts to leave the line out, here when it has under
    // 110 px or would run off the stage. The boxes depend on it too, and the number on the boxes,
    // so rows vanish from the bottom up.
    if (l.score_room <= 0 || l.hand_room < 110 || l.hand_label_y + small_line > l.bottom - 2) l.hand_room = 0;
    const float hand_bottom = l.hand_room > 0 ? l.hand_label_y + small_line : score_bottom;
    l.boxes_y = one_line ? std::max(iy + 30, score_bottom + 6) : hand_bottom + 6;
    l.boxes = l.hand_room > 0 && l.boxes_y + 58 <= l.bottom - 2;
    l.number_y = l.boxes_y + 66;
    return {l.boxes && l.number_y + small_line <= l.bottom - 2, l.boxes ? l.boxes_y + 58 : hand_bottom};
}

// The cards' parts at card scale `c` in the room below `zone_top` and left of `zone_right`: the
// row along the bottom, the pile at its right end and the held card above, each apart from the
// board and the wheel's pointer; false when they do not fit so.
bool place_cards(ChipsLayout& l, float c, float zone_top, float margin, float zone_right) {
    // Overwrites the card fields of l even when it fails, so a caller may try again on the same l
    // with other values. score_y, pot_w, the board rows, the wheel and the deck, row and lifts
    // flags have to be set before.
    const float fs = buffer_size();
    l.card_w = 112 * c;
    l.card_h = 156 * c;
    l.arc_lift = 0.12f * l.card_h;
    const float line = 1.2f * 0.875f * fs;
    // The pile's caption over it where the board leaves room for it, else under it, the cards
    // standing higher to give it room.
    l.card_y = l.bottom - margin - 0.5f * l.card_h;
    l.draw_above = l.card_y - 0.5f * l.card_h - 12.5f - 30 >= zone_top;
    if (l.deck && !l.draw_above) l.card_y = l.bottom - std::max(margin, 10 + line) - 0.5f * l.card_h;
    l.draw_y = l.card_y + 0.5f * l.card_h + 8;
    l.hand_y = l.card_y;
    const float card_top = l.card_y - 0.5f * l.card_h;
    l.deck_x = zone_right - 6 - 0.5f * l.card_w;
    const float r = l.wheel_radius, dy_wheel = card_top - l.arc_lift - l.wheel_cy;
    // The wheel's edge is a circle, so a lower row may start further left. The root is the half
    // chord of a circle 22 px wider than the wheel, taken at the height of the row's top; where
    // the circle does not reach, it is 0 and left + 28 decides. Half a card is added because
    // hand_x0 is a centre.
    l.hand_x0 = std::max(l.wheel_cx + 16 + std::sqrt(std::max((r + 22) * (r + 22) - dy_wheel * dy_wheel, 0.0f)), l.left + 28) + 0.5f * l.card_w;
    // A row as high as the pointer starts clear of it.
    if (card_top - l.arc_lift < l.wheel_cy + 10 && l.card_y + 0.5f * (l.card_h + l.arc_lift) > l.wheel_cy - 10)
        l.hand_x0 = std::max(l.hand_x0, l.wheel_edge_x + 48 + 0.5f * l.card_w);
    l.hand_x1 = l.deck ? l.deck_x - 0.5f * l.card_w - 28 - 0.5f * l.card_w : zone_right - 0.5f * l.card_w;
    const float pile_top = l.card_y - 0.5f * l.card_h - 12.5f;
    l.pile_squares = static_cast<std::uint32_t>(std::clamp(std::floor((l.card_h - 14) / 8), 0.0f, 16.0f));
    // The held card: from its place over the middle of the open room, down and aside as far as
    // it must, and smaller when it must.
    const float dx = zone_right - l.score_x;
    const float rest_y = l.score_y + 100 + 0.48f * (card_top - l.score_y - 100);
    if (l.lifts) {
        bool placed = false;
        // Tries scales from 1.3 down to 1. The bound is 0.999 because repeated subtraction of 0.05
        // may end slightly under 1, and that step should still count.
        for (float hs = 1.3f; hs >= 0.999f && !placed; hs -= 0.05f) {
            const float hw = 0.5f * hs * l.card_w, hh = 0.5f * hs * l.card_h;
            const float y_lo = std::max(zone_top, l.top + 4) + hh, y_hi = l.bottom - 4 - hh;
            if (y_lo > y_hi) continue;
            const float py = std::clamp(rest_y, y_lo, y_hi);
            float x_lo = std::max(l.left + 4, l.wheel_edge_x + 24) + hw, x_hi = std::min(zone_right, l.right - 4) - hw;
            // A card that crosses the pointer's height has to stay 48 px from the wheel's edge
            // instead of 24.
            if (py - hh < l.wheel_cy + 10 && py + hh > l.wheel_cy - 10) x_lo = std::max(x_lo, l.wheel_edge_x + 48 + hw);
            if (l.deck && py + hh > pile_top - (l.draw_above ? 30 : 0)) x_hi = std::min(x_hi, l.deck_x - 0.5f * l.card_w - 32 - hw);
            if (x_lo > x_hi) continue;
            l.pot_x = std::clamp(l.score_x + 0.5f * dx, x_lo, x_hi);
            l.pot_y = py;
            l.held_scale = hs;
            placed = true;
        }
        if (!placed) return false;
    } else {
        // The held card stays in the row here, but the bursts and the bank popup still take their
        // place from pot_x and pot_y.
        l.pot_x = l.score_x + 0.5f * dx;
        l.pot_y = std::max(l.card_y, rest_y);
    }
    // The steps above place the parts one by one; this last check compares their frames with the
    // stage, the pointer, the board and the pile. The row and the held card are not compared, as
    // the held card may cover the row.
    const ChipsParts p = chips_parts(l);
    const std::optional<ui::Bounds> board[] = {p.hand, p.score, p.chips, p.mult, p.number};
    for (const auto& part : {p.deck, p.row, p.held}) {
        if (!part) continue;
        if (!inside(*part, l)) return false;
        if (p.wheel && overlaps(*part, *p.wheel)) return false;
        for (const auto& b : board)
            if (b && overlaps(*part, *b)) return false;
    }
    if (p.deck && p.row && overlaps(*p.deck, *p.row)) return false;
    if (p.deck && p.held && overlaps(*p.deck, *p.held)) return false;
    return true;
}

}  // namespace

ChipsLayout chips_layout(ui::Bounds bounds, const game_view::GameFrame& frame) {
    ChipsLayout l;
    const float x = bounds.origin.x, y = bounds.origin.y;
    const float w = std::max(bounds.size.width * (1 - frame.side_share), 0.0f);
    const float h = std::max(bounds.size.height - frame.top_inset - frame.bottom_inset, 0.0f);
    const float fs = buffer_size();
    l.left = x;
    l.top = y + frame.top_inset;
    l.bottom = l.top + h;
    l.right = x + w;
    // Cards have full size from a stage height of 640 and start at 0.72 from about 461 down.
    const float s = std::clamp(h / 640, 0.72f, 1.0f);
    l.card_w = 112 * s;
    l.card_h = 156 * s;
    // Margins narrow on a small stage.
    const float margin = std::clamp(0.1f * h, 6.0f, 28.0f), side_margin = std::clamp(0.1f * w, 12.0f, 28.0f);
    const float xr = l.right - side_margin;
    // The info column keeps 150 px where the stage has them: it moves left, and the wheel with
    // it, so far as the stage is too narrow for both (the wheel's slots go first).
    const float band = std::clamp(0.17f * w, 100.0f, 184.0f);
    // With x = 0 and a width of 1000, band is 170, the column starts at 268 and the wheel's edge
    // lies 58 px before it at 210. At 300, band is 100 and xr 272: the column moves to 122 to keep
    // its 150 px, and the edge follows to 64.
    l.score_x = std::min(x + 98 + band, std::max(xr - 150, x + 8));
    l.pot_w = std::clamp(xr - l.score_x, 0.0f, 440.0f);
    const float edge = std::min(x + 40 + band, l.score_x - 58);
    const float r = std::max(1.05f * h, 300.0f);
    l.wheel_radius = r;
    l.wheel_cx = edge - r;
    l.wheel_cy = l.top + 0.5f * h;
    l.wheel_edge_x = edge;
    l.wheel_edge_y = l.wheel_cy;
    l.wheel_inner = r - band;
    l.wheel_outer = r - 22;
    l.score_y = l.top + margin;
    // The cards under the board, or else beside it in a narrower column. What gives way first
    // where they do not fit: the margin under them, the hand number, then the cards shrink (to
    // 0.6 of full size), then the pile, then the row of resting cards, then the held card's rise
    // (it turns in the row instead); last, all cards.
    const float small_line = 1.2f * 0.6375f * fs;
    struct Try {
        bool number, deck, row, lifts;
        float least;  // card scale
    };
    const Try tries[] = {{true, true, true, true, 0.72f},   {false, true, true, true, 0.72f},  {false, true, true, true, 0.6f},
                         {false, false, true, true, 0.6f},  {false, false, false, true, 0.6f}, {false, false, true, false, 0.6f}};
    const float under = l.pot_w, beside = std::min(l.pot_w, 180.0f);
    for (const Try& t : tries) {
        for (const bool aside : {false, true}) {
            if (aside && beside >= under) continue;
            // Works on a copy, so nothing from a failed attempt reaches the next one or the
            // fallback below.
            ChipsLayout c = l;
            if (aside) c.score_x = xr - beside;
            c.pot_w = aside ? beside : under;
            const Rows rows = board_rows(c, fs);
            if (t.number && !rows.number_fits) continue;
            c.hand_number = t.number;
            c.deck = t.deck;
            c.row = t.row;
            c.lifts = t.lifts;
            // Beside the board the cards may use the full height but stop 12 px before the column;
            // under it they start 8 px below the last row shown.
            const float zone_top = aside ? l.top : (t.number ? c.number_y + small_line : rows.bottom) + 8;
            const float zone_right = aside ? c.score_x - 12 : xr;
            for (int i = 0;; ++i) {
                // The scale drops by 0.04 a step and is held at the least one, where the loop
                // ends: 1, 0.96, 0.92 and on to 0.72.
                const float k = std::max(s - 0.04f * static_cast<float>(i), std::min(t.least, s));
                // The margin under the cards narrows before they shrink.
                for (const float m : {margin, std::min(margin, 8.0f)})
                    if (place_cards(c, k, zone_top, m, zone_right)) return c;
                if (k <= t.least) break;
            }
        }
    }
    // No cards at all.
    const Rows rows = board_rows(l, fs);
    l.hand_number = rows.number_fits;
    l.deck = l.row = l.lifts = false;
    // Without cards their places are parked one card height below the stage, and bursts that start
    // from pot_y begin there as well.
    l.card_y = l.hand_y = l.bottom + l.card_h;
    l.arc_lift = 0.12f * l.card_h;
    l.hand_x0 = l.hand_x1 = l.deck_x = l.pot_x = l.score_x + 0.5f * l.pot_w;
    l.pot_y = l.card_y;
    return l;
}

// Frames of the parts the layout shows; a part left out stays empty. place_cards rejects overlaps
// by them, so a changed size in paint_board has to be repeated here.
ChipsParts chips_parts(const ChipsLayout& l) {
    ChipsParts p;
    const float fs = buffer_size();
    const float iy = l.score_y, iw = l.pot_w, small_line = 1.2f * 0.6375f * fs;
    if (l.score_room > 0) p.score = ui::Bounds{{l.score_x + iw - l.score_room, iy - 2}, {l.score_room, 1.5f * fs}};
    if (l.hand_room > 0) p.hand = ui::Bounds{{l.score_x, l.hand_label_y}, {l.hand_room, small_line}};
    if (l.boxes) {
        const float bw = (iw - 34) / 2;
        p.chips = ui::Bounds{{l.score_x, l.boxes_y}, {bw, 58}};
        p.mult = ui::Bounds{{l.score_x + bw + 34, l.boxes_y}, {bw, 58}};
    }
    if (l.hand_number) p.number = ui::Bounds{{l.score_x, l.number_y}, {iw, small_line}};
    const float hw = 0.5f * l.card_w, hh = 0.5f * l.card_h;
    if (l.deck) {
        const float top = l.draw_above ? l.card_y - hh - 12.5f - 30 : l.card_y - hh - 12.5f;
        const float bottom = l.draw_above ? l.card_y + hh : l.draw_y + 1.2f * 0.875f * fs;
        p.deck = ui::Bounds{{l.deck_x - hw - 24, top}, {l.card_w + 24, bottom - top}};
    }
    if (l.row) {
        const float x1 = std::max(l.hand_x0, l.hand_x1);
        // The arc moves cards up to half of arc_lift above or below card_y, so the frame grows by
        // that much at top and bottom. Its width is one card or more even if hand_x1 lies before
        // hand_x0.
        p.row = ui::Bounds{{l.hand_x0 - hw, l.card_y - hh - 0.5f * l.arc_lift}, {x1 - l.hand_x0 + l.card_w, l.card_h + l.arc_lift}};
    }
    if (l.lifts)
        p.held = ui::Bounds{{l.pot_x - l.held_scale * hw, l.pot_y - l.held_scale * hh}, {l.held_scale * l.card_w, l.held_scale * l.card_h}};
    // The pointer reaches 42 px past the wheel's edge; its frame 18.
    if (l.wheel_edge_x + 42 > l.left) p.wheel = ui::Bounds{{l.left, l.wheel_cy - 10}, {l.wheel_edge_x + 42 - l.left, 20}};
    return p;
}

std::shared_ptr<const ui::ParticleBatch> radial_burst(rules::GameRng& rng, float x, float y, std::uint64_t count, float speed, int token,
                                                      float delay) {
    const bool dark = shell::dark_mode();
    const float a = dark ? 0.3f : 0.35f, b = dark ? 0.7f : 0.55f;
    std::vector<ui::Particle> out;
    out.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        float u[7];
        // The draws are taken up front and picked by index, so reordering the lines below does not
        // shift the random sequence.
        for (float& v : u) v = rng.unit();
        ui::Particle p;
        const float theta = kTurn * u[0], v = speed * (0.5f + u[1]);
        p.x = x;
        p.y = y;
        p.vx = std::cos(theta) * v;
        p.vy = std::sin(theta) * v;
        p.delay = delay + 0.08f * u[3];
        p.life = 0.5f + 0.5f * u[4];
        p.trail = 0.05f + 0.1f * u[5];
        const bool wide = u[2] > 0.75f;
        p.width = wide ? 1.8f : 1.0f;
        p.halo = wide ? 5.0f : 0.0f;
        set_colour(p, token_rgba(token, a * u[6] + b));
        p.drag = 3.0f;
        out.push_back(p);
    }
    return ui::ParticleBatch::create(std::move(out));
}

std::shared_ptr<const ui::ParticleBatch> aimed_burst(rules::GameRng& rng, float x, float y, float w, float h, float tx, float ty,
                                                     std::uint64_t count, int token, float delay) {
    const float base = shell::dark_mode() ? 0.6f : 0.5f;
    std::vector<ui::Particle> out;
    out.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        float u[10];
        for (float& v : u) v = rng.unit();
        ui::Particle p;
        p.x = x + (u[0] - 0.5f) * w;
        p.y = y + (u[1] - 0.5f) * h;
        const float qx = tx + (u[2] - 0.5f) * 30, qy = ty + (u[3] - 0.5f) * 18;
        // The start speed is 4.5 times the distance to the target, the same number as drag below.
        // Under exponential drag such a particle comes to rest at its target, so the two values
        // belong together.
        p.vx = (qx - p.x) * 4.5f;
        p.vy = (qy - p.y) * 4.5f;
        p.delay = delay + 0.22f * u[6];
        p.life = 0.55f + 0.35f * u[7];
        p.trail = 0.06f + 0.08f * u[8];
        set_colour(p, token_rgba(token, base + 0.4f * u[5]));
        p.drag = 4.5f;
        if (u[4] > 0.7f) {
            p.width = 1.8f;
            p.halo = 4 + 3 * u[9];
        } else {
            p.width = 1 + 0.5f * u[9];
            p.halo = 0;
        }
        out.push_back(p);
    }
    return ui::ParticleBatch::create(std::move(out));
}

Chips::Chips(const game_view::GameContext& context) : clock_(context.clock), sound_(context.sound) {
    // The callback holds this, so it is valid while the object stays at its address; a moved or
    // copied Chips would carry a callback into the old one.
    cue_ = [this](std::uint64_t c) { sound_.send_cue(c); };
}

Nanos Chips::now() const { return static_cast<Nanos>(clock_->steady_ns()); }

// Turn of a card counted in half turns: paint_pass takes the cosine of this times π, so even
// numbers show the front and odd ones the other face. From 0 to 1 with a delay of 0.16, it stays 0
// until 0.16 s and is 1 from 0.42 s on.
float Chips::flip_at(const ChipCard& card, Nanos now) {
    const float t = static_cast<float>(static_cast<double>(now - card.flip_start) / 1e9);
    const float k = shell::ease(std::clamp((t - card.flip_delay) / 0.26f, 0.0f, 1.0f));
    return card.flip_from + (card.flip_to - card.flip_from) * k;
}

bool Chips::update(float dt, const world::Mind&, const game_view::GameFrame&) {
    const Nanos t = now();
    // Run and stored first, so the shown numbers advance even when hand_recent alone would decide
    // the answer.
    const bool easing = rules::ease_shown(hand_, dt, t);
    if (rules::hand_recent(hand_, t) || easing) return true;
    for (const ChipCard& c : cards_) {
        if (c.flip_from != c.flip_to && static_cast<double>(t - c.flip_start) / 1e9 < c.flip_delay + 0.26) return true;
        if (c.appear_at && (*c.appear_at > t || t - *c.appear_at < kNs / 2)) return true;
    }
    if (wheel_.velocity != 0) return true;
    // With everything at rest, an open hand still asks for updates, since paint_pass may have to
    // bank it once it is idle.
    if (wheel_.shown == wheel_.target && !hand_.banked_at && !hand_.new_slot_at) return hand_.hand_calls != 0;
    return true;
}

// Reads frame.event.entry without a test, so the caller has to know that it is set. last_play
// keeps the former play until the cards have been turned, as both turns below compare against it.
void Chips::score(const game_view::GameFrame& frame, const ChipsLayout& l, game_view::EffectList& effects, Nanos t) {
    const feed::CallEntry& e = *frame.event.entry;
    rules::ChipsEvent ev;
    ev.tokens = e.tokens;
    ev.tool = e.tool;
    ev.writes = e.writes;
    ev.kind = e.kind;
    ev.count = e.count;
    ev.retargets = e.retargets;
    ev.backlog = frame.backlog;
    ev.thinking = e.thinking;
    ev.output = e.output;
    const rules::ChipsGain gain = rules::score_event(hand_, ev, t, cue_);
    const Counters to = counters(l);
    auto push = [&](std::shared_ptr<const ui::ParticleBatch> b) { game_view::push_fx(effects, kChipsMode, std::move(b), ui::Instant(t)); };
    if (e.tokens) {
        // A token event sends 10 to 160 particles and returns early: no card turns and last_play
        // stays as it was.
        const std::uint64_t n = std::min<std::uint64_t>(gain.chips, 150) + 10;
        push(aimed_burst(rng_, l.pot_x, l.score_y + 110, 2.4f * l.card_w, 30, to.chips_x, to.y, n, e.thinking < e.output ? 13 : 37, 0));
        return;
    }
    const std::uint64_t slot = e.tool_index;
    // The card held before lets go and finishes its turn face up.
    if (hand_.last_play && hand_.last_play->slot != slot && hand_.last_play->slot < cards_.size()) {
        ChipCard& c = cards_[hand_.last_play->slot];
        const float f = flip_at(c, t);
        c.flip_from = f;
        // Goes on to the next even number: a held card at 1 turns to 2, one caught at 1.4 also
        // ends at 2, and one at 0 stays.
        c.flip_to = 2 * std::ceil(f / 2);
        c.flip_delay = 0;
        c.flip_start = t;
    }
    if (slot < cards_.size()) {
        ChipCard& c = cards_[slot];
        const float f = flip_at(c, t);
        const bool held = hand_.last_play && hand_.last_play->slot == slot;
        c.flip_from = f;
        c.flip_start = t;
        if (!held) {
            // Ends on an odd number, from 0 to 1 or from 2 to 3. A card that is already held makes
            // a full turn instead, from 1 to 3, and without the delay.
            c.flip_to = 2 * std::floor(f / 2) + 1;
            c.flip_delay = 0.16f;
        } else {
            c.flip_to = 2 * std::floor(f / 2) + 3;
            c.flip_delay = 0;
        }
    }
    hand_.last_play = LastPlay{e.target, frame.event.seq, gain.chips, gain.mult, e.count, e.retargets, t, slot};
    if (frame.since <= 1.0f) {
        sound_.send_cue(rules::kChipsHitCue);
        sound_.send_cue(rules::kChipsCountCue);
    }
    push(aimed_burst(rng_, l.pot_x, l.pot_y, l.card_w, l.card_h, to.chips_x, to.y, std::min<std::uint64_t>(gain.chips / 3, 60) + 10, 4,
                     0.316f));
    // Twelve particles a point, capped at 60 from five points on. 12ull widens the product to 64
    // bits, so a 32-bit mult cannot overflow it.
    if (gain.mult > 0)
        push(aimed_burst(rng_, l.pot_x, l.pot_y, l.card_w, l.card_h, to.mult_x, to.y, std::min<std::uint64_t>(12ull * gain.mult, 60), 35,
                         0.316f));
    push(radial_burst(rng_, l.pot_x, l.pot_y, 22, 180, 37, 0));
}

// Does the work of a frame up to the drawing: it advances the game state and returns what the
// painter needs. One time t serves the whole pass, so its steps agree on the age of things.
std::pair<ChipsLayout, ChipsView> Chips::paint_pass(ui::Bounds bounds, const world::Mind& log, const game_view::GameFrame& frame,
                                                    game_view::EffectList& effects, Nanos t, bool reduced, bool& wants_frame) {
    wants_frame = false;
    auto push = [&](std::shared_ptr<const ui::ParticleBatch> b) { game_view::push_fx(effects, kChipsMode, std::move(b), ui::Instant(t)); };
    // 1. Layout.
    const ChipsLayout l = chips_layout(bounds, frame);
    const std::size_t tools = log.tools.size();
    const float span = wheel_span(tools), pitch = wheel_pitch(tools);
    // 2. Dealing.
    for (std::size_t i = 0; cards_.size() < tools; ++i) {
        // Adds cards until there is one for each tool, with the index as its slot. On the first
        // pass they are in place at once; later ones get a cue and a burst and appear 0.09 s
        // apart, so the third waits 180 ms.
        const std::size_t slot = cards_.size();
        ChipCard c;
        c.x = card_spring(row_x(l, slot, tools), t);
        c.lift = card_spring(0, t);
        c.flip_start = t;
        if (started_) c.appear_at = t + static_cast<Nanos>(std::llround(static_cast<double>(i) * 0.09 * 1e9));
        cards_.push_back(c);
        if (!started_) continue;
        hand_.new_slot = slot;
        hand_.new_slot_at = t;
        sound_.send_cue(rules::kChipsDealCue);
        const float theta = wrap_half(static_cast<float>(slot) * pitch + wheel_angle_, span);
        const float r = ((l.wheel_radius - 22) + l.wheel_inner) / 2;
        const float px = std::max(l.wheel_cx + std::cos(theta) * r, l.left + 12);
        // The max keeps the upper bound from falling under the lower one on a very low stage,
        // which std::clamp does not allow.
        const float py = std::clamp(l.wheel_cy + std::sin(theta) * r, l.top + 16, std::max(l.bottom - 16, l.top + 16));
        push(radial_burst(rng_, px, py, 36, 260, 35, 0));
    }
    // 3. The event.
    const bool has_event = frame.event.entry.has_value();
    // The first pass notes the current event without scoring it, so what came before the game was
    // shown adds nothing. Later an event is scored when its seq differs from the last one seen.
    if (!started_) {
        seen_event_ = has_event ? frame.event.seq : 0;
    } else if (has_event && frame.event.seq != seen_event_) {
        seen_event_ = frame.event.seq;
        score(frame, l, effects, t);
    }
    // 4. A hand left idle.
    rules::idle_bank(hand_, frame.backlog, frame.progress, t, cue_);
    // 5. A bank's bursts, once.
    if (hand_.banked_at && !hand_.bank_burst_done) {
        // banked_at can stay set while the popup shows, so this flag is what keeps the bursts from
        // repeating in the next frames.
        hand_.bank_burst_done = true;
        push(radial_burst(rng_, l.pot_x, l.pot_y - 0.2f * l.card_h, 90, 420, 35, 0));
        push(radial_burst(rng_, l.wheel_edge_x, l.wheel_cy, 40, 300, 37, 0.35f));
    }
    // 6. The wheel turns the short way until the current tool points right.
    const float key = static_cast<float>(frame.last_key.value_or(0));
    // Slots repeat after a span, so the turn is at most half of one. With a span of 120° and a
    // pitch of 15°, going from slot 0 to slot 7 asks for −105°, which wraps to +15°.
    const float target = wheel_angle_ + wrap_half(-key * pitch - wheel_angle_, span);
    bool moving = false;
    wheel_angle_ = game_view::follow_angle_at(wheel_, target, pitch, ui::Instant(t), reduced, moving);
    wants_frame = wants_frame || moving;
    started_ = true;
    // 7. The cards.
    ChipsView v;
    const std::size_t n = cards_.size();
    v.cards.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        ChipCard& c = cards_[i];
        const float x = shell::spring_step_at(c.x, row_x(l, i, n), ui::Instant(t), reduced, moving);
        wants_frame = wants_frame || moving;
        const float u = std::clamp((x - l.hand_x0) / std::max(l.hand_x1 - l.hand_x0, 1.0f), 0.0f, 1.0f);
        const float y = l.card_y - l.arc_lift * (1 - (2 * u - 1) * (2 * u - 1)) + 0.5f * l.arc_lift;
        const bool held = hand_.last_play && hand_.last_play->slot == i;
        // Both springs are stepped before the skips below, so a card left out of this frame still
        // moves on and is not behind when it is shown again.
        const float lift = shell::spring_step_at(c.lift, held && l.lifts ? 1.0f : 0.0f, ui::Instant(t), reduced, moving);
        wants_frame = wants_frame || moving;
        CardView cv;
        cv.slot = i;
        cv.held = held;
        // A stage too small for the row shows the held card alone, or no card.
        if (!l.row && !(held && l.lifts)) continue;
        if (c.appear_at && *c.appear_at > t) {
            wants_frame = true;
            continue;
        }
        if (c.appear_at && t - *c.appear_at < kNs / 2) {
            wants_frame = true;
            // The deal lasts 0.5 s: k runs from 0 at the pile to 1 in the row, and the sine lifts
            // the card by 0.6 of its height midway. The back shows until k reaches 0.5, then the
            // front; squash keeps 0.02 of the width so the card does not vanish edge on.
            const float k = shell::ease(2 * since(*c.appear_at, t));
            cv.x = l.deck_x + (x - l.deck_x) * k;
            cv.y = l.card_y + (y - l.card_y) * k - 0.6f * l.card_h * std::sin(k * kPi);
            cv.tilt = -0.35f * (1 - k);
            cv.scale = 1;
            cv.squash = std::max(std::abs(std::cos(k * kPi)), 0.02f);
            cv.lift = 0.5f;
            cv.face = std::cos(k * kPi) > 0 ? 2 : 0;
        } else {
            const float a = flip_at(c, t) * kPi;
            float tilt = 0, scale = 1 + (l.held_scale - 1) * lift;
            if (held) {
                const float s = since(hand_.last_play->played_at, t);
                if (s < 0.9f) {
                    // The shake swings 3.2 times a second and decays with a time constant of 0.14
                    // s; at the 0.9 s cutoff about 0.2 % is left, so its end does not show.
                    const float decay = std::exp(-s / 0.14f);
                    tilt = 0.14f * std::sin(20.1061935f * s) * decay * lift;
                    scale += 0.08f * std::cos(20.1061935f * s) * decay * lift;
                }
            }
            cv.x = x + (l.pot_x - x) * lift;
            cv.y = y + (l.pot_y - y) * lift;
            cv.tilt = tilt;
            cv.scale = scale;
            cv.squash = std::max(std::abs(std::cos(a)), 0.02f);
            cv.lift = lift;
            cv.face = std::cos(a) < 0 ? 1 : 0;
        }
        v.cards.push_back(cv);
    }
    // The cards are painted in this order, so the most lifted one goes last and lies on top.
    // strong_order gives floats a total order, and the stable sort keeps equally lifted cards in
    // slot order.
    std::ranges::stable_sort(v.cards, [](const CardView& a, const CardView& b) { return std::strong_order(a.lift, b.lift) < 0; });
    // 8. The view.
    v.last_tool_slot = frame.last_key;
    if (hand_.banked_at) {
        const float s = since(*hand_.banked_at, t);
        v.bank = BankView{hand_.banked, hand_.banked_chips, hand_.banked_mult, s, rules::wobble(0.308f, s)};
    }
    if (hand_.new_slot_at) v.new_slot = NewSlotView{hand_.new_slot, since(*hand_.new_slot_at, t)};
    v.last_play = hand_.last_play;
    v.shown_score = hand_.shown_score;
    v.hit_wobble = hand_.hit_at ? rules::wobble(0.22f, since(*hand_.hit_at, t)) : 0;
    v.mult_wobble = hand_.mult_at ? rules::wobble(0.22f, since(*hand_.mult_at, t)) : 0;
    v.queue_len = frame.backlog;
    v.wheel_angle = wheel_angle_;
    v.shown_chips = hand_.shown_chips;
    v.shown_mult = hand_.shown_mult;
    v.hand_calls = hand_.hand_calls;
    v.hands = hand_.hands;
    v.pulse = frame.pulse;
    return {l, std::move(v)};
}

void Chips::paint(ui::Bounds bounds, const world::Mind& log, const game_view::GameFrame& frame, game_view::EffectList& effects, ui::Window& window,
                  ui::App& app) {
    bool wants_frame = false;
    const auto [layout, view] = paint_pass(bounds, log, frame, effects, now(), shell::reduced_motion(app), wants_frame);
    if (wants_frame) window.request_animation_frame();
    // The mask cuts off at the edge of bounds what bursts, shadows or parked cards would draw
    // outside it.
    window.paint().with_mask(ui::ContentMask{bounds, {}}, [&] { painter_(bounds, meshes_, layout, log, view, app, effects, window); });
}

}  // namespace games
