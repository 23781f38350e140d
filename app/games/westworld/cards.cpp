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

float wrap_angle(float a) {
    float t = std::fmod(a + kPi, 2 * kPi);
    if (t <= 0) t += 2 * kPi;
    return t - kPi;
}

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
    const auto X = [&](float y) { return l.centre_x + std::sqrt(std::max(0.0f, ri * ri - (y - l.centre_y) * (y - l.centre_y))) + 20; };
    // The band's room right of X(y): what the targets are shortened to.
    const auto room_at = [&](float y) {
        return l.centre_x + std::sqrt(std::max(0.0f, (R - 30) * (R - 30) - (y - l.centre_y) * (y - l.centre_y))) - 16 - X(y);
    };
    const auto [a_top, a_bottom] = visible_angles(l);
    const ui::Font regular = games::label_font(false);
    const ui::Font heavy = games::heavy_title_font();
    // Where the card beside the play position has to come over the band (a narrow page), the
    // slot cards it would cover start below it.
    const std::optional<ui::Bounds> playing = now_playing_box(in);
    const auto below_playing = [&](float y0, float y1, float x0, float x1) {
        if (!playing || y1 <= playing->top() || y0 >= playing->bottom() + 8 || x1 <= playing->left() || x0 >= playing->right()) return y0;
        return playing->bottom() + 8;
    };
    for (std::size_t i = 0; i < slots; ++i) {
        const float th = wrap_angle(f.dial_angle + static_cast<float>(i) * step);
        if (!(a_top <= th + h && th - h <= a_bottom)) continue;
        const bool tracked = f.last_tool_slot && *f.last_tool_slot == i;
        if (i >= log.tools.size()) {
            const float y = l.centre_y + Rm * std::sin(th);
            std::string text = texts.open_slot;
            const auto at = text.find("{}");
            if (at != std::string::npos) text.replace(at, 2, fmt::format("{:02}", i + 1));
            const float w = game_view::shape_label(window, text, s, regular, tok(14))->width;
            if (below_playing(y - 8, y - 8 + 1.2f * s, X(y), X(y) + w) != y - 8) continue;
            game_view::paint_label(window, app, text, X(y), y - 8, 0, s, regular, tok(14));
            continue;
        }
        const world::ToolStats& e = log.tools[i];
        const float y_lo = l.centre_y + Rm * std::sin(std::max(th - h, -kPi / 2)) + 12;
        const float y_hi = l.centre_y + Rm * std::sin(std::min(th + h, kPi / 2)) - 12;
        const float H = 1.6f * U + 18 + 30 + static_cast<float>(e.recent.size()) * p;
        float top = std::min(std::max(l.centre_y + Rm * std::sin(th) - H / 2, y_lo), std::max(y_hi - H, y_lo));
        top = std::max(top, l.top + 8);
        top = below_playing(top, top + H, X(top) - 8, X(top) + std::max(room_at(top + 18), 120.0f));
        const float limit = std::min(y_hi, l.bottom - 8);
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
        std::array<std::uint32_t, 24> bins{};
        for (const world::FeedEvent& ev : log.events) {
            if (ev.tool != e.name) continue;
            const auto age = world::games::stamp_age(ev.at, in.now_ms);
            if (!age || *age > 359'999) continue;
            bins[23 - *age / 15'000] += 1;
        }
        const std::uint32_t most = std::max<std::uint32_t>(1, *std::ranges::max_element(bins));
        for (std::size_t b = 0; b < bins.size(); ++b) {
            if (bins[b] == 0) continue;
            const float k = static_cast<float>(bins[b]) / static_cast<float>(most);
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

void paint_now_playing(const MachineInputs& in, ui::Window& window, ui::App& app, const ReadoutTexts& texts) {
    const MachineFrame& f = *in.frame;
    const std::optional<ui::Bounds> box = now_playing_box(in);
    if (!box) return;
    auto& paint = window.paint();
    const float U = shell::current_appearance().ui_font.size;
    const float s = 0.75f * U, t = 0.85f * s;
    const ui::Bounds card = *box;
    const float x = card.left(), y = card.top();
    paint.shadow(card, ui::Corners::all(6), ui::BoxShadow{tok(35, 0.25f * f.pulse + 0.1f), {0, 0}, 24, 0, false});
    paint.quad(card, tok(2, 0.86f), ui::Corners::all(6), ui::Edges::all(1), tok(21));
    fill(paint, x, y + 10, 2, 84, tok(35));
    const ui::Font regular = games::label_font(false), bold = games::label_font(true);
    const bool busy = f.progress < 1 || f.queue_len > 0;
    game_view::paint_label(window, app, busy ? texts.running : texts.idle, x + 14, y + 12, 0, t, regular, tok(14));
    game_view::paint_label(window, app, fmt::format("#{:05}", f.event_id), x + 106, y + 12, 0, t, regular, tok(14));
    if (f.queue_len > 0) game_view::paint_label(window, app, fmt::format("{} {:>3}", texts.queue, f.queue_len), x + 216, y + 12, 0, t, bold, tok(37));
    else game_view::paint_label(window, app, fmt::format("{}   0", texts.queue), x + 216, y + 12, 0, t, regular, tok(14));
    const bool call = f.event_kind == world::games::EventKind::ToolCall;
    const std::string suffix = call_suffix(f.calls, f.retargets);
    // The title keeps to the card, its suffix beside it.
    const float suffix_w = suffix.empty() ? 0 : game_view::shape_label(window, suffix, s, bold, tok(37))->width + 10;
    const float w = game_view::paint_label_in(window, app, call ? f.tool_name : texts.output_title, x + 14, y + 32, 0, U, games::heavy_title_font(),
                                         tok(4), 272 - suffix_w);
    if (!suffix.empty()) game_view::paint_label(window, app, suffix, x + 14 + w + 10, y + 36, 0, s, bold, tok(37));
    const std::string line = call ? f.target : texts.output_line(f.think_tokens, f.out_tokens);
    game_view::paint_label(window, app, game_view::ellipsize_start_in(window, line, 38, s, regular, 272), x + 14, y + 58, 0, s, regular, tok(13));
    const float yb = y + 82;
    fill(paint, x + 14, yb, 272, 1, tok(21));
    const float progress = std::clamp(f.progress, 0.0f, 1.0f);
    if (progress > 0) fill(paint, x + 14, yb - 0.5f, 272 * progress, 2, tok(35));
    const std::uint64_t dots = std::min<std::uint64_t>(f.queue_len, 24);
    for (std::uint64_t i = 0; i < dots; ++i)
        fill(paint, x + 14 + 8 * static_cast<float>(i), yb + 8, 5, 5, tok(35, 1 - 0.7f * static_cast<float>(i) / 24));
    if (f.queue_len >= 25) game_view::paint_label(window, app, fmt::format("+{}", f.queue_len - 24), x + 210, yb + 3, 0, t, regular, tok(37));
}

}  // namespace

std::optional<ui::Bounds> now_playing_box(const MachineInputs& in) {
    if (in.frame->event_kind == world::games::EventKind::None) return std::nullopt;
    const MachineLayout& l = in.layout;
    const float R = l.outer_radius;
    const float x = std::min(l.centre_x + (R + 24) * 0.9800666f + 28, l.clear_right - 316);
    const float y = std::max(l.centre_y - (R + 24) * 0.19866933f - 132, l.top + 12);
    return ui::Bounds{{x, y}, {300, 104}};
}

std::string ReadoutTexts::output_line(std::uint64_t think, std::uint64_t out) const {
    if (language == 1) return fmt::format("+{} 思考 · +{} 输出", think, out);
    if (language == 2) return fmt::format("思考+{} ・ 出力+{}", think, out);
    return fmt::format("+{} think · +{} out", think, out);
}

ReadoutTexts readout_texts(std::uint8_t language) {
    if (language == 1) return {"S{}  空位", "新", "▶ 播放中", "■ 待机", "队列", "TOKEN", 1};
    if (language == 2) return {"S{}  空き", "新着", "▶ 再生中", "■ 待機", "キュー", "トークン", 2};
    return {"S{}  OPEN SLOT", "NEW", "▶ PLAYING", "■ HOLD", "QUEUE", "TOKENS", 0};
}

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
    game_view::paint_effects(*in.effects, 0, paint, in.now, !shell::dark_mode());
    paint_now_playing(in, window, app, texts);
}

}  // namespace games::westworld
