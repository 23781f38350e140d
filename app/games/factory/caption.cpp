#include "app/games/factory/caption.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/game_kit/label.hpp"
#include "app/game_kit/panel.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "ui/window/window.hpp"

namespace games {
namespace {

namespace wg = world::games;

ui::Hsla colour(bool dark, int lr, int lg, int lb, int dr, int dg, int db) {
    const ui::Rgba c = dark ? ui::Rgba{dr / 255.0f, dg / 255.0f, db / 255.0f, 1} : ui::Rgba{lr / 255.0f, lg / 255.0f, lb / 255.0f, 1};
    return ui::Hsla::from_rgba(c);
}

// The width from x0 to the nearest part of the belt (its body, treads and dock) that comes down
// into the rows from y0 to y1 on screen: the caption's corner of the floor.
float room_beside_belt(const wg::BeltLayout& layout, const IsoView& view, float x0, float y0, float y1, float most) {
    constexpr float kStep = 0.1f, kReach = 0.7f;  // the dock stands 0.65 to either side of the belt
    const auto steps = static_cast<int>(std::clamp(std::ceil(layout.total_length / kStep), 0.0f, 10000.0f));
    float room = most;
    for (int i = 0; i <= steps; ++i) {
        const wg::BeltPoint p = wg::belt_point(layout, static_cast<float>(i) * kStep);
        for (float side : {-kReach, kReach}) {
            for (float z : {0.0f, wg::kBeltTop}) {
                const wg::IsoOffset o = wg::iso_offset(p.x - p.dy * side, p.y + p.dx * side, z, view.scale);
                const float x = view.origin_x + o.x, y = view.origin_y + o.y;
                // A step is about 3 px on screen at the usual scales, so a pad of the step's
                // reach keeps a part between two samples out of the band too.
                const float pad = kStep * view.scale;
                if (y + pad >= y0 && y - pad <= y1 && x - pad > x0) room = std::min(room, x - pad - x0 - 8);
            }
        }
    }
    return std::max(room, 0.0f);
}

}  // namespace

std::optional<Caption> factory_caption(const wg::Factory& f) {
    if (!f.newest_parcel) return std::nullopt;
    for (const wg::Parcel& p : f.parcels) {
        if (p.id != *f.newest_parcel) continue;
        Caption c;
        c.tool = p.tool;
        if (p.calls > 1) c.repeats = fmt::format(" \u00d7{}", p.calls);
        if (p.retargets != 0) c.retargets = fmt::format(" +{}", p.retargets);
        c.target = game_view::ellipsize_start(p.target, 36);
        c.id = fmt::format("#{}  ", p.id);
        c.tokens = fmt::format(" {}", game_view::format_count(p.tokens));
        c.tier = p.tier;
        c.grew = f.clock - p.grown_at < 0.25f && p.grow_kick >= 0.08f;
        return c;
    }
    return std::nullopt;  // shipped: the others on the floor get no caption
}

bool factory_waiting(const wg::Factory& f, std::uint64_t log_calls) { return log_calls == 0 && f.parcels.empty(); }

void paint_factory_caption(const wg::Factory& f, const wg::BeltLayout& layout, const IsoView& view, std::uint64_t log_calls,
                           ui::Window& window, ui::App& app) {
    const bool dark = shell::dark_mode();
    const float fs = 0.75f * shell::current_appearance().ui_font.size;
    const ui::Hsla ink = colour(dark, 26, 21, 15, 248, 245, 241), muted = colour(dark, 118, 111, 101, 169, 164, 156),
                   faint = colour(dark, 142, 134, 123, 124, 119, 111), amber = colour(dark, 248, 186, 63, 248, 186, 63);
    const ui::Font regular = shell::ui_font();
    if (factory_waiting(f, log_calls)) {
        const wg::IsoOffset o =
            wg::iso_offset(layout.row_length / 2, static_cast<float>(layout.rows - 1) * 0.875f, wg::kBeltTop, view.scale);
        game_view::paint_label(window, app, shell::ui_text(kWaitingText), view.origin_x + o.x, view.origin_y + o.y - 0.6f * fs, 0.5f, fs,
                          regular, faint);
        return;
    }
    const auto c = factory_caption(f);
    if (!c) return;
    ui::Font bold = regular;
    bold.weight = 700;
    const float line = 1.5f * fs;
    // Three lines or none: on a floor squeezed shorter than that they would reach past its top.
    if (!(layout.area_h >= 3 * line)) return;
    const float x0 = layout.area_x, y1 = layout.area_y + layout.area_h - 3 * line;
    // Each line keeps to the corner the belt leaves; the tool name takes what its counts leave.
    const float room = room_beside_belt(layout, view, x0, y1, y1 + 3 * line, layout.area_w);
    const auto width = [&](const std::string& t, const ui::Font& font) { return t.empty() ? 0.0f : game_view::shape_label(window, t, fs, font, ink)->width; };
    float x = x0;
    x += game_view::paint_label_in(window, app, c->tool, x, y1, 0, fs, bold, ink, room - width(c->repeats, regular) - width(c->retargets, regular));
    if (!c->repeats.empty()) x += game_view::paint_label(window, app, c->repeats, x, y1, 0, fs, regular, ink);
    if (!c->retargets.empty()) game_view::paint_label(window, app, c->retargets, x, y1, 0, fs, regular, muted);
    game_view::paint_label(window, app, game_view::ellipsize_start_in(window, c->target, 36, fs, regular, room), x0, y1 + line, 0, fs, regular, muted);
    const float y3 = y1 + 2 * line;
    const float id_w = game_view::paint_label(window, app, c->id, x0, y3, 0, fs, regular, muted);
    ui::PaintContext& paint = window.paint();
    for (std::uint64_t m = 0; m < 6; ++m) {
        const ui::Hsla pip = m <= c->tier ? (c->grew ? amber : ink) : faint;
        paint.quad(ui::Bounds{{x0 + id_w + 0.8f * fs * static_cast<float>(m), y3 + 0.3f * fs}, {0.6f * fs, 0.6f * fs}}, ui::Fill(pip));
    }
    game_view::paint_label(window, app, c->tokens, x0 + id_w + 4.8f * fs, y3, 0, fs, regular, muted);
}

}  // namespace games
