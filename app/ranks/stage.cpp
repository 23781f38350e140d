/*
 * Places leaderboard rows as figures on a stage and paints the scene for a time t.
 * make_stage_layout fixes the geometry, seats the leading rows itself, hands the rest to crowd and
 * then sorts the placements with draw_order. paint_stage borrows the StageCache until it returns,
 * rebuilds the layout or the backdrop mesh when their inputs differ from the cached ones, and
 * paints backdrop, lights, figures, searchlights and marker in that order. Screen, speakers, riser
 * and blocks are in art pixels, each u device pixels wide, while placements are in device pixels.
 */
#include "app/ranks/stage.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "app/shell/theme.hpp"
#include "app/widgets/containers.hpp"
#include "base/verify.hpp"
#include "ui/window/window.hpp"
#include "world/hash.hpp"

namespace ranks {
namespace {

float r(float v) { return std::round(v); }
// Floor rather than truncation keeps the result from going negative: frac(-0.25) is 0.75, so the
// animation phases also hold for a negative t.
float frac(float v) { return v - std::floor(v); }

// Folds the high bits of the mixed value into the low ones before cutting to 32 bits, since crowd
// takes its jitter from small moduli of the result.
std::uint32_t z32(std::uint64_t z) {
    const std::uint64_t m = world::mix64(z);
    return static_cast<std::uint32_t>(m ^ (m >> 31));
}

// Saturates before the cast, because casting a negative or too large float straight to an unsigned
// integer is undefined; negatives become 0.
std::size_t to_size(float v) { return static_cast<std::size_t>(std::max<std::int64_t>(world::saturate<std::int64_t>(v), 0)); }

// How many figures of factor f fit side by side in the usable width d.
std::uint64_t capacity(float f, float u, float d) {
    // A figure is 16 sprite pixels wide and counts for 0.62 of that, so neighbours may overlap.
    // With f = 0.6 and u = 3 the sprite pixel rounds to 2, per is 19.84, and a width of 1152 holds
    // 58.
    const float per = std::max(r(f * u), 1.0f) * 16 * 0.62f;
    // Bounded, so that sums and products of capacities never wrap, even for an absurd width.
    return std::clamp<std::uint64_t>(to_size(std::floor(d / per)), 1, std::uint64_t{1} << 31);
}

// Runs from 0.6 for the rear row (k = 0) to 1.0 for the front one. n must be at least 2, or the
// division is by zero; crowd passes 3 to 9.
float row_factor(std::size_t k, std::size_t n) {
    return 0.6f + 0.4f * static_cast<float>(k) / static_cast<float>(n - 1);
}

std::uint64_t capacity_sum(std::size_t n, float u, float d) {
    std::uint64_t sum = 0;
    for (std::size_t k = 0; k < n; ++k) sum += capacity(row_factor(k, n), u, d);
    return sum;
}

// The order of float bits that puts -0 before +0 and keeps every value comparable.
std::int32_t total_key(float v) {
    // A negative float has its lower 31 bits flipped, so a larger magnitude sorts lower; a
    // positive one stays as it is. -0 becomes -1 and +0 stays 0.
    const auto bits = std::bit_cast<std::int32_t>(v);
    return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

// Seats the last count rows, whose placements start at index m. It reads u, stage_y, a and b from
// the layout and writes into placements, so those must be set and sized first; count must not be
// 0.
void crowd(StageLayout& l, std::size_t m, std::size_t count, float wp, float hp) {
    const float u = l.u;
    const float d = std::max(wp - 16 * u, 16 * u);
    std::size_t nmin = 9;
    for (std::size_t n = 3; n <= 8; ++n) {
        // Takes the fewest rows that hold everyone. With u = 3 and d = 1152, three rows hold 58 +
        // 58 + 38 = 154 and four hold 192, so 190 figures need four.
        if (capacity_sum(n, u, d) >= count) {
            nmin = n;
            break;
        }
    }
    // The feet line of the rearmost row: 12 of its own sprite pixels below the stage's front
    // parts.
    const float row_top = std::max(r(0.6f * u), 1.0f) * 12 + (l.stage_y + l.a + l.b + 4) * u;
    const float avail = hp - 2 * u - row_top;
    const float mid = std::max(r(0.8f * u), 1.0f) * 16;
    // A tiny or negative height saturates instead of wrapping.
    const std::int64_t fit = std::int64_t{world::saturate<std::int32_t>(std::ceil(avail / (0.45f * mid)))} + 1;
    // One row per 14 figures, but no more than fit the height, no fewer than nmin, and 9 at most.
    // For 190 figures in 1200 by 600 pixels, by_count is 13 and fit 12, which the cap brings down
    // to 9.
    const auto by_count = static_cast<std::int64_t>(count / 14);
    const std::size_t rows = static_cast<std::size_t>(
        std::min<std::int64_t>(std::max<std::int64_t>(std::min(by_count, fit), static_cast<std::int64_t>(nmin)), 9));

    std::vector<std::uint64_t> cap(rows), alloc(rows);
    std::uint64_t total = 0;
    for (std::size_t k = 0; k < rows; ++k) total += cap[k] = capacity(row_factor(k, rows), u, d);
    const std::uint64_t sum = std::max<std::uint64_t>(total, 1);
    std::uint64_t given = 0;
    // Each row gets its share by capacity, rounded down, so fewer than rows figures are left over.
    // Ten figures over capacities 5, 4, 4 give 3, 3, 3 and one to spare.
    for (std::size_t k = 0; k < rows; ++k) given += alloc[k] = count * cap[k] / sum;
    std::vector<std::size_t> by_cap(rows);
    for (std::size_t k = 0; k < rows; ++k) by_cap[k] = k;
    // The leftovers go one each to the roomiest rows; the stable sort lets the rear row win a tie.
    // The example above ends as 4, 3, 3.
    std::stable_sort(by_cap.begin(), by_cap.end(), [&](std::size_t x, std::size_t y) { return cap[x] > cap[y]; });
    for (std::size_t i = 0; given < count; ++i, ++given) ++alloc[by_cap[i % rows]];
    // The viewer's seat is in the front row, so that row may not stay empty. A crowd of one first
    // lands in the rear row and is moved forward here; otherwise the nearest filled row behind
    // gives one up.
    if (l.viewer_appended && alloc[rows - 1] == 0) {
        for (std::size_t k = rows - 1; k-- > 0;) {
            if (alloc[k] > 0) {
                --alloc[k];
                ++alloc[rows - 1];
                break;
            }
        }
    }

    const float last = static_cast<float>(rows - 1);
    // Rows spread over the available height but stand at most 0.6 of a middle figure apart. At
    // least three rows exist, so last is never 0.
    const float pitch = std::min(avail / last, 0.6f * mid);
    std::size_t slot = 0;
    for (std::size_t k = 0; k < rows; ++k) {
        const std::size_t n = alloc[k];
        if (n == 0) continue;
        const float fk = static_cast<float>(k);
        const float yk = row_top + (fk / last) * (last * pitch);
        const float t = fk / last;
        const float s = std::max(r((0.6f + 0.4f * t) * u), 1.0f);
        // Neighbours stand 1.4 figure widths apart until the row is too full for that; then they
        // share the width d evenly.
        const float sp = std::min(d / static_cast<float>(n), 16 * 1.4f * s);
        const float c0 = static_cast<float>(n - 1) / 2;
        const auto shade = static_cast<std::uint8_t>(std::trunc(std::clamp((1 - t) * 120, 0.0f, 255.0f)));
        const std::vector<std::size_t> seats = seat_order(n);
        for (std::size_t rank = 0; rank < n; ++rank) {
            const std::size_t p = seats[rank];
            const bool viewer = l.viewer_appended && k == rows - 1 && rank == 0;
            // The viewer's row is the last entry, so it is taken by index and leaves slot alone;
            // the others fill 0 to count - 2 from the rear row forward, each row from its centre
            // outwards.
            const std::size_t member = viewer ? count - 1 : slot++;
            NB_VERIFY(member < count, "ranks: crowd slot {} of {}", member, count);
            // The seed depends on seat, row and row size alone, so rebuilding the same layout
            // gives the same crowd. It drives jitter and jumping, whereas the avatar's looks come
            // from StageInput's seeds.
            const std::uint32_t z = z32(((static_cast<std::uint64_t>(p) << 32) + (k + 101)) ^ (n * 0x9E3779B9ull));
            // Shifts a figure by up to a quarter of the spacing either way. The viewer stays
            // exactly on its seat.
            const float jitter = viewer ? 0.0f : (static_cast<float>(z % 1000) / 1000 - 0.5f) * sp * 0.5f;
            Placement& pl = l.placements.at(m + member);
            pl.seed = z;
            pl.x = r((static_cast<float>(p) - c0) * sp + wp / 2 + jitter);
            pl.y = r((static_cast<float>((z >> 10) % 3) - 1) * s + yk);
            pl.s = s;
            pl.shade = shade;
            pl.podium = 0;
        }
    }
}

}  // namespace

std::vector<std::size_t> seat_order(std::size_t n) {
    std::vector<std::size_t> seats(n);
    for (std::size_t i = 0; i < n; ++i) seats[i] = i;
    // The centre lies between two seats when n is even: n = 4 gives 1.5 and the order 1, 2, 0, 3,
    // while n = 5 gives 2, 1, 3, 0, 4. The test for 0 keeps n - 1 from wrapping.
    const float c0 = n == 0 ? 0.0f : static_cast<float>(n - 1) / 2;
    std::stable_sort(seats.begin(), seats.end(), [&](std::size_t x, std::size_t y) {
        return std::abs(static_cast<float>(x) - c0) < std::abs(static_cast<float>(y) - c0);
    });
    return seats;
}

std::vector<std::size_t> draw_order(const std::vector<Placement>& placements, std::size_t podium_count) {
    auto tier = [&](std::size_t i) {
        if (i == 0) return 2;
        if (i == 1 || i == 2) return 1;
        return i < podium_count ? 0 : 3;
    };
    std::vector<std::size_t> order(placements.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        const int tx = tier(x), ty = tier(y);
        if (tx != ty) return tx < ty;
        // Plain float comparison would break the strict ordering the sort requires if a y were
        // NaN; the integer key does not. Equal feet lines stay in row order.
        return total_key(placements[x].y) < total_key(placements[y].y);
    });
    return order;
}

// The steps depend on each other: crowd needs the scale and stage measures and the resized
// placements, and draw_order needs each final y.
StageLayout make_stage_layout(ui::Bounds bounds, float scale, std::size_t rows, bool viewer_appended) {
    StageLayout l;
    l.bounds = bounds;
    l.rows = rows;
    l.scale = scale;
    l.viewer_appended = viewer_appended ? 1 : 0;
    l.origin = bounds.origin;
    const float hp = bounds.size.height * scale, wp = bounds.size.width * scale;
    // A whole number of device pixels per art pixel, at least 1. A 1280 by 640 stage at scale 1
    // gives min(3.37, 4.27), so u = 3, gw = 426 and gh = 213.
    const float u = std::max(std::floor(std::min(hp / 190, wp / 300)), 1.0f);
    l.u = u;
    l.gw = std::floor(wp / u);
    l.gh = std::floor(hp / u);
    l.cx = std::floor(0.5f * l.gw);
    l.stage_y = r(0.58f * l.gh);
    l.half = r(std::min(0.46f * l.gw, 176.0f));
    l.a = std::max(r(0.07f * l.gh), 8.0f);
    l.b = std::max(r(0.035f * l.gh), 4.0f);
    const float p_line = r(0.45f * l.a + l.stage_y);
    // The outermost riser figure stands 3.5 steps from the centre, which this keeps within the
    // riser's half width of 0.85 * half.
    const float step = std::floor(std::min(0.85f * l.half / 3.5f, 42.0f));
    const float back_y = r(-0.6f * l.a + l.stage_y - 6);

    // The appended viewer is held back even when the podium has room: five rows with the viewer
    // give m = 4 and a crowd of one. The test on rows avoids wrapping below 0.
    const std::size_t m = std::min<std::size_t>(rows - (viewer_appended && rows > 0 ? 1 : 0), 10);
    const std::size_t count = rows - m;
    l.placements.resize(rows);
    for (std::size_t i = 0; i < m; ++i) {
        float px = l.cx, py = back_y;
        if (i == 0) py = p_line - 10;
        else if (i == 1) px = l.cx - step, py = p_line - 6;
        else if (i == 2) px = l.cx + step, py = p_line - 4;
        else {
            const std::size_t k = i - 3;
            // Alternates left and right: 4th stands half a step left, 5th half a step right, and
            // 10th 3.5 steps left.
            const float sigma = k % 2 == 0 ? -1.0f : 1.0f;
            px = l.cx + step * sigma * (static_cast<float>(k / 2) + 0.5f);
        }
        l.placements[i] = {7 * static_cast<std::uint64_t>(i), r(px * u), r(py * u), 2 * u, 0, 1};
    }

    const float scr_h = r(0.19f * l.gh);
    const float scr_w = r(std::min(0.42f * l.gw, 2.7f * scr_h));
    const float scr_x = l.cx - std::floor(0.5f * scr_w);
    const float scr_y = r(0.06f * l.gh);
    const float spk_w = r(0.42f * scr_h), spk_h = r(1.25f * scr_h);
    l.screen = {scr_x, scr_y, scr_w, scr_h};
    l.left_speaker = {scr_x - spk_w - 5, scr_y + 3, spk_w, spk_h};
    l.right_speaker = {scr_x + scr_w + 5, scr_y + 3, spk_w, spk_h};
    l.riser = {l.cx - 0.85f * l.half, back_y - 1, 1.7f * l.half, std::max(l.stage_y - back_y + 2, 4.0f)};
    // Each top edge equals the feet line of its figure above, and all three blocks end at p_line +
    // 4. Changing one offset means changing the other.
    l.blocks = {Rect4{l.cx - 20, p_line - 10, 40, 14}, Rect4{l.cx - step - 17, p_line - 6, 34, 10},
                Rect4{l.cx + step - 17, p_line - 4, 34, 8}};

    if (count > 0) crowd(l, m, count, wp, hp);
    l.draw_order = draw_order(l.placements, m);
    return l;
}

float figure_lift(const Placement& p, bool hovered, float t) {
    if (hovered) return p.s;
    const float f = static_cast<float>(p.seed % 1000) / 1000;
    // Podium figures rise half a sprite pixel for the second half of each cycle, 1.25 long in t.
    if (p.podium != 0) return frac(f + 0.8f * t) >= 0.5f ? p.s / 2 : 0.0f;
    // Three in ten crowd figures jump, each for under a third of a cycle of 0.5; the seed also
    // sets their phase.
    if (p.seed % 10 > 2) return 0;
    return frac(f + 2 * t) < 0.3f ? 2 * p.s : 0.0f;
}

std::vector<StageRect> light_stick(std::uint64_t seed, const Placement& p, ui::Point tl, float t) {
    if (p.podium != 0 || seed % 5 > 2) return {};
    constexpr std::uint32_t kSticks[5] = {0xff6fb5, 0x6ff3ff, 0xc6ff6f, 0xffd36f, 0xb18cff};
    // The stick is held in the sprite's first or last column, by one bit of the avatar seed.
    const float hx = (seed & 0x80) != 0 ? 0.0f : 15.0f;
    const std::uint32_t rgb = kSticks[(seed >> 11) % 5];
    const float wave_at = std::floor(static_cast<float>(p.seed % 97) / 97 + 2 * t);
    // The whole step cycles through 0, 1, 2 and moves the tip by -1, 0 or 1. fmod keeps the sign,
    // so a step of -1 needs the 3 added to become 2.
    float wave = std::fmod(wave_at, 3.0f);
    if (wave < 0) wave += 3;
    const float wx = hx + wave - 1;
    const float shade = static_cast<float>(p.shade) / 255;
    const float halo = 0.22f * (1 - shade), stick = 1 - 0.6f * shade;
    auto at = [&](float x, float y, float w, float h, std::uint32_t c, float a) {
        return StageRect{r(tl.x + x * p.s), r(tl.y + y * p.s), w * p.s, h * p.s, c, a};
    };
    // Halos come before the sticks because the caller paints in list order.
    return {at(hx, 11, 1, 2, 0x2a2630, 1),    at(hx - 1, 7, 3, 4, rgb, halo), at(wx - 1, 4, 3, 3, rgb, halo),
            at(hx, 8, 1, 3, rgb, stick), at(wx, 5, 1, 3, rgb, stick)};
}

std::array<StageRect, 4> viewer_marker(const Placement& p, std::uint8_t head_top, float t) {
    const float lift = figure_lift(p, false, t);
    const float mk = r(std::max(p.s * 0.5f, 1.0f));
    const float blink = frac(2 * t) >= 0.5f ? mk : 0.0f;
    // The arrow starts 7 mk above the head, or 8 while blinking up, and is 4 mk tall, so a gap
    // remains. Hover is passed as false, so pointing at the viewer does not move it.
    const float top = r(p.y - (16 - static_cast<float>(head_top)) * p.s - lift - 7 * mk - blink);
    return {StageRect{r(p.x - 3.5f * mk), top, 7 * mk, mk}, StageRect{r(p.x - 2.5f * mk), top + mk, 5 * mk, mk},
            StageRect{r(p.x - 1.5f * mk), top + 2 * mk, 3 * mk, mk}, StageRect{r(p.x - 0.5f * mk), top + 3 * mk, mk, mk}};
}

bool BackdropKey::same(const BackdropKey& o) const {
    // Comparing the bits makes a NaN scale equal to itself, so it would not force a new mesh on
    // every frame.
    return bounds == o.bounds && std::bit_cast<std::uint32_t>(scale) == std::bit_cast<std::uint32_t>(o.scale) && dark == o.dark;
}

// The flag is cleared by the destructor, so the borrow ends with the scope that holds it, also on
// an early return.
StageCache::Borrow::Borrow(StageCache& c) : cache_(c) {
    NB_VERIFY(!c.borrowed_, "ranks: the stage cache was borrowed while already borrowed");
    c.borrowed_ = true;
}

StageCache::Borrow::~Borrow() { cache_.borrowed_ = false; }

std::shared_ptr<const StageLayout> StageCache::layout() const {
    NB_VERIFY(!borrowed_, "ranks: the stage layout was read while the painter holds the cache");
    return contents_.layout;
}

void paint_stage(const StagePaint& rec, ui::Bounds bounds, ui::Window& window) {
    NB_VERIFY(rec.cache != nullptr && rec.input != nullptr, "ranks: a stage paint without its cache or rows");
    const StageInput& input = *rec.input;
    StageCache::Borrow cache = rec.cache->borrow();
    const float scale = window.scale_factor();
    const std::size_t rows = input.entries.size();
    const bool dark = shell::dark_mode();

    // The art from a whole device pixel, where the backdrop's mesh puts it anyway: its lights and
    // figures then fall on whole pixels too, crisp and drawn by the cheapest shader, wherever
    // the stage's own box begins.
    const ui::Bounds art{{std::round(bounds.origin.x * scale) / scale, std::round(bounds.origin.y * scale) / scale}, bounds.size};
    std::shared_ptr<const StageLayout> layout = cache->layout;
    if (!layout || layout->scale != scale || layout->viewer_appended != (input.viewer_appended ? 1 : 0) ||
        !(layout->bounds == art) || layout->rows != rows) {
        // A new layout replaces the old one instead of changing it, so a reader still holding the
        // old handle is unaffected.
        layout = std::make_shared<const StageLayout>(make_stage_layout(art, scale, rows, input.viewer_appended));
        cache->layout = layout;
        ++cache->layouts_built;
    }
    const StageLayout& l = *layout;
    // Dark mode is part of this key but not of the layout test above: a theme change rebuilds the
    // mesh and keeps the placements.
    const BackdropKey key{l.bounds, scale, static_cast<std::uint8_t>(dark ? 1 : 0)};
    if (!cache->backdrop || !cache->backdrop_key.same(key)) {
        cache->backdrop = backdrop_mesh(build_backdrop(l, dark), scale);
        cache->backdrop_key = key;
        ++cache->backdrops_built;
    }

    const float t = rec.t;
    const ui::Point o = l.origin;
    auto window_rect = [&](float x, float y, float w, float h) {
        return ui::Bounds{{o.x + x / scale, o.y + y / scale}, {w / scale, h / scale}};
    };
    // Clips to the box as given, not to the snapped art, which may begin a fraction of a pixel
    // outside it.
    window.paint().with_mask(ui::ContentMask{bounds, {}}, [&] {
        window.paint().mesh(cache->backdrop, backdrop_transform(scale));
        std::vector<StageQuad>& lights = cache->lights;
        lights.clear();
        stage_lights(lights, l, t, dark, rows != 0);
        paint_stage_quads(lights, window);

        // Seeds and placements are both indexed by row, so the shorter of the two bounds the
        // drawing.
        const std::size_t drawable = std::min(input.seeds.size(), l.placements.size());
        for (const std::size_t i : l.draw_order) {
            if (i >= drawable) continue;
            const std::uint64_t seed = input.seeds[i];
            // Holding the handle matters: a later lookup may empty the avatar cache.
            const AvatarRef avatar = avatar_for(cache->avatars, seed, i == 0);
            const Placement& p = l.placements[i];
            const bool hovered = rec.hover_valid && rec.hover_index == i;
            const float lift = figure_lift(p, hovered, t);
            const ui::Point tl{p.x - 8 * p.s, p.y - 16 * p.s - lift};
            // The glow goes down before the figure. Its alpha pulses between 0.15 and 0.55, offset
            // by row so that figures do not pulse together.
            if (avatar->glows || hovered) {
                const ui::Hsla glow = hovered ? ui::rgb(0xffffff).with_alpha(0.9f)
                                              : stage_color(24 + static_cast<int>(seed % 3), dark,
                                                            0.35f + 0.2f * std::sin(static_cast<float>(i) + 3 * t));
                for (const widgets::SpriteRun& g : avatar->glow)
                    window.paint().quad(window_rect(tl.x + g.x * p.s, tl.y + g.y * p.s, g.w * p.s, g.h * p.s), glow);
            }
            const widgets::SpriteLook look =
                p.shade != 0 ? widgets::SpriteLook::tinted(stage_rgb(12, dark), p.shade) : widgets::SpriteLook::natural();
            widgets::paint_pixel_row(avatar->runs, {o.x + tl.x / scale, o.y + tl.y / scale}, p.s / scale, look, window);
            for (const StageRect& q : light_stick(seed, p, tl, t))
                window.paint().quad(window_rect(q.x, q.y, q.w, q.h), shell::hsla_of_rgb(q.rgb, q.alpha));
        }

        // Reuses the scratch list, which was already painted above; these lights fall over the
        // figures.
        lights.clear();
        stage_searchlights(lights, l, t, dark);
        paint_stage_quads(lights, window);

        // Painted last, so no figure or light covers the viewer's arrow.
        if (input.me && *input.me < drawable) {
            const std::size_t i = *input.me;
            const AvatarRef avatar = avatar_for(cache->avatars, input.seeds[i], i == 0);
            for (const StageRect& q : viewer_marker(l.placements[i], avatar->head_top, t))
                window.paint().quad(window_rect(q.x, q.y, q.w, q.h), rec.marker);
        }
    });
}

}  // namespace ranks
