/*
 * Turns a seed into a drawable figure: avatar_look rolls the traits, compose_avatar paints the
 * matching layers onto the canvas, and merge_pixel_runs packs the canvas into rectangles.
 * make_avatar chains these steps and adds the outline; avatar_for keeps the results per seed and
 * first-place flag. Those two inputs alone decide the look, so the order of the draws is part of
 * the result: adding, dropping or moving one changes the figures of existing seeds.
 */
#include "app/ranks/avatar.hpp"

#include "app/ranks/avatar_tables.hpp"
#include "world/hash.hpp"

namespace ranks {

namespace {

using widgets::SpriteRun;

// Row 0 equals body_from in compose_avatar, the pair being replaced, so skin 0 leaves the drawing
// as it is. Row 0 of kHair matches hair_from likewise.
constexpr std::uint32_t kSkin[8][2] = {{0xdec5a6, 0xa59077}, {0xc2a68a, 0x977a5c}, {0x9a7f5b, 0x68563d}, {0x765a42, 0x523d2b},
                                       {0xe9d7c4, 0xbca691}, {0xb2956d, 0x886f4e}, {0x50976a, 0x3e7a54}, {0xa5c4dd, 0x7795b1}};
constexpr std::uint32_t kHair[11][2] = {{0x9c805f, 0x6f5a42}, {0xba803b, 0x916430}, {0xdbd0ae, 0xb9ae8b}, {0x595959, 0x474747},
                                        {0xe1e1e1, 0xc4c4c4}, {0x383435, 0x292526}, {0xe199b9, 0xb3708f}, {0x81add5, 0x5c85ab},
                                        {0xbba9d9, 0x9180b2}, {0x98d0b5, 0x6aa38b}, {0xc35f56, 0x92423e}};

// Each draw adds the constant to the previous output, not to a counter.
class Draws {
public:
    explicit Draws(std::uint64_t seed) : h_(seed) {}
    std::uint64_t next() {
        const std::uint64_t z = world::mix64(h_ + 0x9E3779B97F4A7C15ull);
        h_ = z ^ (z >> 31);
        return h_;
    }

private:
    std::uint64_t h_;
};

// Ascending bounds, n of them, give n + 1 outcomes. With the skin bounds a roll of 400 passes 180
// and 360, stops at 530 and gives 2; 985 to 999 pass them all and give 7, the last row of kSkin.
std::uint8_t bucket(std::uint64_t v, std::initializer_list<std::uint64_t> bounds) {
    std::uint8_t i = 0;
    for (std::uint64_t b : bounds) {
        if (v < b) return i;
        ++i;
    }
    return i;
}

void draw(SpriteCanvas& canvas, std::span<const SpriteRun> runs, const std::uint32_t (*swap)[2] = nullptr,
          const std::uint32_t* with = nullptr) {
    for (const SpriteRun& r : runs) {
        std::uint32_t rgb = r.rgb;
        if (swap)
            for (int i = 0; i < 2; ++i)
                if (rgb == (*swap)[i]) {
                    // The break that follows keeps a replaced colour from being compared with the
                    // second source colour.
                    rgb = with[i];
                    break;
                }
        for (int y = r.y; y < r.y + r.h && y < 16; ++y)
            for (int x = r.x; x < r.x + r.w && x < 16; ++x) canvas[y][x] = {true, rgb};
    }
}

}  // namespace

const std::array<SpriteRun, 17> kCrown = {{{7, 0, 2, 1, 0xa34351}, {6, 1, 1, 2, 0xa34351}, {7, 1, 2, 1, 0xdb6272},
                                           {9, 1, 1, 2, 0xa34351}, {4, 2, 1, 1, 0xa34351}, {5, 2, 1, 1, 0xdb6272},
                                           {7, 2, 2, 3, 0xf7d477}, {10, 2, 1, 1, 0xdb6272}, {11, 2, 1, 1, 0xa34351},
                                           {4, 3, 1, 2, 0xd2a14c}, {5, 3, 1, 2, 0xf7d477}, {6, 3, 1, 1, 0xd2a14c},
                                           {9, 3, 1, 1, 0xd2a14c}, {10, 3, 1, 2, 0xf7d477}, {11, 3, 1, 2, 0xd2a14c},
                                           {6, 4, 1, 1, 0xf7d477}, {9, 4, 1, 1, 0xf7d477}}};
const std::array<SpriteRun, 6> kSunglasses = {{{5, 5, 1, 1, 0x2a272f}, {6, 5, 1, 1, 0x4a4753}, {7, 5, 1, 1, 0x2a272f},
                                               {8, 5, 1, 1, 0x2a272f}, {9, 5, 1, 1, 0x4a4753}, {10, 5, 1, 1, 0x2a272f}}};

AvatarLook avatar_look(std::uint64_t seed, bool first) {
    Draws d(seed);
    AvatarLook a;
    a.skin = bucket(d.next() % 1000, {180, 360, 530, 680, 830, 960, 985});
    a.hair = bucket(d.next() % 960, {170, 290, 430, 540, 610, 770, 820, 860, 900, 930});
    a.body = static_cast<std::uint8_t>(d.next() & 1);
    a.legs = static_cast<std::uint8_t>(d.next() % 10);
    a.shoes = static_cast<std::uint8_t>(d.next() % 10);
    const std::uint64_t f = d.next() % 1000;
    a.long_outfit = f >= 120;
    // Each modulus must stay within the row count of the table compose_avatar indexes with it: 72
    // for outfit_long, 48 for outfit_short.
    a.outfit = static_cast<std::uint8_t>(d.next() % (a.long_outfit ? 72 : 48));
    // The second draw is taken only when the first passes, so the two outcomes leave later traits
    // at different places in the stream.
    if (d.next() % 1000 >= 80) a.hairstyle = static_cast<std::uint8_t>(d.next() % 12);
    if (d.next() % 1000 < 130) a.beard = static_cast<std::uint8_t>(d.next() & 3);
    // All three are drawn even when unused, so `first` cannot shift the stream: a seed keeps its
    // prop, sunglasses and glow in first place and out of it.
    const std::uint64_t l = d.next() % 1000, m = d.next() % 1000, hat = d.next() % 36;
    if (first || l < 15) a.crown = true;
    else if (m < 280) a.hat = static_cast<std::uint8_t>(hat);
    if (d.next() % 1000 < 90) a.prop = static_cast<std::uint8_t>(d.next() % 11);
    a.sunglasses = d.next() % 1000 < 60;
    a.glows = d.next() % 1000 < 30;
    return a;
}

// Later layers overwrite earlier ones pixel by pixel, so the order of the calls decides what
// covers what. `glows` is not painted here; make_avatar passes it on.
SpriteCanvas compose_avatar(const AvatarLook& a) {
    SpriteCanvas c{};
    const std::uint32_t body_from[2] = {0xdec5a6, 0xa59077}, hair_from[2] = {0x9c805f, 0x6f5a42};
    draw(c, tables::body[a.body], &body_from, kSkin[a.skin]);
    draw(c, tables::legs[a.legs]);
    draw(c, tables::shoes[a.shoes]);
    draw(c, (a.long_outfit ? tables::outfit_long : tables::outfit_short)[a.outfit]);
    if (a.beard) draw(c, tables::beard[*a.beard], &hair_from, kHair[a.hair]);
    if (a.hairstyle) draw(c, tables::hairstyle[*a.hairstyle], &hair_from, kHair[a.hair]);
    if (a.sunglasses) draw(c, kSunglasses);
    if (a.crown) draw(c, kCrown);
    else if (a.hat) draw(c, tables::hat[*a.hat]);
    if (a.prop) draw(c, tables::prop[*a.prop]);
    return c;
}

// The runs never overlap and together cover each set pixel once. Three equal pixels above two,
// aligned left, become a 3 x 1 and a 2 x 1 run, since width is fixed before height grows.
std::vector<SpriteRun> merge_pixel_runs(const SpriteCanvas& canvas) {
    bool seen[16][16] = {};
    std::vector<SpriteRun> out;
    out.reserve(64);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const SpriteCell& cell = canvas[y][x];
            if (!cell.set || seen[y][x]) continue;
            // The `seen` test matters to the right, where a taller run begun on an earlier row may
            // already own the pixel.
            auto same = [&](int cx, int cy) {
                return canvas[cy][cx].set && canvas[cy][cx].rgb == cell.rgb && !seen[cy][cx];
            };
            int w = 1;
            while (x + w < 16 && same(x + w, y)) ++w;
            int h = 1;
            while (y + h < 16) {
                bool row = true;
                for (int i = 0; i < w && row; ++i) row = same(x + i, y + h);
                if (!row) break;
                ++h;
            }
            for (int j = 0; j < h; ++j)
                for (int i = 0; i < w; ++i) seen[y + j][x + i] = true;
            out.push_back({static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(w),
                           static_cast<std::uint8_t>(h), cell.rgb});
        }
    return out;
}

Avatar make_avatar(std::uint64_t seed, bool first) {
    const AvatarLook look = avatar_look(seed, first);
    const SpriteCanvas c = compose_avatar(look);
    Avatar a;
    a.glows = look.glows;
    // A lambda, so that one return leaves both loops at the topmost set pixel.
    [&] {
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                if (c[y][x].set) {
                    a.head_top = static_cast<std::uint8_t>(y);
                    return;
                }
    }();
    a.runs = merge_pixel_runs(c);
    // Marks empty cells that touch the figure by a side, not by a corner. Where the figure reaches
    // the canvas edge there is no cell left for an outline.
    SpriteCanvas outline{};
    auto set = [&](int x, int y) { return x >= 0 && x < 16 && y >= 0 && y < 16 && c[y][x].set; };
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (!c[y][x].set && (set(x - 1, y) || set(x + 1, y) || set(x, y - 1) || set(x, y + 1))) outline[y][x] = {true, 0};
    a.glow = merge_pixel_runs(outline);
    return a;
}

AvatarRef avatar_for(AvatarCache& cache, std::uint64_t seed, bool first) {
    // The map can reach 1025 entries before a call empties it. Clearing drops only the cache's own
    // references.
    if (cache.map_.size() > kAvatarCacheLimit) cache.map_.clear();
    auto [it, fresh] = cache.map_.try_emplace({seed, first});
    if (fresh) {
        it->second = AvatarRef(make_avatar(seed, first));
        ++cache.composed_;
    }
    return it->second;
}

}  // namespace ranks
