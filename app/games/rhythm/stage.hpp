#pragma once
// The layers of the rhythm stage beside the highway, one function each, called by `paint_stage`
// back to front; and the palette and small drawing helpers they share.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/games/rhythm/paint.hpp"
#include "app/shell/theme.hpp"
#include "ui/text/text.hpp"

namespace games::rhythm {

struct Rgb {
    std::uint8_t r, g, b;
};

// The stage palette, light and dark.
inline constexpr Rgb kPaperL{252, 250, 246}, kPaperD{15, 14, 12};
inline constexpr Rgb kLaneAL{255, 253, 251}, kLaneAD{30, 29, 26};
inline constexpr Rgb kLaneBL{249, 246, 241}, kLaneBD{38, 36, 32};
inline constexpr Rgb kRuleL{222, 214, 201}, kRuleD{64, 61, 55};
inline constexpr Rgb kGrooveL{237, 230, 220}, kGrooveD{53, 50, 46};
inline constexpr Rgb kSlotL{255, 242, 220}, kSlotD{45, 32, 10};
inline constexpr Rgb kInkL{26, 21, 15}, kInkD{248, 245, 241};
inline constexpr Rgb kDimL{118, 111, 101}, kDimD{169, 164, 156};
inline constexpr Rgb kMutedL{142, 134, 123}, kMutedD{124, 119, 111};
inline constexpr Rgb kGoldL{196, 141, 14}, kGoldD{255, 203, 112};
inline constexpr Rgb kAmber{248, 186, 63};

inline constexpr game_view::MeshColor kClear{0, 0, 0, 0};

// A light / dark pair at `alpha`, premultiplied for a mesh.
inline game_view::MeshColor pair(Rgb light, Rgb dark, float alpha) {
    const Rgb c = shell::dark_mode() ? dark : light;
    return {c.r / 255.0f * alpha, c.g / 255.0f * alpha, c.b / 255.0f * alpha, alpha};
}
// The same pair as a colour for quads, shadows and text.
inline ui::Hsla pair_hsla(Rgb light, Rgb dark, float alpha) {
    const Rgb c = shell::dark_mode() ? dark : light;
    return shell::hsla_of_rgb(static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 | c.b, alpha);
}
inline game_view::MeshColor premul(ui::Hsla colour) {
    const ui::Rgba c = colour.to_rgba();
    return {c.r * c.a, c.g * c.a, c.b * c.a, c.a};
}
// Token `t` with its own alpha times `factor`, premultiplied.
inline game_view::MeshColor token(int t, float factor = 1) { return premul(shell::theme_color_into(t, factor)); }

// How many slices the highway and its rims are cut into across `lanes` (at least one).
inline int segments(float lanes) {
    const double m = std::ceil(static_cast<double>(lanes) - 0.001);
    return static_cast<int>(std::clamp(std::isnan(m) ? 1.0 : m, 1.0, 100000.0));
}

inline ui::Point polar(ui::Point c, float r, float a) { return {c.x + r * std::cos(a), c.y + r * std::sin(a)}; }
// A radial line about the origin.
inline void radial(game_view::GameMesh& mesh, float angle, float r0, float r1, float width, game_view::MeshColor colour) {
    mesh_line(mesh, polar({0, 0}, r0, angle), polar({0, 0}, r1, angle), width, colour, colour);
}

// The appearance's UI font size, the base of every stage text.
float ui_size();
// One text line shaped by `shape_label`, its top-left at (x − anchor × width, y); gives its width.
float draw_text(ui::Window& window, std::string_view text, float x, float y, float anchor, float size, ui::Font font, ui::Hsla colour);
float text_width(ui::Window& window, std::string_view text, float size, ui::Font font);

// Float to a count, saturating, 0 for NaN and below 0, at most `cap`.
std::uint64_t count_of(double v, std::uint64_t cap);

inline constexpr std::uint64_t kMaxTicks = 100'000;

// Turntable (hub glow, disc, active segment).
std::uint64_t disc_tick_count(float D);
void paint_hub_glow(const RhythmView& view, ui::Window& window);
void build_disc(game_view::GameMesh& mesh, const RhythmView& view);
void build_slot(game_view::GameMesh& mesh, const RhythmView& view);
// Rims (scale and pointer, lane rim, flash) and the lane glow.
std::uint64_t rail_tick_count(float D);
void build_rail(game_view::GameMesh& mesh, const RhythmView& view);
void build_rim(game_view::GameMesh& mesh, const RhythmView& view);
void build_flash(game_view::GameMesh& mesh, const RhythmView& view);
void paint_lane_glow(const RhythmView& view, const StageEvent& event, float fade, ui::Window& window);
// Equaliser, path map and ping.
struct EqualiserBar {
    ui::Bounds bounds;
    float level = 0;
    ui::Hsla colour;
};
std::vector<EqualiserBar> equaliser_bars(const RhythmView& view);
void paint_equaliser(const RhythmView& view, ui::Window& window);
std::optional<ui::Point> ping_point(const RhythmView& view, const world::Mind& log, const StageEvent& event);
void build_map(game_view::GameMesh& mesh, const RhythmView& view, const world::Mind& log);
ui::Point node_point(const RhythmView& view, const world::Place& place);
void paint_ping(const RhythmView& view, const world::Mind& log, const StageEvent& event, float fade, ui::Window& window);
// One text of a label layer: where its box's top sits, `anchor` along its width at x (0 left,
// 0.5 centre, 1 right), its size, font and colour.
struct TextPiece {
    std::string text;
    float x = 0, y = 0, anchor = 0, size = 0;
    bool bold = false;
    bool title = false;  // the judgement word's heavy title font
    ui::Hsla colour;
    float room = std::numeric_limits<float>::infinity();  // the width it is cut to, at its end
};
using TextPieces = std::vector<TextPiece>;
void draw_pieces(ui::Window& window, const TextPieces& pieces);
// Labels.
TextPieces disc_labels(const RhythmView& view, const world::Mind& log);
TextPieces lane_labels(const RhythmView& view, const world::Mind& log);
TextPieces queue_badges(const RhythmView& view);
TextPieces unlock_banners(const RhythmView& view, const world::Mind& log);
// The first `n` code points of `text`, sanitised, never cut inside one.
std::string first_code_points(std::string_view text, std::size_t n);
// Texts.
TextPieces judgement_word(const RhythmView& view, const std::optional<StageEvent>& event);
TextPieces score_texts(const RhythmView& view, const std::optional<StageEvent>& event);
// Moves the combo counter of `score_texts` below its score block, and the judgement word right
// of the block, where they would meet it (a small stage).
void keep_clear_of_score(TextPieces& score, TextPieces& word, ui::Window& window);
struct Caption {
    float top = 0, width = 0, height = 0;  // the pill, centred on the stage
    TextPieces texts;
};
std::optional<Caption> caption(const RhythmView& view, const std::optional<StageEvent>& event, ui::Window& window);
// The stage's texts as painted, and the rectangles their parts take (a part left out is empty).
// A small stage leaves parts out from the least worth up: the slot names on the disc, the lane
// names, the best line, the judgement word, the queue, the combo, the caption, the score's label;
// the score goes last.
struct RhythmParts {
    std::optional<ui::Bounds> score, score_label, best, combo, queue, word, caption, played;
    std::vector<ui::Bounds> lanes, disc;
};
struct StageTexts {
    TextPieces disc, lanes, word, score;
    std::optional<Caption> caption;
    RhythmParts parts;
};
StageTexts stage_texts(const RhythmView& view, const world::Mind& log, const std::optional<StageEvent>& event, ui::Window& window);
// The highest point of the lane rim, its ticks and flash over [x0, x1]; infinity where it does not reach.
float rim_top(const RhythmView& view, float x0, float x1);
// The caption's width limit and character budget.
float caption_width_limit(const RhythmView& view, float y0, float hp);
std::string caption_suffix(std::uint32_t calls, std::uint32_t retargets);
std::string caption_target(std::string_view name, std::string_view target, std::string_view suffix, float wmax, float size, float since);

}  // namespace games::rhythm
