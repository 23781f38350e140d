#include "app/workspace/profile_report.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/feed/activity.hpp"
#include "app/feed/profile.hpp"
#include "app/shell/prompt_report.hpp"
#include "base/fs.hpp"
#include "base/json.hpp"

namespace account_views {

#if defined(NB_TEST_ENDPOINTS)
namespace {

base::Json figures_json(const std::vector<feed::Figure>& figures) {
    base::Json out = base::Json::array();
    for (const feed::Figure& f : figures) {
        base::Json one = base::Json::object();
        one["label"] = std::string(f.label);
        one["value"] = f.value.value_or("\u2014");
        out.push_back(std::move(one));
    }
    return out;
}

// The opacity the chart's cells, line and labels were painted with in this frame, among the
// primitives from `first` on: 1 when there is no chart, 0 when it painted nothing (a fade at its
// start leaves out what it would hide).
float chart_opacity(const ui::Window& window, const ui::Scene& scene, std::size_t first) {
    const std::optional<ui::Bounds> chart = window.element_bounds("activity-chart");
    if (!chart) return 1;
    float out = 1;
    bool any = false;
    const std::vector<ui::Primitive>& primitives = scene.primitives();
    for (std::size_t i = std::min(first, primitives.size()); i < primitives.size(); ++i) {
        const ui::Primitive& p = primitives[i];
        std::optional<ui::Point> at;
        if (const auto* q = std::get_if<ui::Quad>(&p.data)) at = q->bounds.origin;
        else if (const auto* s = std::get_if<ui::MonochromeSprite>(&p.data)) at = s->origin;
        else if (const auto* l = std::get_if<ui::PathPrimitive>(&p.data); l && l->path && !l->path->points().empty())
            at = l->path->points().front();
        if (at && chart->contains(*at)) {
            out = std::min(out, p.opacity);
            any = true;
        }
    }
    return any ? out : 0;
}

// Noted by the probe at the end of every frame of the profile modal.
struct Frames {
    // Where the modal's primitives begin in this frame's scene: what lies beneath it (the Game
    // View's page) paints inside the chart's box too, at full opacity.
    std::size_t first = 0;
    int mode = -1;
    float opacity = 1;
    float faintest = 1;  // the chart's lowest opacity in a frame since the mode last changed
};
struct ProfileProbe {
    std::shared_ptr<Frames> frames = std::make_shared<Frames>();
};

std::string snapshot(ui::App& app, ui::Window& window, const workspace::Workspace& ws) {
    base::Json j = base::Json::object();
    j["open"] = ws.profile_modal.tween.alive && ws.profile_modal.tween.forward;
    const feed::Hub& hub = ws.hub.read(app);
    j["account"] = figures_json(feed::account_figures(hub.summary.get()));
    base::Json session = base::Json::array();
    if (const ui::Entity<workspace::Project>* project = workspace::active_project(ws)) {
        const workspace::Project& p = project->read(app);
        if (p.active_slot < p.slots.size()) {
            const feed::Feed& f = p.slots[p.active_slot].feed.read(app);
            if (const auto& t = feed::feed_session(f)) {
                const world::Mind empty;
                session = figures_json(feed::session_figures(*t, f.hive.bees, f.log ? *f.log : empty));
            }
        }
    }
    j["session"] = std::move(session);
    const feed::State& st = feed::activity_state(window, app).read(app);
    j["mode"] = static_cast<int>(st.mode);
    // Until a frame has painted the chart of the mode just chosen, it has not been painted at all:
    // the last frame's figures are the old mode's.
    const Frames& frames = *app.global<ProfileProbe>().frames;
    const bool painted = frames.mode == static_cast<int>(st.mode);
    j["chart_opacity"] = static_cast<double>(painted ? frames.opacity : 0.0f);
    j["faintest_since_mode"] = static_cast<double>(painted ? frames.faintest : 1.0f);
    j["hovered"] = st.hovered ? static_cast<std::int64_t>(*st.hovered) : std::int64_t{-1};
    base::Json tip = base::Json::array();
    if (auto t = feed::activity_tooltip(st)) {
        tip.push_back(t->date_line);
        tip.push_back(t->value_line);
    }
    j["tooltip"] = std::move(tip);
    return j.dump();
}

}  // namespace

void report_profile(ui::App& app, ui::Window& window, const ui::Entity<workspace::Workspace>& ws) {
    std::optional<std::filesystem::path> file = shell::test_endpoint_file("profile_file");
    if (!file) return;
    app.set_global(ProfileProbe{});
    shell::keep_reported(app, window, std::move(*file), [&app, &window, ws = ws.downgrade()]() -> std::optional<std::string> {
        const std::optional<ui::Entity<workspace::Workspace>> strong = ws.upgrade();
        if (!strong) return std::nullopt;
        return snapshot(app, window, strong->read(app));
    });
}

std::optional<ui::AnyElement> profile_probe_start(ui::App& app) {
    const ProfileProbe* probe = app.try_global<ProfileProbe>();
    if (!probe) return std::nullopt;
    return ui::AnyElement(ui::div().absolute().top(0).left(0).w(1).h(1).child(
        ui::canvas([frames = probe->frames](ui::Bounds, ui::Window&, ui::PaintContext& paint) { frames->first = paint.scene().size(); })
            .size_full()));
}

std::optional<ui::AnyElement> profile_probe(ui::Window& window, ui::App& app) {
    const ProfileProbe* probe = app.try_global<ProfileProbe>();
    if (!probe) return std::nullopt;
    const int mode = static_cast<int>(feed::activity_state(window, app).read(app).mode);
    return ui::AnyElement(ui::div().absolute().top(0).left(0).w(1).h(1).child(
        ui::canvas([frames = probe->frames, mode](ui::Bounds, ui::Window& w, ui::PaintContext& paint) {
            if (frames->mode != mode) {
                frames->mode = mode;
                frames->faintest = 1;
            }
            frames->opacity = chart_opacity(w, paint.scene(), frames->first);
            frames->faintest = std::min(frames->faintest, frames->opacity);
            frames->first = 0;
        }).size_full()));
}
#else
void report_profile(ui::App&, ui::Window&, const ui::Entity<workspace::Workspace>&) {}
std::optional<ui::AnyElement> profile_probe_start(ui::App&) { return std::nullopt; }
std::optional<ui::AnyElement> profile_probe(ui::Window&, ui::App&) { return std::nullopt; }
#endif

}  // namespace account_views
