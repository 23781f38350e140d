/*
 * Turns the feed into the meadow's view: the listed bees, their counts, the tags above them, the
 * selected bee's card and the input of the painted scene. A feed change or a click ends in
 * `notify`, and `render` then derives everything from the feed again. What lasts between renders
 * is the card's tween, the cover, the shared ground and the scene bounds. Those bounds come from
 * an earlier paint, so tags are placed by the last painted size. Within a render, tags must be
 * placed, then measured, then stacked.
 */
#include "app/meadow/meadow.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "app/meadow/bee_card.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/containers.hpp"
#include "base/json.hpp"
#include "sound/engine.hpp"

namespace meadow {

namespace {

using shell::theme_color;

constexpr std::uint32_t kGrass = 0x8DC078;
constexpr std::size_t kListedReturned = 8;

// An unlisted value counts as flying, here and in `state_token`.
BeeState scene_state(hive::BeeState s) {
    switch (s) {
        case hive::BeeState::Returned: return BeeState::Returned;
        case hive::BeeState::Lost: return BeeState::Lost;
        case hive::BeeState::Flying: break;
    }
    return BeeState::Flying;
}

// The same theme tokens as the counter chips in `render`, so a tag's dot matches the icon that
// counts its state.
int state_token(BeeState s) {
    switch (s) {
        case BeeState::Returned: return 44;
        case BeeState::Lost: return 46;
        case BeeState::Flying: break;
    }
    return 37;
}

// The chip's width as the render lays it out: borders, padding, the dot, two gaps and two texts.
float tag_width(ui::Window& window, const BeeTag& tag) {
    const float size = widgets::small_text_size();
    // Text that cannot be shaped counts as zero wide, which leaves the tag narrower for stacking
    // but still shown.
    const auto text = [&](std::string_view s) {
        ui::TextRun run;
        run.len = s.size();
        run.font = shell::ui_font();
        const auto line = window.text_system().shape_line(s, size, std::span<const ui::TextRun>(&run, 1));
        return line ? line->width : 0.0f;
    };
    // The fixed part is 28 and mirrors the chip built in `render`: border 1, padding 6, dot 6, gap
    // 4. A change there must be made here too, or `stack_tags` works with wrong widths. The name
    // goes through `utf8_lossy` in both places for the same reason.
    return 2 + 2 * 6 + 6 + 2 * 4 + text(base::utf8_lossy(tag.name)) + text(tag.detail);
}

// A bee without a progress entry yet stands at the start of its flight.
float progress_of(const feed::Feed& feed, const std::string& name) {
    auto it = feed.progress.find(name);
    return it == feed.progress.end() ? 0.0f : it->second;
}

}  // namespace

std::shared_ptr<GroundCache> ground_for(ui::App& app, std::uint32_t seed, const std::filesystem::path& root) {
    if (!app.has_global<GroundCaches>()) app.set_global(GroundCaches{});
    GroundCaches& caches = app.global<GroundCaches>();
    // The map holds weak pointers, so entries of closed meadows would otherwise stay behind.
    std::erase_if(caches.by_seed, [](const auto& entry) { return entry.second.expired(); });
    if (auto it = caches.by_seed.find(seed); it != caches.by_seed.end())
        if (auto live = it->second.lock()) return live;
    auto cache = std::make_shared<GroundCache>();
    // Registered before the build ends: a second meadow of this seed gets the same cache, perhaps
    // still empty, and starts no build of its own. `root` must therefore belong to the world of
    // `seed`, as later meadows find the ground by seed alone.
    caches.by_seed[seed] = cache;
    ++caches.builds;
    // A large window's first paint reaches past the default rectangle: built here, off the UI
    // thread, it need not be built there.
    std::optional<ui::Size> window;
    float scale = 1;
    if (!app.windows().empty()) {
        window = app.windows().front()->viewport_size();
        scale = app.windows().front()->scale_factor();
    }
    // The cover is the last one given to any meadow, since the new meadow has none of its own yet.
    const world::CellRect rect = first_paint_rect(window, scale, caches.card_cover);
    load_ground(ui::spawn_background(app.background(),
                                     [path = root.native(), rect] { return build_ground(world::world_for_path(path), rect); }),
                cache, app.foreground());
    return cache;
}

std::vector<MeadowBee> meadow_bees(const feed::Feed& feed) {
    std::vector<MeadowBee> out;
    std::size_t returned = 0;
    for (auto it = feed.hive.bees.rbegin(); it != feed.hive.bees.rend(); ++it) {
        // The counter moves for returned bees alone, so flying and lost ones are listed however
        // many have returned. With ten returned bees the two met last in this backward walk are
        // left out.
        if (it->state == hive::BeeState::Returned && ++returned > kListedReturned) continue;
        // The index is the place in the list, not in the feed, so skipped bees leave no gap.
        // `bee_tags` passes it to `flight_of`, so it must stay with its bee.
        out.push_back({it->folder, out.size(), progress_of(feed, it->folder), scene_state(it->state)});
    }
    return out;
}

// Counts the whole feed, including returned bees that `meadow_bees` leaves out.
BeeCounts bee_counts(const feed::Feed& feed) {
    BeeCounts c;
    for (const hive::Bee& b : feed.hive.bees) {
        switch (b.state) {
            case hive::BeeState::Flying: ++c.flying; break;
            case hive::BeeState::Returned: ++c.home; break;
            case hive::BeeState::Lost: ++c.lost; break;
        }
    }
    return c;
}

// No flying bee gives 0.3, two give 0.8, and three or more give 1.05.
float activity_level(std::size_t flying) { return 0.3f + 0.25f * static_cast<float>(std::min<std::size_t>(flying, 3)); }

std::vector<BeeTag> bee_tags(const std::vector<MeadowBee>& bees, const feed::Feed& feed, const SceneBounds& bounds, float cover,
                             float scale) {
    std::vector<BeeTag> tags;
    if (!bounds.present) return tags;
    const Camera cam = place_camera(bounds.width, bounds.height, cover, scale);
    for (const MeadowBee& bee : bees) {
        if (bee.state == BeeState::Returned) continue;
        // The list and the feed are separate arguments, so a listed bee may have no record; it
        // then gets no tag.
        auto record = std::find_if(feed.hive.bees.begin(), feed.hive.bees.end(), [&](const hive::Bee& b) { return b.folder == bee.name; });
        if (record == feed.hive.bees.end()) continue;
        // Where the painter draws the bee, 19 sprite pixels up.
        const ui::Point at = flight_at(flight_of(bee.name, bee.index), bee.progress);
        // Cells become sprite pixels at 16 each. A bee at (10, 5) gives bx = 160 and by = 86.4 -
        // 19 = 67.4. With the camera at (100, 20) and `g` at 3, the tag's left is 60 * 3 - 32 =
        // 148 and its top 47.4 * 3 - 24 = 118.2. The 24 is the tag's height plus 4, so the chip
        // ends 4 above that point.
        const float bx = 16.0f * at.x, by = 16.0f * (at.y + 0.4f) - 19.0f;
        BeeTag tag;
        tag.name = bee.name;
        tag.left = (bx - cam.left) * cam.g - 32.0f;
        tag.top = (by - cam.top) * cam.g - 24.0f;
        tag.state = scene_state(record->state);
        if (tag.state == BeeState::Lost) {
            tag.detail = std::string(shell::bee_lost_text());
        } else {
            // `std::clamp` passes a NaN through, and converting that to int is undefined, so a
            // value that is not finite shows 0%. A progress of 0.456 shows 46%.
            const float p = std::isfinite(bee.progress) ? std::clamp(bee.progress, 0.0f, 1.0f) : 0.0f;
            tag.detail = fmt::format("{}%", static_cast<int>(std::round(p * 100.0f)));
        }
        tags.push_back(std::move(tag));
    }
    return tags;
}

void stack_tags(std::vector<BeeTag>& tags) {
    std::vector<BeeTag> kept;
    kept.reserve(tags.size());
    for (BeeTag& tag : tags) {
        // Captures `tag` by reference, so each call sees the top as last moved. The comparisons
        // are strict: chips exactly `kTagGap` apart do not overlap.
        const auto overlaps = [&](const BeeTag& k) {
            return tag.left < k.left + k.width + kTagGap && k.left < tag.left + tag.width + kTagGap &&
                   tag.top < k.top + kTagHeight + kTagGap && k.top < tag.top + kTagHeight + kTagGap;
        };
        // Each move puts the tag above the one it met, so it meets each kept tag at most once.
        for (std::size_t moves = 0; moves <= kept.size(); ++moves) {
            auto hit = std::find_if(kept.begin(), kept.end(), overlaps);
            if (hit == kept.end()) break;
            // Against a kept tag at 100, a tag at 110 moves to 100 - 20 - 6 = 74, and 74 + 26 is
            // no longer above 100, so this pair is settled.
            tag.top = hit->top - kTagHeight - kTagGap;
        }
        // A tag that is dropped here takes no room, so later tags are not pushed up by it. Earlier
        // tags keep their place, which favours the newest bees.
        if (tag.top >= 0 && std::ranges::none_of(kept, overlaps)) kept.push_back(std::move(tag));
    }
    tags = std::move(kept);
}

Meadow::Meadow(ui::Entity<feed::Feed> feed, ui::Context<Meadow>& cx) : feed_(std::move(feed)) {
    // Both subscriptions are kept in members, tying them to the meadow. The first renders again on
    // a feed change, the second also selects the bee that was launched.
    observed_ = cx.observe(feed_, [](Meadow& self, ui::Context<Meadow>& cx) { self.refresh_on_feed(cx); });
    launched_ = cx.template subscribe<feed::BeeLaunched>(feed_, [](Meadow& self, const feed::BeeLaunched& e, ui::Context<Meadow>& cx) {
        ++self.launches_;
        self.show_new_bee(e.name, cx);
    });
    const feed::Feed& f = feed_.read(cx.app());
    // The feed must already have its world here, because the seed is read through the pointer
    // without a test.
    ground_ = ground_for(cx.app(), f.world->seed, f.project_root);
    created_at_ = card_.start = cx.app().now();
}

void Meadow::set_card_cover(float cover, ui::Context<Meadow>& cx) {
    // A NaN kept would never compare equal, and every push would render again.
    cover = std::isfinite(cover) ? std::clamp(cover, 0.0f, 1.0f) : 0.0f;
    // Stored before the early return below, so the next `ground_for` sees this cover even when
    // this meadow's own did not change.
    if (cx.app().has_global<GroundCaches>()) cx.app().global<GroundCaches>().card_cover = cover;
    if (cover == card_cover_) return;
    card_cover_ = cover;
    cx.notify();
}

float Meadow::card_value(ui::Instant now, bool reduced) const {
    // With reduced motion the card has just its end values, so `render` asks for no frames on its
    // behalf.
    if (reduced) return card_.forward ? 1.0f : 0.0f;
    return shell::tween_raw_progress(card_.start, card_.progress, card_.forward, card_.pace, now);
}

void Meadow::close_card(ui::Instant now) {
    // Reads the value while `start` and `progress` still describe the opening, so this must come
    // before the two lines below. A card closed at 0.5 fades from 0.5 instead of jumping to 1. The
    // key stays set, which keeps the card drawn while it fades.
    card_.progress = shell::tween_raw_progress(card_.start, card_.progress, true, card_.pace, now);
    card_.start = now;
    card_.forward = false;
}

void Meadow::toggle_bee_card(const std::string& name, ui::Context<Meadow>& cx) {
    const ui::Instant now = cx.app().now();
    // A card that is already closing has `forward` false, so a click on its tag opens it again.
    if (card_.key && card_.forward && *card_.key == name) close_card(now);
    else shell::set_tween_key(card_, name, now);
    cx.notify();
}

void Meadow::dismiss_bee_card(ui::Context<Meadow>& cx) {
    // A second click during the fade must not start the closing over, hence the test of `forward`.
    if (card_.forward && card_.key) close_card(cx.app().now());
    cx.notify();
}

void Meadow::show_new_bee(const std::string& name, ui::Context<Meadow>& cx) {
    shell::set_tween_key(card_, name, cx.app().now());
    cx.notify();
}

ui::Div Meadow::render_meadow_panel(int icon, int token, std::size_t count, std::string_view label) const {
    return ui::div()
        .flex()
        .flex_row()
        .items_center()
        .gap(6)
        .h(28)
        .px(10)
        .bg(theme_color(2).with_alpha(0.92f))
        .border(1, theme_color(18))
        .rounded(widgets::radius(12))
        .shape(2.0f)
        .text_size(widgets::small_text_size())
        .child(widgets::icon(icon, 14, theme_color(token)))
        .child(ui::div().text_color(theme_color(4)).font_weight(widgets::strong_weight()).child(fmt::format("{}", count)))
        .child(ui::div().text_color(theme_color(13)).child(std::string(label)));
}

ui::AnyElement Meadow::render(ui::Window& window, ui::Context<Meadow>& cx) {
    ui::App& app = cx.app();
    const ui::Instant now = app.now();
    const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(now - created_at_).count();
    // One tick per 140 ms since the meadow was made: an age of 700 gives 5. A negative age gives
    // 0, as the unsigned conversion would turn it into a huge tick.
    const std::uint64_t tick = age > 0 ? static_cast<std::uint64_t>(age) / 140u : 0;

    const feed::Feed& feed = feed_.read(app);
    std::vector<MeadowBee> bees = meadow_bees(feed);
    const BeeCounts counts = bee_counts(feed);
    sound::set_activity_level(activity_level(counts.flying));

    ui::Div panel = ui::div()
                        .absolute()
                        .top(ui::px(12))
                        .left(ui::px(12))
                        .flex()
                        .flex_row()
                        .gap(6)
                        .child(render_meadow_panel(6, 37, counts.flying, shell::bee_flying_text()))
                        .child(render_meadow_panel(16, 44, counts.home, shell::bee_home_text()))
                        .child(render_meadow_panel(17, 46, counts.lost, shell::bee_lost_text()));

    const float value = card_value(now, shell::reduced_motion(app));
    // Fully closed drops the key, so the card is no longer drawn. Fully open needs nothing more.
    // Between the two another frame is requested; without it the fade would stand still until
    // something else caused a render.
    if (!card_.forward && value <= 0) card_.key.reset();
    else if (!(card_.forward && value >= 1)) window.request_animation_frame();
    // False as soon as closing begins, so the tag loses its highlighted border before the card has
    // faded out.
    const bool open_card = card_.key && card_.forward;

    std::vector<BeeTag> placed = bee_tags(bees, feed, *scene_bounds_, card_cover_, window.scale_factor());
    // The width starts at 0 in `bee_tags`, which has no window to measure with; `stack_tags` needs
    // the real one to find overlaps.
    for (BeeTag& tag : placed) tag.width = tag_width(window, tag);
    stack_tags(placed);
    std::vector<ui::AnyElement> tags;
    for (const BeeTag& tag : placed) {
        const bool open = open_card && *card_.key == tag.name;
        ui::Div chip = ui::div()
                           .id("tag-" + tag.name)
                           .flex()
                           .flex_row()
                           .items_center()
                           .gap(4)
                           .h(20)
                           .px(6)
                           .bg(theme_color(2).with_alpha(0.94f))
                           .border(1, open ? theme_color(4) : theme_color(23))
                           .rounded(widgets::radius(8))
                           .shape(2.0f)
                           .shadow(shell::theme_shadows(1))
                           .cursor(ui::Cursor::PointingHand)
                           .text_size(widgets::small_text_size())
                           .whitespace_nowrap()
                           .on_click(cx.listener([name = tag.name](Meadow& m, const ui::ClickEvent&, ui::Window&, ui::Context<Meadow>& mcx) {
                               // The listener owns a copy of the name, because `placed` is gone by
                               // the time of a click.
                               m.toggle_bee_card(name, mcx);
                           }))
                           .child(ui::div().flex_none().w(6).h(6).rounded(9999).bg(theme_color(state_token(tag.state))))
                           .child(ui::div().text_color(theme_color(4)).child(base::utf8_lossy(tag.name)))
                           .child(ui::div().text_color(theme_color(13)).child(tag.detail));
        tags.push_back(ui::AnyElement(ui::div().absolute().left(ui::px(tag.left)).top(ui::px(tag.top)).child(std::move(chip))));
    }

    std::optional<ui::AnyElement> card;
    // Easing is applied just for drawing; the tests for fully open and closed above use the raw
    // value. The result may still be none when the feed has dropped the bee.
    if (card_.key) card = bee_card(feed, cx.weak_entity(), *card_.key, shell::ease(value));

    SceneInput in;
    // `bees` is moved from here on, so the tags had to be computed before.
    in.bees = std::move(bees);
    // The scene gets the same bounds object that `bee_tags` reads, not a copy, which is how the
    // painted size gets back to the next render.
    in.bounds = scene_bounds_;
    in.world = feed.world;
    in.ground = ground_;
    in.tick = tick;
    in.card_cover = card_cover_;
    in.clock = &app.clock();
    ui::Div scene = ui::div().relative_position().size_full().bg(ui::rgb(kGrass)).child(
        ui::canvas([in = std::move(in)](ui::Bounds b, ui::Window& w, ui::PaintContext&) { paint_meadow_scene(in, b, w); }).size_full());
    // Children added later lie over earlier ones: tags over the canvas, the counters over the
    // tags, and the card on top.
    for (ui::AnyElement& t : tags) scene.child(std::move(t));
    scene.child(std::move(panel));
    if (card) scene.child(std::move(*card));
    return scene;
}

}  // namespace meadow
