// The factory's drawing parts, headless:
// 1. 72 parcels painted from a warm parcel cache against 72 paints of one prebuilt mesh with the
//    same transforms (target at most 1.5x; a warm frame builds no mesh);
// 2. every parcel look of one theme built cold against appending the same number of quads with
//    `mesh_quad` alone (target at most 1.5x);
// 3. `belt_treads` for the eight phases of a 7-row belt (reported).
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/game_view/game_view.hpp"
#include "app/games/factory/factory.hpp"
#include "app/games/factory/parcel.hpp"
#include "app/games/factory/treads.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/state.hpp"
#include "base/clock.hpp"
#include "bench/support/timing.hpp"
#include "world/games/factory.hpp"

namespace {

namespace wg = world::games;

// Sorts its own copy, so the caller's samples keep their order. An even count gives the upper of
// the two middle values: 300 samples return the one at index 150. The input must not be empty.
double median(std::vector<double> v) {
    std::ranges::sort(v);
    return v[v.size() / 2];
}

// Stands in for the game: each frame paints its 72 parcels, then the same number of paints of one
// prebuilt mesh at the parcels' own transforms, and times both.
struct Stage final : game_view::Minigame {
    // The real factory, held only for its state and parcel cache. `main` writes parcels straight
    // into that state, and `paint` reads them from there.
    games::Factory inner;
    std::vector<double> parcel_ms, mesh_ms;
    // Built on the first paint from the front parcel's look and then kept, so the baseline
    // measures painting alone. It stays the same mesh when `main` later changes the parcels.
    std::shared_ptr<const ui::Mesh> one;
    std::vector<ui::Transform2D> transforms;
    explicit Stage(const game_view::GameContext& context) : inner(context) {}
    // Does not pass the update on to `inner`, so the parcels aren't advanced between frames and
    // the transforms saved on the first paint still match them.
    bool update(float, const world::Mind&, const game_view::GameFrame&) override { return false; }
    void paint(ui::Bounds, const world::Mind&, const game_view::GameFrame&, game_view::EffectList&, ui::Window& window, ui::App& app) override {
        const wg::Factory& f = inner.state();
        const games::IsoView view{f.belt->origin_x, f.belt->origin_y, f.belt->scale};
        // Runs once, and outside both timings. It needs at least one parcel and a belt in the
        // state by the first paint.
        if (!one) {
            const wg::Parcel& p = f.parcels.front();
            one = games::parcel_mesh(inner.parcel_cache(), {p.tier, p.shape % 3, games::parcel_stripes(p.calls), p.flag, false}, view.scale);
            for (const wg::Parcel& q : f.parcels) {
                const games::Squash sq = games::parcel_squash(f, q);
                const wg::Vec3 pos = wg::parcel_position(q, *f.belt);
                const wg::IsoOffset o = wg::iso_offset(pos.x, pos.y, pos.z, view.scale);
                transforms.push_back(ui::Transform2D::translation(view.origin_x + o.x, view.origin_y + o.y)
                                         .then_after(ui::Transform2D::scaling(sq.sx, sq.sy)));
            }
        }
        std::uint32_t labels = 0;
        // `seconds` gives seconds, so the factor 1e3 stores milliseconds. Each paint adds one
        // sample to both lists, which keeps the two medians comparable.
        parcel_ms.push_back(1e3 * benchsupport::seconds([&] {
            for (std::size_t i = 0; i < f.parcels.size(); ++i) games::paint_parcel(inner, i, *f.belt, view, labels, window, app);
        }));
        ui::PaintContext& paint = window.paint();
        mesh_ms.push_back(1e3 * benchsupport::seconds([&] {
            for (const ui::Transform2D& t : transforms) paint.mesh(one, t);
        }));
    }
};

}  // namespace

int main() {
    const wg::BeltLayout belt = wg::belt_layout({0, 0, 1600, 1000});

    // 1. Warm parcels on the Game View.
    {
        base::FakeClock clock{1'800'000'000'000};
        ui::App app{clock};
        shell::set_reduced_motion(app, false);
        shell::set_current_game_mode(shell::GameMode::Factory);
        auto feed = app.insert_entity(feed::Feed("/nonexistent/hive", "/p"));
        auto view = app.new_entity<game_view::GameView>([&](ui::Context<game_view::GameView>& cx) { return game_view::GameView(feed, cx, game_view::SoundPort{}); });
        // A borrowed pointer: the view's games own the stage once it is moved in, so it is valid
        // only while they keep it.
        Stage* stage = nullptr;
        {
            // The mutable borrow is confined to this block, so it ends before any frame is drawn.
            auto games = view.read(app).games()->borrow_mut();
            auto s = std::make_unique<Stage>(game_view::GameContext{&clock, {}});
            stage = s.get();
            games->factory = std::move(s);
        }
        wg::Factory& f = stage->inner.state();
        f.belt = belt;
        f.clock = 100;
        const char* tools[] = {"Read", "Edit", "Bash", "Grep"};
        for (std::uint64_t i = 0; i < 72; ++i) {
            wg::Parcel p;
            p.id = i + 1;
            p.tool = tools[i % 4];
            p.state = wg::ParcelState::OnBelt;
            // Parcels sit 0.6 apart, counted back from the belt's end: the first at length - 0.6,
            // the last (i = 71) at length - 43.2.
            p.belt_pos = belt.total_length - 0.6f * static_cast<float>(i + 1);
            // Tier turns fastest, shape every 6 parcels and the call count every 18, so the 72
            // parcels have 72 different combinations of the three. For i = 20: tier 2, shape 0, 2
            // calls, flag 0.
            p.tier = i % 6;
            p.shape = (i / 6) % 3;
            p.calls = static_cast<std::uint32_t>(1 + (i / 18) % 4);
            p.flag = static_cast<std::uint8_t>((i / 2) % 2);
            p.agent_slot = i % 3;
            p.grown_from = wg::size_factor(p.tier);
            f.parcels.push_back(p);
        }
        // Opened only after the belt and parcels are set, because the first paint reads both.
        ui::Window window(app, ui::WindowOptions{{1600, 1000}}, view);
        window.draw();
        // Warm-up: these frames advance the clock by 1/60 s each and let the cache fill. Their
        // samples are dropped below.
        for (int i = 0; i < 3; ++i) {
            clock.advance_ns(16'666'667);
            window.request_animation_frame();
            window.draw();
        }
        // Taken after the warm-up, so the difference printed later counts only meshes built during
        // the 300 measured frames.
        const std::uint64_t builds = stage->inner.parcel_cache().builds;
        stage->parcel_ms.clear();
        stage->mesh_ms.clear();
        for (int frame = 0; frame < 300; ++frame) {
            clock.advance_ns(16'666'667);
            window.request_animation_frame();
            window.draw();
        }
        const double parcels = median(stage->parcel_ms), meshes = median(stage->mesh_ms);
        std::printf("72 parcels from a warm cache: %.4f ms, 72 paints of one mesh: %.4f ms: %.2fx (target 1.5x); meshes built in 300 warm "
                    "frames: %llu (target 0), looks cached %zu\n",
                    parcels, meshes, parcels / meshes, static_cast<unsigned long long>(stage->inner.parcel_cache().builds - builds),
                    stage->inner.parcel_cache().meshes.size());
        // The same parcels without counts or dots: the mesh and the icon alone.
        for (wg::Parcel& p : f.parcels) {
            p.calls = 1;
            p.agent_slot = 0;
        }
        // A new call count can change a parcel's stripes and so its look. These frames let any
        // newly needed mesh be built before the samples are cleared.
        for (int i = 0; i < 3; ++i) {
            clock.advance_ns(16'666'667);
            window.request_animation_frame();
            window.draw();
        }
        stage->parcel_ms.clear();
        stage->mesh_ms.clear();
        for (int frame = 0; frame < 300; ++frame) {
            clock.advance_ns(16'666'667);
            window.request_animation_frame();
            window.draw();
        }
        const double plain = median(stage->parcel_ms), plain_meshes = median(stage->mesh_ms);
        std::printf("the same without counts or dots (mesh and icon): %.4f ms against %.4f ms: %.2fx\n", plain, plain_meshes,
                    plain / plain_meshes);
        shell::set_current_game_mode(shell::GameMode::Westworld);
    }

    // 2. Every look of one theme, cold.
    {
        // 6 tiers x 3 shapes x 4 stripe counts x 2 flags = 144 looks.
        std::vector<games::ParcelLook> looks;
        for (std::uint64_t tier = 0; tier < 6; ++tier)
            for (std::uint64_t shape = 0; shape < 3; ++shape)
                for (std::uint32_t stripes = 0; stripes < 4; ++stripes)
                    for (std::uint8_t flag = 0; flag < 2; ++flag) looks.push_back({tier, shape, stripes, flag, false});
        std::size_t quads = 0;
        // Four vertices make a quad. The meshes are built here without a cache, just to learn how
        // many quads the baseline must append.
        for (const auto& look : looks) quads += games::build_parcel_mesh(look, belt.scale).positions.size() / 4;
        std::vector<std::array<ui::Point, 4>> corners(quads);
        for (std::size_t i = 0; i < quads; ++i) {
            // Lays the quads out 40 to a row, 10 apart: quad 85 starts at x = 50, y = 20.
            // Preparing the corners here keeps this arithmetic out of the timing.
            const float x = static_cast<float>(i % 40) * 10, y = static_cast<float>(i / 40) * 10;
            corners[i] = {ui::Point{x, y}, ui::Point{x + 9, y}, ui::Point{x + 9, y + 9}, ui::Point{x, y + 9}};
        }
        const game_view::MeshColor c{0.5f, 0.4f, 0.3f, 1};
        // Both totals grow over all 200 rounds and are printed so the work has a visible result.
        // The print divides them by 200, and `appended` by 4 more to turn vertices into quads.
        std::size_t kept = 0, appended = 0;
        const auto [cold, bare] = benchsupport::best_of_pair(
            200,
            [&] {
                // A new cache each round keeps every round cold; a shared one would already hold
                // the looks after the first.
                games::ParcelCache cache;
                for (const auto& look : looks) kept += games::parcel_mesh(cache, look, belt.scale) ? 1 : 0;
            },
            [&] {
                // Also starts empty each round, so the baseline pays for growing its vectors just
                // as a cold build does.
                game_view::GameMesh m;
                for (const auto& q : corners) game_view::mesh_quad(m, q, {c, c, c, c});
                appended += m.positions.size();
            });
        std::printf("%zu looks built cold (%zu quads): %.4f ms, %zu quads by mesh_quad alone: %.4f ms: %.2fx (target 1.5x) [%zu %zu]\n",
                    looks.size(), quads, cold * 1e3, quads, bare * 1e3, cold / bare, kept / 200, appended / 200 / 4);
    }

    // 3. Treads.
    {
        std::size_t kept = 0;
        // Only the first time of the pair is used; the empty second function is there because the
        // helper takes two.
        const double t = benchsupport::best_of_pair(
                             100,
                             [&] {
                                 // Reset each round, unlike the totals in part 2, so the printed
                                 // count is that of a single round: 8 when every phase yields a
                                 // mesh.
                                 kept = 0;
                                 for (std::uint32_t phase = 0; phase < 8; ++phase) kept += games::belt_treads(belt, phase) ? 1 : 0;
                             },
                             [] {})
                             .first;
        std::printf("belt_treads, 8 phases of a %llu-row belt (length %.1f): %.4f ms, %zu meshes kept; a frame paints one of them\n",
                    static_cast<unsigned long long>(belt.rows), belt.total_length, t * 1e3, kept);
    }
}
