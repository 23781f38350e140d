#include "app/workspace/game_report.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/game_view/game_view.hpp"
#include "app/game_kit/panel.hpp"
#include "app/game_view/sent_cues.hpp"
#include "app/games/chips/chips.hpp"
#include "app/games/factory/caption.hpp"
#include "app/games/factory/factory.hpp"
#include "app/games/loom/cloth.hpp"
#include "app/games/loom/frame.hpp"
#include "app/games/westworld/westworld.hpp"
#include "app/shell/theme.hpp"
#include "app/shell/toasts.hpp"
#include "app/shell/prompt_report.hpp"
#include "base/fs.hpp"
#include "base/json.hpp"

namespace workspace {

#if defined(NB_TEST_ENDPOINTS)
namespace {

// Gives a theme token as [r, g, b] in whole numbers from 0 to 255. Channels are clamped first, so
// one slightly outside 0 to 1 still lands in range; 0.5 becomes 127.5 and rounds to 128.
base::Json rgb(int token) {
    const ui::Rgba c = shell::theme_color(token).to_rgba();
    base::Json out = base::Json::array();
    for (float v : {c.r, c.g, c.b}) out.push_back(static_cast<std::int64_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)));
    return out;
}

base::Json chips_json(const games::Chips& chips) {
    const world::games::ChipsHand& h = chips.hand();
    base::Json j = base::Json::object();
    j["score"] = static_cast<std::int64_t>(h.score);
    j["chips"] = static_cast<std::int64_t>(h.chips);
    j["mult"] = static_cast<std::int64_t>(h.mult);
    j["hand_calls"] = static_cast<std::int64_t>(h.hand_calls);
    j["hands"] = static_cast<std::int64_t>(h.hands);
    j["banked"] = static_cast<std::int64_t>(h.banked);
    j["banked_chips"] = static_cast<std::int64_t>(h.banked_chips);
    j["banked_mult"] = static_cast<std::int64_t>(h.banked_mult);
    return j;
}

// Lengths inside the game are unscaled; `scale` turns them into window pixels. The log supplies
// just the number of tools, from which the wheel's step is worked out.
base::Json westworld_json(const games::westworld::Westworld& w, const world::Mind& log, float scale) {
    const games::westworld::MachineFrame& f = w.last_frame();
    base::Json j = base::Json::object();
    // -1 marks a frame with no last tool slot, so the key is there either way and slot 0 keeps its
    // own meaning.
    j["slot"] = f.last_tool_slot ? static_cast<std::int64_t>(*f.last_tool_slot) : std::int64_t{-1};
    j["dial"] = static_cast<double>(w.dial().shown);
    j["target"] = static_cast<double>(w.dial().target);
    j["step"] = static_cast<double>(world::games::slot_step(world::games::slot_count(log.tools.size())));
    base::Json sprays = base::Json::array();
    for (const games::westworld::SprayHead& s : f.spray_heads) {
        // Inactive heads are left out, so an entry's place in the array is not the head's index.
        if (!s.active) continue;
        base::Json one = base::Json::array();
        // Position is scaled but level is not: at scale 2 a head at (10, 20) is written as [20,
        // 40, level].
        one.push_back(static_cast<double>(s.x * scale));
        one.push_back(static_cast<double>(s.y * scale));
        one.push_back(static_cast<double>(s.level));
        sprays.push_back(std::move(one));
    }
    j["sprays"] = std::move(sprays);
    j["spray_rgb"] = rgb(35);
    return j;
}

base::Json loom_json(const loom::Loom& l, float scale) {
    base::Json j = base::Json::object();
    j["picks"] = static_cast<std::int64_t>(l.weave.picks.size());
    base::Json cloth = base::Json::array();
    // The order is left, top, right, bottom, as edges and not as a size. With left 10, width 200
    // and scale 2, the first and third values are 20 and 420.
    for (float v : {l.layout.bounds.left(), l.layout.cloth_top, l.layout.bounds.left() + l.layout.bounds.size.width, l.layout.cloth_bottom})
        cloth.push_back(static_cast<double>(v * scale));
    j["cloth"] = std::move(cloth);
    base::Json accents = base::Json::array();
    // One colour for each slot from 0 to 7, in slot order, so a reader can look a colour up by
    // slot.
    for (std::uint64_t slot = 0; slot < 8; ++slot) accents.push_back(rgb(loom::accent_token(slot)));
    j["accent_rgb"] = std::move(accents);
    return j;
}

// The parcels as [id, state] pairs (0 waiting, 1 carried, 2 falling, 3 on the belt, 4 docked),
// the newest one's id, the caption's tool, whether the floor waits, and the parcels lifted and
// shipped so far.
base::Json factory_json(const games::Factory& factory, const world::Mind& log) {
    const world::games::Factory& f = factory.state();
    base::Json j = base::Json::object();
    base::Json parcels = base::Json::array();
    for (const world::games::Parcel& p : f.parcels) {
        base::Json one = base::Json::array();
        one.push_back(static_cast<std::int64_t>(p.id));
        one.push_back(static_cast<std::int64_t>(p.state));
        // The third value is the parcel's place on the belt, written whatever state the parcel is
        // in.
        one.push_back(static_cast<double>(p.belt_pos));
        parcels.push_back(std::move(one));
    }
    j["parcels"] = std::move(parcels);
    // 0 stands for "no newest parcel yet".
    j["newest"] = f.newest_parcel ? static_cast<std::int64_t>(*f.newest_parcel) : std::int64_t{0};
    const auto caption = games::factory_caption(f);
    j["caption_tool"] = caption ? caption->tool : std::string();
    // True only when the floor waits and there is a belt with room; the test of f.belt must come
    // before the read through it.
    j["waiting"] = games::factory_waiting(f, log.calls) && f.belt && f.belt->roomy;
    j["lifted"] = static_cast<std::int64_t>(factory.lifted());
    j["delivered"] = static_cast<std::int64_t>(factory.delivered());
    // The game's own time and the belt's speed in it, so a reader can tell how far the belt moves
    // in a second of real time.
    j["clock"] = static_cast<double>(f.clock);
    j["belt_speed"] = static_cast<double>(f.belt_speed);
    j["belt_length"] = f.belt ? static_cast<double>(f.belt->total_length) : 0.0;
    j["belt_running"] = f.belt_running;
    return j;
}

// Reads everything afresh at each call and keeps nothing between calls. The mode, toasts and cues
// are written even when no project or terminal is active.
std::string snapshot(ui::App& app, ui::Window& window, const Workspace& ws) {
    base::Json j = base::Json::object();
    j["mode"] = std::string(shell::game_mode_name(shell::current_game_mode()));
    if (const ui::Entity<Project>* project = active_project(ws)) {
        const Project& p = project->read(app);
        // active_slot can hold an index past the end when no terminal is selected, so it is
        // checked before use.
        if (p.active_slot < p.slots.size()) {
            const game_view::GameView& view = p.slots[p.active_slot].game_view.read(app);
            j["seen"] = static_cast<std::int64_t>(view.seen_total());
            j["queued"] = static_cast<std::int64_t>(view.queued());
            const std::shared_ptr<world::Mind>& log = view.feed().read(app).log;
            // The feed may have no log yet; the call count is then missing, not zero.
            if (log) j["calls"] = static_cast<std::int64_t>(game_view::panel_counters(*log, view.session(), app.clock().now_ms()).calls);
            j["cli"] = view.seen_cli() ? base::Json(*view.seen_cli()) : base::Json();
            const game_view::CliConnection* prompted = view.prompted_connection();
            j["prompt"] = prompted ? base::Json(game_view::connect_prompt_text(*prompted)) : base::Json();
            // The helpers below dereference the log, so it is required here too. When the games
            // are already borrowed elsewhere, this report goes without their keys instead of
            // borrowing them a second time.
            if (const auto& cell = view.games(); log && cell && !cell->borrowed()) {
                const float scale = window.scale_factor();
                auto games = cell->borrow_mut();
                // The cast gives null for a game that has not been made or is of another type, and
                // its key is then left out.
                if (const auto* c = dynamic_cast<const games::Chips*>(games->chips.get())) j["chips"] = chips_json(*c);
                if (const auto* w = dynamic_cast<const games::westworld::Westworld*>(games->westworld.get()))
                    j["westworld"] = westworld_json(*w, *log, scale);
                if (const auto* l = dynamic_cast<const loom::Loom*>(games->loom.get())) j["loom"] = loom_json(*l, scale);
                if (const auto* f = dynamic_cast<const games::Factory*>(games->factory.get())) j["factory"] = factory_json(*f, *log);
            }
        }
    }
    base::Json toasts = base::Json::array();
    for (const shell::Toast& t : shell::toast_list(app).items) {
        base::Json one = base::Json::object();
        // A missing title, body or key becomes an empty string, so each toast has the same four
        // keys.
        one["title"] = t.title ? std::string(*t.title) : std::string();
        one["body"] = t.body ? std::string(*t.body) : std::string();
        one["key"] = t.key ? std::string(*t.key) : std::string();
        one["kind"] = static_cast<std::int64_t>(t.kind);
        toasts.push_back(std::move(one));
    }
    j["toasts"] = std::move(toasts);
    const game_view::SentCues cues = game_view::sent_cues();
    base::Json last = base::Json::array();
    for (std::uint64_t c : cues.last) last.push_back(static_cast<std::int64_t>(c));
    j["cues"] = std::move(last);
    j["cues_total"] = static_cast<std::int64_t>(cues.total);
    return j.dump();
}

}  // namespace

void report_game(ui::App& app, ui::Window& window, const ui::Entity<Workspace>& ws) {
    std::optional<std::filesystem::path> file = shell::test_endpoint_file("game_file");
    if (!file) return;
    // The callback holds the workspace weakly, so reporting does not keep it alive, and answers
    // nullopt once it is gone. The app and window are held by reference and must outlive the
    // reporting.
    shell::keep_reported(app, window, std::move(*file), [&app, &window, ws = ws.downgrade()]() -> std::optional<std::string> {
        const std::optional<ui::Entity<Workspace>> strong = ws.upgrade();
        if (!strong) return std::nullopt;
        return snapshot(app, window, strong->read(app));
    });
}
#else
// The empty version lets callers call report_game without a condition of their own.
void report_game(ui::App&, ui::Window&, const ui::Entity<Workspace>&) {}
#endif

}  // namespace workspace
