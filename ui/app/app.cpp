/*
 * Keeps a registry of live entities and runs observers, event subscribers and deferred jobs from
 * one effect queue. Within an update, effects are only appended; `flush_effects` drains them when
 * the outermost update ends, and `run_listeners` finds the handlers by entity id and type. Quit
 * and window-closed signals share the listener table under id 0 but run at once, without queueing.
 * Between `begin_render` and `end_render`, entity reads are collected for the innermost view being
 * rendered.
 */
#include "ui/app/app.hpp"

#include "ui/window/window.hpp"

#include <algorithm>

namespace ui {
namespace {
// Empty types whose typeid serves as a listener key, so these signals cannot collide with an
// emitted event's type.
struct NotifyTag {};
struct AnyNotifyTag {};
struct QuitTag {};
struct WindowClosedTag {};
}  // namespace

detail::EntityCellBase::~EntityCellBase() {
    if (app) app->entity_released({}, id);
}

App::App(const base::Clock& clock, unsigned background_threads, AssetSource assets)
    : fg_(clock), bg_(background_threads), assets_(std::move(assets)) {}

App::~App() {
    *alive_ = false;
    // Handles may outlive the application; without this, their cells would call back into it when
    // they die.
    for (auto& [id, weak] : entities_)
        if (auto c = weak.lock()) c->app = nullptr;
}

// Held weakly, so the registry never keeps an entity alive.
void App::register_cell(const std::shared_ptr<detail::EntityCellBase>& c) { entities_[c->id] = c; }

AnyEntity App::find_entity(EntityId id) const {
    auto it = entities_.find(id);
    if (it == entities_.end()) return {};
    return AnyEntity(it->second.lock());
}

void App::entity_released(base::Badge<detail::EntityCellBase>, EntityId id) {
    entities_.erase(id);
    std::erase_if(listeners_, [id](const auto& kv) { return kv.first.id == id && kv.first.type != typeid(AnyNotifyTag); });
}

Subscription App::add_listener(Key key, Handler fn) {
    const std::uint64_t k = next_listener_++;
    listeners_[key].push_back({k, std::move(fn)});
    std::weak_ptr<bool> alive = alive_;
    // Finds the listener by key and number, since the vector may move its elements. The weak flag
    // lets a Subscription be dropped after the application has gone.
    return Subscription([this, alive, key, k] {
        if (alive.expired()) return;
        auto it = listeners_.find(key);
        if (it == listeners_.end()) return;
        std::erase_if(it->second, [k](const Listener& l) { return l.key == k; });
        if (it->second.empty()) listeners_.erase(it);
    });
}

void App::run_listeners(const Key& key, const void* payload) {
    auto it = listeners_.find(key);
    if (it == listeners_.end()) return;
    // Only listeners present now will run. With 1, 2 and 3 registered, if 1 ends 2 and adds 4,
    // this round runs 1 and 3.
    std::vector<std::uint64_t> keys;
    for (const auto& l : it->second) keys.push_back(l.key);
    for (std::uint64_t k : keys) {
        // Looked up again each time: an earlier listener may have ended a later one.
        auto cur = listeners_.find(key);
        if (cur == listeners_.end()) return;
        auto l = std::find_if(cur->second.begin(), cur->second.end(), [k](const Listener& x) { return x.key == k; });
        if (l == cur->second.end()) continue;
        // Copied because the handler may end its own subscription or add another, destroying or
        // moving the stored function while it runs.
        Handler fn = l->fn;
        fn(payload, *this);
    }
}

void App::notify(EntityId id) {
    // Repeated calls within one update collapse: three notifies of one entity run its observers
    // once.
    for (const auto& e : effects_)
        if (e.kind == Effect::Kind::Notify && e.id == id) return;
    effects_.push_back({Effect::Kind::Notify, id, typeid(void), nullptr, {}});
    if (depth_ == 0) flush_effects();
}

Subscription App::observe(EntityId target, std::function<void(App&)> fn) {
    return add_listener({target, typeid(NotifyTag)}, [fn = std::move(fn)](const void*, App& app) { fn(app); });
}

Subscription App::on_any_notify(std::function<void(EntityId)> fn) {
    return add_listener({0, typeid(AnyNotifyTag)},
                        [fn = std::move(fn)](const void* p, App&) { fn(*static_cast<const EntityId*>(p)); });
}

void App::defer(Job job) {
    // With no flush coming, the job goes to the foreground executor instead of running inside this
    // call.
    if (depth_ == 0 && !flushing_) {
        fg_.post(std::move(job));
        return;
    }
    effects_.push_back({Effect::Kind::Deferred, 0, typeid(void), nullptr, std::move(job)});
}

void App::flush_effects() {
    if (flushing_) return;
    flushing_ = true;
    ++depth_;  // effects that cause effects queue them behind
    std::size_t i = 0;
    while (i < effects_.size()) {
        // Moved out first, as handlers may append to the queue and reallocate it.
        Effect e = std::move(effects_[i++]);
        switch (e.kind) {
            case Effect::Kind::Notify:
                run_listeners({e.id, typeid(NotifyTag)}, nullptr);
                run_listeners({0, typeid(AnyNotifyTag)}, &e.id);
                break;
            case Effect::Kind::Emit:
                run_listeners({e.id, e.type}, e.event.get());
                break;
            case Effect::Kind::Deferred:
                e.job();
                break;
        }
        // Caught up: emptying here keeps a long chain of effects from growing the queue.
        if (i == effects_.size()) {
            effects_.clear();
            i = 0;
        }
    }
    effects_.clear();
    --depth_;
    flushing_ = false;
}

void App::on_action(std::string name, std::function<void(App&)> handler) { actions_[std::move(name)] = std::move(handler); }

bool App::dispatch_action(const std::string& name) {
    auto it = actions_.find(name);
    if (it == actions_.end()) return false;
    // Copied so that a handler may replace its own registration while running.
    auto fn = it->second;
    update([&] { fn(*this); });
    return true;
}

void App::add_window(base::Badge<Window>, Window* w) { windows_.push_back(w); }
void App::remove_window(base::Badge<Window>, Window* w) {
    // A window that is not listed announces nothing, so removing it twice signals once.
    if (std::erase(windows_, w) == 0) return;
    update([&] { run_listeners({0, typeid(WindowClosedTag)}, nullptr); });
}

Subscription App::on_window_closed(std::function<void(App&)> fn) {
    return add_listener({0, typeid(WindowClosedTag)}, [fn = std::move(fn)](const void*, App& app) { fn(app); });
}

void App::refresh_windows() {
    for (Window* w : windows_) w->refresh_all();
}

void App::quit() {
    if (quitting_) return;
    // Set before the listeners run, so a listener that calls `quit` again returns at once.
    quitting_ = true;
    update([&] { run_listeners({0, typeid(QuitTag)}, nullptr); });
}

Subscription App::on_quit(std::function<void(App&)> fn) {
    return add_listener({0, typeid(QuitTag)}, [fn = std::move(fn)](const void*, App& app) { fn(app); });
}

void App::begin_render(base::Badge<Window>, EntityId view) { render_stack_.push_back({view, {}}); }

std::vector<EntityId> App::end_render(base::Badge<Window>) {
    if (render_stack_.empty()) return {};
    auto reads = std::move(render_stack_.back().second);
    render_stack_.pop_back();
    // std::unique drops only adjacent repeats, hence the sort: reads 5, 3, 5 give 3, 5.
    std::sort(reads.begin(), reads.end());
    reads.erase(std::unique(reads.begin(), reads.end()), reads.end());
    return reads;
}

void App::record_read(EntityId id) {
    // Reads outside a render are not tracked.
    if (!render_stack_.empty()) render_stack_.back().second.push_back(id);
}

}  // namespace ui
