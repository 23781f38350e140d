#pragma once
// Everything of the leaderboard's night scene that is not a figure. The backdrop (sky bands with
// dithered seams, stars, two skylines with lit windows, the ground, the truss, speakers, screen,
// dais, riser and podium blocks) is a flat list of rectangles built once per size, scale and
// theme, and kept as one mesh that a frame hands on unchanged; the lights (truss beams, level
// bars, the winner's spot, the searchlights) are made anew each frame from the time t. Positions
// are in art pixels until `StageTransform` maps them.
//
//     std::vector<StageQuad> quads = build_backdrop(layout, shell::dark_mode());
//     window.paint().mesh(backdrop_mesh(quads, scale), backdrop_transform(scale));
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "ui/color/color.hpp"
#include "ui/geometry/geometry.hpp"

namespace ui {
class Mesh;
class Window;
}

namespace ranks {

struct StageLayout;

// A rectangle in window pixels and its colour.
struct StageQuad {
    float x = 0, y = 0, w = 0, h = 0;
    ui::Hsla color;
};
static_assert(sizeof(StageQuad) == 32);

inline constexpr int kStagePaletteSize = 27;
// Entry 0..26 of the scene's palette as 0xRRGGBB, light or dark.
std::uint32_t stage_rgb(int entry, bool dark);
ui::Hsla stage_color(int entry, bool dark, float alpha = 1);

// Art pixels to window pixels: origin + X·u/S.
struct StageTransform {
    float ox = 0, oy = 0, u = 1, scale = 1;
    static StageTransform of(const StageLayout& layout);
    StageQuad quad(float x, float y, float w, float h, ui::Hsla color) const;
};

struct LightBeam {
    float x = 0, y = 0;   // apex, art px
    float angle = 0;      // radians from straight down, positive leans right
    float length = 0;     // depth, art px
    float spread = 0;     // growth of the half-width per art pixel of depth
    std::uint32_t rgb = 0;
    float alpha = 0;      // at the apex
};
static_assert(sizeof(LightBeam) == 28);

// The rows of a filled ellipse, one art pixel high each.
void fill_pixel_ellipse(std::vector<StageQuad>& out, const StageTransform& tf, float cx, float cy, float rx, float ry,
                        std::uint32_t rgb);
// A beam as bands two art pixels deep, each with a brighter core.
void light_beam_quads(std::vector<StageQuad>& out, const StageTransform& tf, const LightBeam& beam);
void paint_light_beam(const StageTransform& tf, const LightBeam& beam, ui::Window& window);

std::vector<StageQuad> build_backdrop(const StageLayout& layout, bool dark);

// The lights behind the figures: truss beams and lamps, level bars and, with `spot`, the winner's.
void stage_lights(std::vector<StageQuad>& out, const StageLayout& layout, float t, bool dark, bool spot);
// The two searchlights from the top corners, painted over the figures.
void stage_searchlights(std::vector<StageQuad>& out, const StageLayout& layout, float t, bool dark);

void paint_stage_quads(std::span<const StageQuad> quads, ui::Window& window);

// The quads as one mesh in device pixels, each edge rounded to the pixel a quad's edge is
// rounded to, so the mesh covers the very pixels the quads would, in their colours.
std::shared_ptr<const ui::Mesh> backdrop_mesh(std::span<const StageQuad> quads, float scale);
// From that mesh's device pixels back to window pixels.
ui::Transform2D backdrop_transform(float scale);

}  // namespace ranks
