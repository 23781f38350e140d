#pragma once
// The leaderboard's stage: places 1 to 3 on podium blocks, 4 to 10 on a riser behind them, every
// further row in a crowd whose rows grow toward the front, the viewer's appended row at the
// front's centre. The layout is a pure function of the stage's size, the window scale, the row
// count and whether the viewer was appended; it is kept in the `StageCache` with the backdrop's
// mesh, so a normal frame hands on the same mesh and paints only what moves (a function of t).
//
//     canvas([rec](ui::Bounds b, ui::Window& w, ui::PaintContext&) { paint_stage(rec, b, w); })
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "account/hosted.hpp"
#include "app/ranks/avatar.hpp"
#include "app/ranks/backdrop.hpp"
#include "ui/color/color.hpp"
#include "ui/geometry/geometry.hpp"

namespace ui {
class Window;
}

namespace ranks {

// The rows the stage shows; built by the page, never changed afterwards.
struct StageInput {
    std::optional<std::size_t> me;               // the viewer's row
    std::vector<account::BoardEntry> entries;    // at most 200 board rows, then maybe the viewer's
    std::vector<std::uint64_t> seeds;            // one avatar seed per entry
    bool viewer_appended = false;                // the last entry is the viewer's own row
};

struct Placement {
    std::uint64_t seed = 0;
    float x = 0;  // centre of the figure, device px from the origin
    float y = 0;  // its feet line, device px
    float s = 0;  // one sprite pixel, device px
    std::uint8_t shade = 0;   // 0..120: how far it is tinted into the night
    std::uint8_t podium = 0;  // 1 for places 1 to 10
    friend bool operator==(const Placement&, const Placement&) = default;
};
static_assert(sizeof(Placement) == 24);

struct Rect4 {
    float x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const Rect4&, const Rect4&) = default;
};

struct StageLayout {
    std::vector<Placement> placements;  // index = row; podium rows first, then the crowd
    std::vector<std::size_t> draw_order;  // back to front
    ui::Bounds bounds;
    std::size_t rows = 0;
    float scale = 1;
    std::uint8_t viewer_appended = 0;
    ui::Point origin;
    Rect4 screen, left_speaker, right_speaker, riser;  // art px
    std::array<Rect4, 3> blocks;                        // 1st, 2nd, 3rd
    float u = 1, gw = 0, gh = 0, cx = 0, stage_y = 0, half = 0, a = 0, b = 0;
};

StageLayout make_stage_layout(ui::Bounds bounds, float scale, std::size_t rows, bool viewer_appended);
// Seats 0..n-1 ranked from the centre outwards, left of a tie first.
std::vector<std::size_t> seat_order(std::size_t n);
// The winner last among the podium, the crowd after it; then by feet line.
std::vector<std::size_t> draw_order(const std::vector<Placement>& placements, std::size_t podium_count);

// How high a figure stands at time t (device px); the hovered one stands one sprite pixel up.
float figure_lift(const Placement& p, bool hovered, float t);

struct StageRect {
    float x = 0, y = 0, w = 0, h = 0;  // device px from the stage origin
    std::uint32_t rgb = 0;
    float alpha = 1;
    friend bool operator==(const StageRect&, const StageRect&) = default;
};
// The light stick a crowd figure waves (five rectangles), or none for `seed`.
std::vector<StageRect> light_stick(std::uint64_t seed, const Placement& p, ui::Point top_left, float t);
// The four rows of the arrow over the viewer; `head_top` is the avatar's first head row.
std::array<StageRect, 4> viewer_marker(const Placement& p, std::uint8_t head_top, float t);

struct BackdropKey {
    ui::Bounds bounds;
    float scale = 0;
    std::uint8_t dark = 0;
    bool same(const BackdropKey& o) const;
};

// One per leaderboard view; only the painter writes it, and only under its borrow, so a reader
// between paints sees the last whole layout. A reader keeps its layout alive by the handle.
class StageCache {
public:
    struct Contents {
        std::shared_ptr<const ui::Mesh> backdrop;
        BackdropKey backdrop_key;
        AvatarCache avatars;
        std::shared_ptr<const StageLayout> layout;
        std::vector<StageQuad> lights;  // scratch for the frame's lights
        std::uint64_t layouts_built = 0, backdrops_built = 0;
    };
    class Borrow {
    public:
        explicit Borrow(StageCache& c);
        Borrow(const Borrow&) = delete;
        Borrow& operator=(const Borrow&) = delete;
        ~Borrow();
        Contents* operator->() { return &cache_.contents_; }
        Contents& operator*() { return cache_.contents_; }

    private:
        StageCache& cache_;
    };
    // A second borrow while one is held is a programming error and aborts.
    Borrow borrow() { return Borrow(*this); }
    bool borrowed() const { return borrowed_; }
    // The last layout painted, or none; aborts while borrowed.
    std::shared_ptr<const StageLayout> layout() const;
    std::uint64_t layouts_built() const { return contents_.layouts_built; }
    std::uint64_t backdrops_built() const { return contents_.backdrops_built; }

private:
    Contents contents_;
    bool borrowed_ = false;
};

// What the page hands the stage canvas each render.
struct StagePaint {
    bool hover_valid = false;
    std::size_t hover_index = 0;
    std::shared_ptr<const StageInput> input;
    std::shared_ptr<StageCache> cache;
    ui::Hsla marker = ui::hsla(0.11081082f, 0.9296482f, 0.6098039f, 1.0f);
    float t = 0;
};

void paint_stage(const StagePaint& record, ui::Bounds bounds, ui::Window& window);

}  // namespace ranks
