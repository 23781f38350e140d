// The chips board in one pass: page and felt, the wheel, the info column with the hand's pips, the
// score and the CHIPS × MULT boxes, the draw pile, the EDITED pills, the cards, the chips bursts
// and the bank popup.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "app/game_kit/label.hpp"
#include "app/game_kit/mesh.hpp"
#include "app/games/chips/chips.hpp"
#include "app/games/chips/table.hpp"
#include "app/games/chips/wheel.hpp"
#include "app/games/common/fonts.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "ui/window/window.hpp"

namespace games {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Colours as 0xRRGGBB, filled by position in board_colours. A field added or moved here needs the
// same change in both lists there, as a mix-up still compiles.
struct Board {
    std::uint32_t page, felt, paper, ink, muted, faint, line, rule, gold, gold_ink;
};
Board board_colours() {
    if (shell::dark_mode()) return {0x0f0e0c, 0x262420, 0x1e1d1a, 0xf8f5f1, 0x7c776f, 0xa9a49c, 0x403d37, 0x35322e, 0xf8ba3f, 0xffcb70};
    return {0xfcfaf6, 0xf9f6f1, 0xfffdfb, 0x1a150f, 0x8e867b, 0x766f65, 0xded6c9, 0xede6dc, 0xf8ba3f, 0xc48d0e};
}
ui::Hsla hc(std::uint32_t rgb, float a = 1) { return shell::hsla_of_rgb(rgb, a); }
// Mesh vertices take colour already multiplied by alpha, unlike hc. For 0xf8ba3f at alpha 0.5, red
// is 248 / 255 × 0.5 ≈ 0.49.
game_view::MeshColor mc(std::uint32_t rgb, float a) {
    return {static_cast<float>(rgb >> 16 & 0xff) / 255 * a, static_cast<float>(rgb >> 8 & 0xff) / 255 * a,
            static_cast<float>(rgb & 0xff) / 255 * a, a};
}

std::string_view pick(std::string_view en, std::string_view zh, std::string_view ja) {
    const std::uint8_t l = shell::language();
    return l == 1 ? zh : l == 2 ? ja : en;
}

// The nearest whole number of a shown value, saturating; NaN gives 0.
std::int64_t signed_whole(double v) {
    if (std::isnan(v)) return 0;
    // The limits sit a little inside ±2^63 (about 9.223e18), so llround is not handed a value
    // beyond int64, whose result would be unspecified. 9.21e18 already shows as the maximum.
    if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return std::llround(v);
}
std::uint64_t score_whole(double v) {
    // A negated test, so that NaN gives 0 as well as zero and negative scores.
    if (!(v > 0)) return 0;
    const double r = std::round(v);
    // The constant is 2^64, one past the largest uint64. Casting a double that big would be
    // undefined, so it saturates before the cast.
    if (r >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(r);
}

void outer_shadows(ui::PaintContext& paint, ui::Bounds b, float radius, int level) {
    for (const ui::BoxShadow& s : shell::theme_shadows(level))
        if (!s.inset) paint.shadow(b, ui::Corners::all(radius), s);
}

// Builds one mesh of two parts: a disc around the held card's place that fades to nothing, and a
// thin curved line under the row. An empty result means the mesh could not be finished;
// paint_board then tries again at its next call.
std::optional<std::shared_ptr<const ui::Mesh>> build_felt(const ChipsLayout& l, const Board& c) {
    game_view::GameMesh m;
    const float r = 0.62f * std::max(l.right - l.wheel_edge_x, l.bottom - l.top);
    const float centre_alpha = shell::dark_mode() ? 0.5f : 0.6f;
    game_view::mesh_arc(m, l.pot_x, l.pot_y, 0, r, 0, 2 * kPi, mc(c.felt, centre_alpha), game_view::MeshColor{0, 0, 0, 0});
    const float x0 = l.hand_x0 - l.card_w / 2 - 10, x1 = l.deck_x - l.card_w / 2 - 12;
    // Follows the arc paint_pass gives the card centres, moved down by half a card and 10 px. At
    // the row's ends v is ±1, half of arc_lift lower; in the middle v is 0, half of arc_lift
    // higher. A change to the arc there needs the same change here.
    auto height = [&](float x) {
        const float u = std::max(0.0f, (x - l.hand_x0) / std::max(l.hand_x1 - l.hand_x0, 1.0f));
        const float v = u > 1 ? 1 : 2 * u - 1;
        return l.hand_y - (1 - v * v) * l.arc_lift + 0.5f * l.arc_lift + 0.5f * l.card_h + 10;
    };
    for (int j = 0; j < 64; ++j) {
        const float xa = x0 + (x1 - x0) * static_cast<float>(j) / 64, xb = x0 + (x1 - x0) * static_cast<float>(j + 1) / 64;
        const float ya = height(xa), yb = height(xb);
        const float len = std::max(std::hypot(xb - xa, yb - ya), 0.001f);
        const float nx = -(yb - ya) / len * 0.375f, ny = (xb - xa) / len * 0.375f;
        const float t = (static_cast<float>(j) + 0.5f) / 64;
        // The line fades towards both ends: the first segment has t = 1/128 and alpha about 0.03,
        // the middle ones about 0.9.
        const game_view::MeshColor col = mc(c.line, 0.9f * std::min(1.0f, 4 * t * (1 - t)));
        game_view::mesh_quad(m, {ui::Point{xa + nx, ya + ny}, {xb + nx, yb + ny}, {xb - nx, yb - ny}, {xa - nx, ya - ny}}, {col, col, col, col});
    }
    return game_view::finish_mesh(std::move(m));
}

}  // namespace

// Paints back to front, so the order of the numbered steps decides what covers what. Positions
// come from the layout and values from the view, both read without changing them; parts with no
// room are skipped.
void paint_board(ui::Bounds bounds, ChipsMeshes& cache, const ChipsLayout& l, const world::Mind& log, const ChipsView& view, ui::App& app,
                 const game_view::EffectList& effects, ui::Window& window) {
    ui::PaintContext& paint = window.paint();
    const Board c = board_colours();
    const shell::Appearance& look = shell::current_appearance();
    const float s = look.buffer_font.size > 0 ? look.buffer_font.size : 15;
    const ui::Font regular = shell::ui_font();
    ui::Font bold = regular;
    bold.weight = 700;
    auto label = [&](std::string_view text, float x, float y, float anchor, float size, const ui::Font& font, ui::Hsla colour) {
        return game_view::paint_label(window, app, text, x, y, anchor, size, font, colour);
    };
    // 1, 2. Page and felt.
    paint.quad(bounds, hc(c.page));
    {
        MeshCache& slot = cache[7];
        const std::vector<std::int64_t> key{round_key(l.left), round_key(l.top), round_key(l.right), round_key(l.bottom),
                                            round_key(l.wheel_radius), round_key(l.card_w)};
        const std::uint8_t theme = shell::dark_mode() ? 1 : 0;
        // The felt is rebuilt when a rounded layout value in the key or the theme changes. Theme 2
        // marks a failed build, so the next paint tries again instead of keeping an empty slot.
        if (!(slot.theme != 2 && slot.key == key && slot.theme == theme && slot.mesh)) {
            auto felt = build_felt(l, c);
            slot.key = key;
            slot.theme = felt ? theme : 2;
            slot.mesh = felt ? *felt : nullptr;
        }
        if (slot.mesh) paint.mesh(slot.mesh);
    }
    // 3. The wheel.
    paint_wheel(l, log, view, cache, window, app);
    // 4. This hand's pips, closer together in a narrow column, after its label cut to the room
    // the pips leave it.
    const float ix = l.score_x, iy = l.score_y, iw = l.pot_w;
    // board_rows and chips_parts reserve 1.2 times this size for a line of small text, so the
    // factor 0.6375 has to stay the same there.
    const float small = 0.6375f * s;
    if (l.hand_room > 0) {
        const std::string_view text = pick("THIS HAND", "本手", "この手");
        const float whole = game_view::label_width_in(window, text, small, regular, std::numeric_limits<float>::infinity());
        // Eight pips span seven pitches, and 18 px go to the gap before them and their own width.
        // With a hand_room of 168 and a label 60 px wide, 90 / 7 ≈ 12.9 is capped at 12, which
        // leaves the label 168 − 18 − 84 = 66 px.
        const float pitch = std::clamp((l.hand_room - whole - 18) / 7, 8.0f, 12.0f);
        const float hand_w = game_view::paint_label_in(window, app, text, ix, l.hand_label_y, 0, small, regular, hc(c.muted),
                                                       l.hand_room - 18 - 7 * pitch);
        for (std::uint32_t j = 0; j < 8; ++j) {
            const bool on = j < view.hand_calls;
            const float side = on ? 6.8f : 5.2f;
            const float px = ix + hand_w + 14 + pitch * static_cast<float>(j), py = l.hand_label_y + 0.375f * s;
            paint.quad(ui::Bounds{{px - side / 2, py - side / 2}, {side, side}}, on ? hc(c.gold) : hc(c.line), ui::Corners::all(1));
        }
    }
    // 5. The score, and its label in what room it leaves.
    if (l.score_room > 0) {
        const float score_w = game_view::paint_label_in(window, app, fmt::format("{}", score_whole(view.shown_score)), ix + iw, iy - 2, 1,
                                                        1.25f * s, bold, hc(c.ink), l.score_room);
        game_view::paint_label_in(window, app, pick("SCORE", "得分", "スコア"), ix + iw - score_w - 8, iy + 4, 1, small, regular, hc(c.muted),
                                  l.score_room - score_w - 8);
    }
    // 6. CHIPS × MULT.
    const float bw = (iw - 34) / 2, by = l.boxes_y;
    struct Box {
        float x;
        std::string_view name;
        int fill, border, value_colour;
        float value, swing;
    };
    const Box boxes[2] = {{ix, pick("CHIPS", "筹码", "チップ"), 2, 21, 4, view.shown_chips, view.hit_wobble},
                          {ix + bw + 34, pick("MULT", "倍率", "倍率"), 36, 35, 38, view.shown_mult, view.mult_wobble}};
    if (l.boxes) {
        for (const Box& b : boxes) {
            const ui::Bounds r{{b.x, by}, {bw, 58}};
            outer_shadows(paint, r, 10, 1);
            paint.quad(r, shell::theme_color(b.fill), ui::Corners::all(10), ui::Edges::all(1), shell::theme_color(b.border));
            game_view::paint_label_in(window, app, b.name, b.x + 12, by + 8, 0, 0.6f * s, regular, hc(c.faint), bw - 24);
            // A swing of 0.1 at font size 15 gives 1.1 × 1.45 × 15 ≈ 23.9 px. The value's top is
            // set from the box's middle (29 of 58 px) less 0.42 of that size, so it grows about
            // its centre and not downwards.
            const float z = (1 + b.swing) * 1.45f * s;
            game_view::paint_label_in(window, app, fmt::format("{}", signed_whole(b.value)), b.x + bw - 12, by + 29 - 0.42f * z, 1, z, bold,
                                      shell::theme_color(b.value_colour), bw - 24);
        }
        ui::Font mono = games::label_font(false);
        mono.weight = static_cast<std::uint16_t>(std::min(look.buffer_font.weight + 100, 900.0f));
        label("×", boxes[1].x - 17, by + 29 - 0.6f * s, 0.5f, s, mono, hc(c.faint));
    }
    // 7. The hand number.
    if (l.hand_number) {
        const std::uint64_t hand_no = static_cast<std::uint64_t>(view.hands) + 1;
        game_view::paint_label_in(window, app,
                                  shell::language() == 1   ? fmt::format("第 {} 手", hand_no)
                                  : shell::language() == 2 ? fmt::format("第{}手", hand_no)
                                                           : fmt::format("HAND {}", hand_no),
                                  ix, l.number_y, 0, small, regular, hc(c.muted), iw);
    }
    // 8. The draw pile: the waiting events face down.
    if (!l.deck) {
    } else if (auto back = card_back_mesh(cache, {l.card_w, l.card_h})) {
        // Without a usable card back the pile, its count and its caption are skipped together.
        const float hw = l.card_w / 2, hh = l.card_h / 2, dx = l.deck_x, dy = l.card_y;
        const std::uint64_t deck = view.queue_len;
        // At most six backs are drawn, however many events wait. The layout counts on this limit:
        // the 12.5 px it keeps over the pile are five steps of 2.5 px.
        const std::uint64_t k = std::min<std::uint64_t>(deck, 6);
        float y_top = dy - hh;
        if (deck == 0) {
            paint.quad(ui::Bounds{{dx - hw, dy - hh}, {l.card_w, l.card_h}}, hc(c.felt, 0.3f), ui::Corners::all(9), ui::Edges::all(1), hc(c.rule));
        } else {
            for (std::uint64_t i = 0; i < k; ++i) {
                // The deepest back is drawn first and lies farthest up and left: with six, the
                // first is moved by −7.5 and −12.5 px and the last by 0.
                const float off = static_cast<float>(k - 1 - i);
                const ui::Point p{dx - 1.5f * off, dy - 2.5f * off};
                if (i == 0) outer_shadows(paint, ui::Bounds{{p.x - hw, p.y - hh}, {l.card_w, l.card_h}}, 9, 1);
                paint.mesh(*back, ui::Transform2D::translation(p.x, p.y));
            }
            game_view::paint_brand_mark({l.card_w, l.card_h}, {dx, dy}, 0, 1, 1, window, app);
            y_top = dy - hh - 2.5f * static_cast<float>(k - 1);
        }
        // Its caption stands over the pile, or under it where the board above leaves no room.
        const float caption = l.draw_above ? y_top - 30 : l.draw_y;
        const float count_w = label(fmt::format("{}", deck), dx + hw, caption, 1, 0.875f * s, deck > 0 ? bold : regular,
                                    deck > 0 ? hc(c.gold_ink) : hc(c.faint));
        game_view::paint_label_in(window, app, pick("DRAW", "抽牌", "ドロー"), dx - hw, caption + 4, 0, small, regular, hc(c.muted),
                                  l.card_w - count_w - 6);
        // One small square for a waiting event climbs beside the pile, up to pile_squares; the
        // rest becomes a number on top. With 20 waiting and 16 squares it reads +4, and the last
        // square's alpha is 1 − 15 × 0.04375 ≈ 0.34.
        const std::uint64_t column = std::min<std::uint64_t>(deck, l.pile_squares);
        for (std::uint64_t q = 0; q < column; ++q)
            paint.quad(ui::Bounds{{dx - hw - 14, dy + hh - 6 - 8 * static_cast<float>(q)}, {5, 5}}, hc(c.gold, 1 - 0.04375f * static_cast<float>(q)));
        if (deck > column)
            label(fmt::format("+{}", deck - column), dx - hw - 11.5f, dy + hh - 8 - 8 * static_cast<float>(column) - 0.72f * s, 0.5f, 0.6f * s, bold,
                  hc(c.gold_ink));
    }
    // 9. The files edited, newest first.
    const float x0 = ix + iw + 32, xr = l.right - 28;
    if (xr - x0 >= 120) {
        std::vector<const world::Place*> files;
        for (const world::Place& p : log.places)
            if (p.writes != 0 && !p.is_folder) files.push_back(&p);
        // The pointers lead into log.places and are used within this call. A stable sort keeps
        // files with equal times in the log's order, so pills do not swap places between frames.
        std::ranges::stable_sort(files, [](const world::Place* a, const world::Place* b) { return a->last_at > b->last_at; });
        label(pick("EDITED", "改动", "変更"), x0, iy + 4, 0, small, regular, hc(c.muted));
        const float floor = l.pot_y - 0.5f * l.held_scale * l.card_h - 8;
        const std::uint64_t now_ms = app.clock().now_ms();
        float x = x0, y = iy + 24;
        for (std::size_t i = 0; i < std::min<std::size_t>(files.size(), 12); ++i) {
            const world::Place& f = *files[i];
            const std::size_t slash = f.path.rfind('/');
            const std::string text = game_view::ellipsize_start(slash == std::string::npos ? f.path : f.path.substr(slash + 1), 18);
            // An estimate from the count of characters, not a measured width: ten characters at
            // font size 15 give 10 × 0.62 × 0.75 × 15 + 40 ≈ 110 px.
            const float width = static_cast<float>(game_view::code_points(text)) * 0.62f * 0.75f * s + 40;
            // A pill that would pass the right edge starts a new row 28 px down; when that row
            // would cross the floor, it and the older files are dropped.
            if (x + width > xr) {
                y += 28;
                if (y + 22 > floor) break;
                x = x0;
            }
            // The times are unsigned, so a last_at ahead of the clock would wrap the subtraction
            // to a huge age; the first test catches it and counts the file as recent.
            const bool recent = f.last_at > now_ms || now_ms - f.last_at < 2500;
            if (recent)
                paint.shadow(ui::Bounds{{x + width / 2 - 11, y}, {22, 22}}, ui::Corners::all(11), ui::BoxShadow{hc(c.gold, 0.45f), {0, 0}, 16, 0, false});
            paint.quad(ui::Bounds{{x, y}, {width, 22}}, hc(c.paper), ui::Corners::all(11), ui::Edges::all(1), shell::theme_color(recent ? 35 : 20));
            game_view::paint_icon(window, app, 43, x + 12, y + 11, 11, 11, 0, 1, 1, 0, shell::theme_color(recent ? 37 : 13));
            label(text, x + 22, y + 4, 0, 0.75f * s, regular, hc(c.ink));
            x += width + 6;
        }
    }
    // 10. The cards.
    for (const CardView& card : view.cards) {
        const world::ToolStats* tally = card.slot < log.tools.size() ? &log.tools[card.slot] : nullptr;
        // The held card alone gets the details of the last play. The pointer leads into view,
        // which outlives the call.
        const LastPlay* detail = card.held && view.last_play ? &*view.last_play : nullptr;
        paint_card(l, card, tally, log, detail, cache, window, app);
    }
    // 11. The chips bursts, and no other game's.
    game_view::paint_effects(effects, 2, paint, app.now(), !shell::dark_mode());
    // 12. The bank popup.
    if (view.bank) {
        // The popup fades in over 0.12 s, stands until 1.4 s and is gone at 1.8 s: at 1.6 s v is
        // 0.5.
        const float a = view.bank->since;
        const float rise = std::min(a / 0.12f, 1.0f);
        const float v = rise * std::clamp((1.8f - a) / 0.4f, 0.0f, 1.0f);
        if (v > 0) {
            const std::string text = fmt::format("{} × {} = {}", view.bank->banked_chips, view.bank->banked_mult, view.bank->banked);
            const float z = (1 + view.bank->wobble) * 1.6f * s;
            const float bw2 = static_cast<float>(game_view::code_points(text)) * 0.62f * z + 48, bh = 1.2f * z + 26;
            // It starts 12 px higher and sinks into place as it fades in, since y grows downwards.
            const float cy = l.pot_y - 0.2f * l.card_h - 12 * (1 - rise);
            const ui::Bounds box{{l.pot_x - bw2 / 2, cy - bh / 2}, {bw2, bh}};
            paint.shadow(box, ui::Corners::all(bh / 2), ui::BoxShadow{hc(c.gold, 0.35f * v), {0, 0}, 32, 0, false});
            paint.quad(box, hc(c.paper, 0.96f * v), ui::Corners::all(bh / 2), ui::Edges::all(1.5f), hc(c.gold, v));
            label(text, l.pot_x, cy - 0.6f * z, 0.5f, z, bold, hc(c.ink, v));
        }
    }
}

}  // namespace games
