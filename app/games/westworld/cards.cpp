// The readouts over the dial: a card per visible slot, the spray heads, this game's particle
// effects and the now-playing card.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include <fmt/format.h>

#include "app/game_kit/label.hpp"
#include "app/game_kit/stream.hpp"
#include "app/games/common/fonts.hpp"
#include "app/games/westworld/westworld.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "ui/window/window.hpp"

namespace games::westworld {
namespace {

// Paints the text and marks that lie over the dial and decides where they may go. Placement is
// computed apart from painting: one function places the now-playing card, and its box is also
// given to the slot cards, the degree numbers and the map's cursor label so that they can keep
// clear of it. The slot cards follow the dial's angle and are cut to the stage, the band and the
// room right of their column. paint_readouts runs the painters from back to front, with the
// now-playing card last. Texts come from one table per language.
constexpr float kPi = std::numbers::pi_v<float>;

ui::Hsla tok(int token, float alpha = 1) { return shell::theme_color_into(token, alpha); }

void fill(ui::PaintContext& p, float x, float y, float w, float h, ui::Hsla c) { p.quad(ui::Bounds{{x, y}, {w, h}}, c); }

void glow(ui::PaintContext& p, float x, float y, float w, float h, float radius, ui::Hsla c, float blur) {
    p.shadow(ui::Bounds{{x, y}, {w, h}}, ui::Corners::all(radius), ui::BoxShadow{c, {0, 0}, blur, 0, false});
}

// A count of characters from a width: floor, saturating, 0 for NaN or below 0.
std::size_t char_budget(float v) {
    if (!(v > 0)) return 0;
    return static_cast<std::size_t>(std::min(std::floor(v), 1e6f));
}

// The now-playing card's place and the rows that fit under its top: the state row, the title,
// the target, then the progress and queue.
struct CardPlace {
    ui::Bounds box;
    // How many of the four rows fit, from 1 to 4 in a returned place; the painter stops after that
    // many.
    int rows = 0;
};

// The corner is set from a point 24 outside the rim at -0.2 rad, whose cosine and sine are written
// out, then pushed back inside the stage.
std::optional<CardPlace> card_place(const MachineLayout& l, float U) {
    const float s = 0.75f * U, t = 0.85f * s;
    // Card heights when cut after each row, not heights of single rows: with U = 16 they are
    // 31.26, 57, 79.6 and 104.
    const float heights[] = {12 + 1.3f * t + 6, 32 + 1.25f * U + 5, 58 + 1.3f * s + 6, 104};
    const float w = std::min(300.0f, l.clear_right - l.left - 24);
    // Narrower than its state row and queue readout side by side, the card gives way.
    if (!(w >= 180)) return std::nullopt;
    const float R = l.outer_radius;
    // The left bound wins over the right one; when w is the clear width less 24, both give left +
    // 8.
    const float x = std::max(l.left + 8, std::min(l.centre_x + (R + 24) * 0.9800666f + 28, l.clear_right - 16 - w));
    const float y = std::max(l.centre_y - (R + 24) * 0.19866933f - 132, l.top + 12);
    // With U = 16, y = 600 and a bottom of 690, the limit is 682: three rows end at 679.6 and the
    // fourth would reach 704, so the card is 79.6 high.
    int rows = 0;
    while (rows < 4 && y + heights[rows] <= l.bottom - 8) ++rows;
    if (rows == 0) return std::nullopt;
    return CardPlace{ui::Bounds{{x, y}, {w, heights[rows - 1]}}, rows};
}

// Brings an angle into the range above -π and up to π, so it can be compared with visible_angles:
// 3π/2 becomes -π/2. fmod keeps the sign of its input, hence the added turn.
float wrap_angle(float a) {
    float t = std::fmod(a + kPi, 2 * kPi);
    if (t <= 0) t += 2 * kPi;
    return t - kPi;
}

// Walks the slots, skips those off the stage, and lays each card out from top to bottom: number,
// name with its count, activity bars, recent targets. The column is asked again at each height,
// because the inner circle's edge moves sideways.
void paint_cards(const MachineInputs& in, ui::Window& window, ui::App& app, const ReadoutTexts& texts) {
    const MachineLayout& l = in.layout;
    const world::Mind& log = *in.log;
    const MachineFrame& f = *in.frame;
    auto& paint = window.paint();
    const std::size_t slots = world::games::slot_count(log.tools.size());
    const float step = world::games::slot_step(slots), h = step / 2;
    const float U = shell::current_appearance().ui_font.size;
    const float s = 0.75f * U, t = 0.85f * s, c = 0.62f * s, p = 1.5f * s;
    const float R = l.outer_radius, ri = l.inner_radius, Rm = (ri + R) / 2;
    const auto X = [&](float y) { return slot_column(l, y); };
    // The band's room right of X(y), in what the terminal card leaves: what the texts are cut to.
    const auto room_at = [&](float y) {
        const float band = l.centre_x + std::sqrt(std::max(0.0f, (R - 30) * (R - 30) - (y - l.centre_y) * (y - l.centre_y))) - 16;
        return std::min(band, l.clear_right - 8) - X(y);
    };
    const auto [a_top, a_bottom] = visible_angles(l);
    const ui::Font regular = games::label_font(false);
    const ui::Font heavy = games::heavy_title_font();
    // Where the card beside the play position has to come over the band (a narrow page), the
    // slot cards it would cover start below it.
    const std::optional<ui::Bounds> playing = now_playing_box(in);
    // Gives y0 back unchanged when the box misses the playing card and the 8 under it, otherwise
    // the first free height: a card ending at 500 moves a start of 480 to 508.
    const auto below_playing = [&](float y0, float y1, float x0, float x1) {
        if (!playing || y1 <= playing->top() || y0 >= playing->bottom() + 8 || x1 <= playing->left() || x0 >= playing->right()) return y0;
        return playing->bottom() + 8;
    };
    for (std::size_t i = 0; i < slots; ++i) {
        const float th = wrap_angle(f.dial_angle + static_cast<float>(i) * step);
        // The slot's whole span is tested, so a slot whose centre has left the stage is still
        // considered while its edge is inside.
        if (!(a_top <= th + h && th - h <= a_bottom)) continue;
        const bool tracked = f.last_tool_slot && *f.last_tool_slot == i;
        if (i >= log.tools.size()) {
            const float y = l.centre_y + Rm * std::sin(th);
            // The placeholder is replaced by hand with a two-digit number: i = 4 turns S{} into
            // S05.
            std::string text = texts.open_slot;
            const auto at = text.find("{}");
            if (at != std::string::npos) text.replace(at, 2, fmt::format("{:02}", i + 1));
            const float room = room_at(y);
            const float w = game_view::label_width_in(window, text, s, regular, room);
            // An open slot's line is not moved below the playing card but dropped; the comparison
            // can be exact because an unmoved height comes back as it was.
            if (below_playing(y - 8, y - 8 + 1.2f * s, X(y), X(y) + w) != y - 8) continue;
            game_view::paint_label_in(window, app, text, X(y), y - 8, 0, s, regular, tok(14), room);
            continue;
        }
        const world::ToolStats& e = log.tools[i];
        // The span is held to a quarter turn either side, where the sine only rises; beyond it the
        // ends would fold back.
        const float y_lo = l.centre_y + Rm * std::sin(std::max(th - h, -kPi / 2)) + 12;
        const float y_hi = l.centre_y + Rm * std::sin(std::min(th + h, kPi / 2)) - 12;
        const float H = 1.6f * U + 18 + 30 + static_cast<float>(e.recent.size()) * p;
        // Centres the card on its slot, within the slot's heights; a card taller than the slot
        // starts at y_lo and loses rows at its foot.
        float top = std::min(std::max(l.centre_y + Rm * std::sin(th) - H / 2, y_lo), std::max(y_hi - H, y_lo));
        top = std::max(top, l.top + 8);
        top = below_playing(top, top + H, X(top) - 8, X(top) + std::max(room_at(top + 18), 120.0f));
        const float limit = std::min(y_hi, l.bottom - 8);
        // With under two row heights left the card is dropped whole rather than shown as a stub.
        if (top + 2 * p > limit) continue;
        game_view::paint_label(window, app, fmt::format("S{:02}/{:02}", i + 1, slots), X(top), top, 0, t, regular, tok(tracked ? 37 : 14));
        const float y1 = top + 18;
        const auto new_age = world::games::stamp_age(e.first_at, in.now_ms);
        const bool fresh = new_age && *new_age < 4000;
        if (fresh) glow(paint, X(y1) + 16, y1 - 14, 48, 48, 24, tok(35, 0.4f), 28);
        std::string line = fmt::format("×{}  {}{}", e.calls, game_view::format_age(e.last_at, in.now_ms), fresh ? "  " + texts.new_tool : "");
        // The name takes the band's room that its count line leaves, and at least half of it.
        const float line_w = game_view::shape_label(window, line, s, regular, tok(14))->width;
        const float band = room_at(y1);
        const float w = game_view::paint_label_in(window, app, e.name, X(y1), y1, 0, U, heavy, tok(tracked ? 4 : 13), std::max(band - 12 - line_w, band / 2));
        game_view::paint_label(window, app, line, X(y1) + w + 12, y1 + 4, 0, s, regular, tok(fresh ? 37 : 14));
        const float y2 = y1 + 1.6f * U;
        const float x2 = X(y2);
        fill(paint, x2, y2 + 18, 120, 1, tok(21));
        // Six minutes in 24 bins of 15 s, newest on the right: an age of 40'000 ms lands in bin
        // 21.
        std::array<std::uint32_t, 24> bins{};
        for (const world::FeedEvent& ev : log.events) {
            if (ev.tool != e.name) continue;
            const auto age = world::games::stamp_age(ev.at, in.now_ms);
            // The age limit also guards the index: 359'999 gives bin 0, and one more would fall
            // outside the array.
            if (!age || *age > 359'999) continue;
            bins[23 - *age / 15'000] += 1;
        }
        const std::uint32_t most = std::max<std::uint32_t>(1, *std::ranges::max_element(bins));
        for (std::size_t b = 0; b < bins.size(); ++b) {
            if (bins[b] == 0) continue;
            const float k = static_cast<float>(bins[b]) / static_cast<float>(most);
            // The busiest bin is 16 high, and a floor of 2 keeps a single call visible beside
            // many.
            const float g = std::max(2.0f, 16 * k);
            fill(paint, x2 + 5 * static_cast<float>(b), y2 + 18 - g, 3, g, tok(tracked ? 35 : 33, 0.45f + 0.55f * k));
        }
        float y = y2 + 30;
        std::size_t j = 0;
        for (const std::string& target : e.recent) {
            if (y + p > limit) break;
            const float xt = X(y);
            ui::Hsla colour = tok(13, j == 0 ? 1.0f : 1 - 0.045f * static_cast<float>(j));
            if (j == 0 && tracked) {
                colour = tok(4);
                fill(paint, xt - 8, y + 2, 2, p - 4, tok(35));
            }
            game_view::paint_label(window, app, fmt::format("{:02}", j + 1), xt, y, 0, s, regular, tok(14));
            const float room = room_at(y);
            // Four characters come off below for the 24 that the row number takes in front of the
            // target.
            const std::size_t fit = char_budget(std::max(0.0f, room) / c);
            // The count of characters is an estimate: the text is also held to its room, measured.
            game_view::paint_label(window, app, game_view::ellipsize_start_in(window, target, fit >= 4 ? fit - 4 : 0, s, regular, room - 24), xt + 24, y,
                              0, s, regular, colour);
            y += p;
            ++j;
        }
    }
}

void paint_heads(const MachineInputs& in, ui::Window& window) {
    auto& paint = window.paint();
    for (const SprayHead& h : in.frame->spray_heads) {
        glow(paint, h.x - 5, h.y - 5, 10, 10, 5, tok(h.active ? 35 : 4, 0.6f * h.level + 0.2f), 22 * h.level + 14);
        fill(paint, h.x - 1.5f, h.y - 1.5f, 3, 3, tok(h.active ? 37 : 4));
    }
}

// Reads the same card_place as now_playing_box, so the painted card and the box others avoid
// agree. The rows are painted in the order they were counted, and each early return on rows stops
// where the card's height ends.
void paint_now_playing(const MachineInputs& in, ui::Window& window, ui::App& app, const ReadoutTexts& texts) {
    const MachineFrame& f = *in.frame;
    if (f.event_kind == world::games::EventKind::None) return;
    const float U = shell::current_appearance().ui_font.size;
    const std::optional<CardPlace> place = card_place(in.layout, U);
    if (!place) return;
    auto& paint = window.paint();
    const float s = 0.75f * U, t = 0.85f * s;
    const ui::Bounds card = place->box;
    const float x = card.left(), y = card.top(), inner = card.size.width - 28;
    paint.shadow(card, ui::Corners::all(6), ui::BoxShadow{tok(35, 0.25f * f.pulse + 0.1f), {0, 0}, 24, 0, false});
    paint.quad(card, tok(2, 0.86f), ui::Corners::all(6), ui::Edges::all(1), tok(21));
    fill(paint, x, y + 10, 2, std::min(84.0f, card.size.height - 20), tok(35));
    const ui::Font regular = games::label_font(false), bold = games::label_font(true);
    const bool busy = f.progress < 1 || f.queue_len > 0;
    // On a narrow card the queue keeps its distance from the right edge and the event number,
    // between, gives way first; the state word is cut to what is left.
    const float queue_x = x + std::min(216.0f, card.size.width - 84);
    const std::string number = fmt::format("#{:05}", f.event_id);
    // A 300 wide card puts the queue at 216; at 180 it sits at 96, left of the number's 106, so
    // the number goes.
    const bool number_fits = x + 106 + game_view::shape_label(window, number, t, regular, tok(14))->width + 8 <= queue_x;
    game_view::paint_label_in(window, app, busy ? texts.running : texts.idle, x + 14, y + 12, 0, t, regular, tok(14),
                              (number_fits ? x + 106 : queue_x) - 8 - (x + 14));
    if (number_fits) game_view::paint_label(window, app, number, x + 106, y + 12, 0, t, regular, tok(14));
    if (f.queue_len > 0) game_view::paint_label(window, app, fmt::format("{} {:>3}", texts.queue, f.queue_len), queue_x, y + 12, 0, t, bold, tok(37));
    else game_view::paint_label(window, app, fmt::format("{}   0", texts.queue), queue_x, y + 12, 0, t, regular, tok(14));
    if (place->rows < 2) return;
    const bool call = f.event_kind == world::games::EventKind::ToolCall;
    const std::string suffix = call_suffix(f.calls, f.retargets);
    // The title keeps to the card, its suffix beside it.
    const float suffix_w = suffix.empty() ? 0 : game_view::shape_label(window, suffix, s, bold, tok(37))->width + 10;
    const float w = game_view::paint_label_in(window, app, call ? f.tool_name : texts.output_title, x + 14, y + 32, 0, U, games::heavy_title_font(),
                                         tok(4), inner - suffix_w);
    if (!suffix.empty()) game_view::paint_label(window, app, suffix, x + 14 + w + 10, y + 36, 0, s, bold, tok(37));
    if (place->rows < 3) return;
    const std::string line = call ? f.target : texts.output_line(f.think_tokens, f.out_tokens);
    game_view::paint_label(window, app, game_view::ellipsize_start_in(window, line, 38, s, regular, inner), x + 14, y + 58, 0, s, regular, tok(13));
    if (place->rows < 4) return;
    const float yb = y + 82;
    fill(paint, x + 14, yb, inner, 1, tok(21));
    const float progress = std::clamp(f.progress, 0.0f, 1.0f);
    // Raised by half, the bar of 2 is centred on the track of 1.
    if (progress > 0) fill(paint, x + 14, yb - 0.5f, inner * progress, 2, tok(35));
    // As many queue dots as leave room for the count of the rest.
    const std::uint64_t cap = static_cast<std::uint64_t>(std::clamp(std::floor((card.size.width - 96) / 8), 0.0f, 24.0f));
    const std::uint64_t dots = std::min<std::uint64_t>(f.queue_len, cap);
    for (std::uint64_t i = 0; i < dots; ++i)
        fill(paint, x + 14 + 8 * static_cast<float>(i), yb + 8, 5, 5, tok(35, 1 - 0.7f * static_cast<float>(i) / 24));
    if (f.queue_len > cap)
        game_view::paint_label(window, app, fmt::format("+{}", f.queue_len - cap), x + 18 + 8 * static_cast<float>(cap), yb + 3, 0, t, regular, tok(37));
}

}  // namespace

std::optional<ui::Bounds> now_playing_box(const MachineInputs& in) {
    if (in.frame->event_kind == world::games::EventKind::None) return std::nullopt;
    const auto place = card_place(in.layout, shell::current_appearance().ui_font.size);
    if (!place) return std::nullopt;
    return place->box;
}

// Right edge of the inner circle at height y, plus 20: with a radius of 500 and y 300 from the
// centre, that is 400 + 20 right of the centre.
float slot_column(const MachineLayout& l, float y) {
    const float ri = l.inner_radius, dy = y - l.centre_y;
    // Above or below the inner circle's reach the band runs on left of the stage; the texts
    // start at the stage's edge, where the map has already left the scene.
    return std::max(l.centre_x + std::sqrt(std::max(0.0f, ri * ri - dy * dy)) + 20, l.left + 8);
}

// Decides without painting what is shown: the card first, then the degree numbers that lie wholly
// in the clear stage and keep 4 from the card. paint_dial draws the numbers from this result.
MachineParts machine_parts(const MachineLayout& l, bool event, float dial_angle, float ui_size) {
    MachineParts out;
    if (event) {
        if (const auto place = card_place(l, ui_size)) {
            out.card = place->box;
            out.card_rows = place->rows;
        }
    }
    // A number's box: three digits of the caption size, with the painter's offsets.
    const float size = 0.75f * 0.85f * ui_size;
    for (auto& [text, a] : degree_labels(l, dial_angle)) {
        const float px = l.centre_x + (l.outer_radius + 40) * std::cos(a), py = l.centre_y + (l.outer_radius + 40) * std::sin(a);
        const ui::Bounds box{{px - 4, py - 7}, {2.1f * size, 1.2f * size}};
        if (box.left() < l.left || box.right() > l.clear_right || box.top() < l.top || box.bottom() > l.bottom) continue;
        if (out.card && !box.intersect(ui::Bounds{{out.card->left() - 4, out.card->top() - 4}, {out.card->size.width + 8, out.card->size.height + 8}}).is_empty())
            continue;
        out.degrees.push_back({std::move(text), a, box});
    }
    return out;
}

std::string ReadoutTexts::output_line(std::uint64_t think, std::uint64_t out) const {
    if (language == 1) return fmt::format("+{} 思考 · +{} 输出", think, out);
    if (language == 2) return fmt::format("思考+{} ・ 出力+{}", think, out);
    return fmt::format("+{} think · +{} out", think, out);
}

ReadoutTexts readout_texts(std::uint8_t language) {
    // The last field repeats the language, from which output_line picks its pattern; both fall
    // back to English for other values.
    if (language == 1) return {"S{}  空位", "新", "▶ 播放中", "■ 待机", "队列", "TOKEN", 1};
    if (language == 2) return {"S{}  空き", "新着", "▶ 再生中", "■ 待機", "キュー", "トークン", 2};
    return {"S{}  OPEN SLOT", "NEW", "▶ PLAYING", "■ HOLD", "QUEUE", "TOKENS", 0};
}

// One call shows no count: calls = 1 without retargets gives an empty string, which the card's
// title takes as no suffix and reserves no room for.
std::string call_suffix(std::uint32_t calls, std::uint32_t retargets) {
    std::string out = calls >= 2 ? fmt::format("×{}", calls) : "";
    if (retargets != 0) out += fmt::format("  {}", shell::params_text(retargets));
    return out;
}

void paint_readouts(MachineInputs& in, ui::Window& window, ui::App& app) {
    const ReadoutTexts texts = readout_texts(shell::language());
    paint_cards(in, window, app, texts);
    paint_heads(in, window);
    auto& paint = window.paint();
    // Painted at this point, the effects cover the slot cards and the spray heads but not the
    // now-playing card.
    game_view::paint_effects(*in.effects, 0, paint, in.now, !shell::dark_mode());
    paint_now_playing(in, window, app, texts);
}

}  // namespace games::westworld
