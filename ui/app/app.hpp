#pragma once
// The application context: owns every entity (model or view) behind counted handles, carries
// notifications, typed events and globals, and holds the executors.
//
// A view's state changes live in named methods, which `cx.listener` turns into element listeners:
//
//     struct Feed : View<Feed>, EventEmitter<BeeLanded> {
//         void toggle(const ClickEvent&, Window&, Context<Feed>& cx) { open_ = !open_; cx.notify(); }
//         void pick(std::size_t row, const ClickEvent&, Window&, Context<Feed>& cx) { cx.emit(BeeLanded{row}); }
//     };
//     button("toggle", label).on_click(cx.listener(&Feed::toggle))
//     row.on_click(cx.listener(&Feed::pick, index))        // bound arguments come first
//
// Events are typed: an entity declares what it emits by deriving from `EventEmitter<E>`, and
// `Context::emit` and `Context::subscribe` accept only such events, so subscribing to an event
// the other entity never sends does not compile.
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/badge.hpp"
#include "base/clock.hpp"
#include "base/verify.hpp"
#include "ui/executor/executor.hpp"

namespace ui {

class App;
class Window;
template <class T>
class Context;
template <class T>
class Entity;

using EntityId = std::uint64_t;

namespace detail {

struct EntityCellBase {
    EntityCellBase(App* a, EntityId i, std::type_index t) : app(a), id(i), type(t) {}
    virtual ~EntityCellBase();
    App* app;
    EntityId id;
    std::type_index type;
    bool updating = false;
};

template <class T>
struct EntityCell final : EntityCellBase {
    EntityCell(App* a, EntityId i) : EntityCellBase(a, i, typeid(T)) {}
    std::optional<T> slot;  // empty only while the entity is being built
    T& value() { return *slot; }
};

}  // namespace detail

// Ends an observation or subscription when dropped.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> end) : end_(std::move(end)) {}
    Subscription(Subscription&& o) noexcept : end_(std::exchange(o.end_, nullptr)) {}
    Subscription& operator=(Subscription&& o) noexcept {
        if (this != &o) {
            reset();
            end_ = std::exchange(o.end_, nullptr);
        }
        return *this;
    }
    ~Subscription() { reset(); }
    // Keeps it going for the life of the application.
    void detach() { end_ = nullptr; }
    void reset() {
        if (auto e = std::exchange(end_, nullptr)) e();
    }

private:
    std::function<void()> end_;
};

// A handle to an entity of any type.
class AnyEntity {
public:
    AnyEntity() = default;
    explicit AnyEntity(std::shared_ptr<detail::EntityCellBase> c) : cell_(std::move(c)) {}
    EntityId id() const { return cell_ ? cell_->id : 0; }
    std::type_index type() const { return cell_ ? cell_->type : std::type_index(typeid(void)); }
    explicit operator bool() const { return cell_ != nullptr; }
    template <class T>
    std::optional<Entity<T>> downcast() const;
    const std::shared_ptr<detail::EntityCellBase>& cell() const { return cell_; }

private:
    std::shared_ptr<detail::EntityCellBase> cell_;
};

template <class T>
class WeakEntity;

// A counted handle; the entity lives while any handle does.
template <class T>
class Entity {
public:
    Entity() = default;
    explicit Entity(std::shared_ptr<detail::EntityCell<T>> c) : cell_(std::move(c)) {}

    EntityId id() const { return cell_->id; }
    explicit operator bool() const { return cell_ != nullptr; }

    // Reading inside a render makes the rendering view depend on this entity.
    const T& read(App& app) const;
    // Runs `fn(T&, Context<T>&)` and flushes the notifications and events it caused.
    template <class F>
    decltype(auto) update(App& app, F&& fn) const;

    WeakEntity<T> downgrade() const;
    AnyEntity into_any() const { return AnyEntity(cell_); }
    friend bool operator==(const Entity& a, const Entity& b) { return a.cell_ == b.cell_; }

private:
    friend class WeakEntity<T>;
    std::shared_ptr<detail::EntityCell<T>> cell_;
};

template <class T>
class WeakEntity {
public:
    WeakEntity() = default;
    explicit WeakEntity(std::weak_ptr<detail::EntityCell<T>> c) : cell_(std::move(c)) {}
    std::optional<Entity<T>> upgrade() const {
        if (auto c = cell_.lock()) return Entity<T>(std::move(c));
        return std::nullopt;
    }
    // Updates the entity when it is still alive; gives whether it was.
    template <class F>
    bool update(App& app, F&& fn) const {
        auto e = upgrade();
        if (!e) return false;
        e->update(app, std::forward<F>(fn));
        return true;
    }
    bool expired() const { return cell_.expired(); }

private:
    std::weak_ptr<detail::EntityCell<T>> cell_;
};

// Marks a class as a view: an entity with `AnyElement render(Window&, Context<T>&)`.
template <class T>
class View {};

// Marks an entity as one that emits events of type E: `struct Feed : View<Feed>, EventEmitter<BeeLanded>`.
template <class E>
class EventEmitter {};

template <class T, class E>
concept Emits = std::derived_from<T, EventEmitter<E>>;

// The files the application carries (icons, logos) that elements name by path; the toolkit only
// reads through it. `load` gives a view that stays valid while the source lives.
struct AssetSource {
    std::function<std::optional<std::string_view>(std::string_view path)> load;
    std::function<std::vector<std::string>(std::string_view prefix)> list;
};
// An asset source over any object with those two methods, kept alive by the source.
template <class S>
AssetSource asset_source(S source) {
    auto s = std::make_shared<const S>(std::move(source));
    return {[s](std::string_view path) { return s->load(path); }, [s](std::string_view prefix) { return s->list(prefix); }};
}

class App {
public:
    explicit App(const base::Clock& clock = base::system_clock(), unsigned background_threads = 0, AssetSource assets = {});
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The bytes of an asset by path, or nothing (also without an asset source).
    std::optional<std::string_view> load_asset(std::string_view path) const { return assets_.load ? assets_.load(path) : std::nullopt; }
    std::vector<std::string> list_assets(std::string_view prefix) const { return assets_.list ? assets_.list(prefix) : std::vector<std::string>{}; }
    bool has_asset_source() const { return static_cast<bool>(assets_.load); }

    ForegroundExecutor& foreground() { return fg_; }
    BackgroundExecutor& background() { return bg_; }
    const base::Clock& clock() const { return fg_.clock(); }
    // The clock of the frame being drawn, for animations, on the UI thread: it stands at the
    // frame's one moment while a window draws, else it is the real time.
    const base::Clock& frame_clock() const { return frame_clock_; }
    // The real time, except within a frame a window draws for input while its animations wait:
    // there the time of the last frame that moved them, so they draw as they were.
    Instant now() const { return now_held_ ? Instant(frame_clock_.steady_ns()) : fg_.now(); }

    // A new entity built by `build(Context<T>&)`, which may already subscribe and spawn.
    template <class T, class F>
    Entity<T> new_entity(F&& build);
    template <class T>
    Entity<T> insert_entity(T value);
    // An entity still alive, by id.
    AnyEntity find_entity(EntityId id) const;

    // Re-renders the views that read the entity and runs its observers, after the current update.
    void notify(EntityId id);
    Subscription observe(EntityId target, std::function<void(App&)> fn);
    // Every notification, for windows that track what their views read.
    Subscription on_any_notify(std::function<void(EntityId)> fn);

    template <class E>
    void emit(EntityId emitter, E event);
    template <class E>
    Subscription subscribe(EntityId emitter, std::function<void(const E&, App&)> fn);

    // Runs after the current update has flushed its effects.
    void defer(Job job);
    // Runs `fn` as one update: effects flush when the outermost update ends.
    template <class F>
    decltype(auto) update(F&& fn);

    // Globals, one per type.
    template <class G>
    void set_global(G value);
    template <class G>
    G& global();
    template <class G>
    G* try_global();
    template <class G>
    bool has_global() const { return globals_.contains(typeid(G)); }

    // Application-wide action handlers by action name; dispatch gives whether one ran.
    void on_action(std::string name, std::function<void(App&)> handler);
    bool dispatch_action(const std::string& name);

    // Open windows (registered by the windows themselves).
    void add_window(base::Badge<Window>, Window* w);
    void remove_window(base::Badge<Window>, Window* w);
    const std::vector<Window*>& windows() const { return windows_; }
    // Runs after a window has closed (it is no longer in `windows()`).
    Subscription on_window_closed(std::function<void(App&)> fn);
    // Renders every view of every window again: a language, theme or motion change reaches all.
    void refresh_windows();

    void quit();
    bool quitting() const { return quitting_; }
    Subscription on_quit(std::function<void(App&)> fn);

    // Read tracking while a view renders.
    void begin_render(base::Badge<Window>, EntityId view);
    std::vector<EntityId> end_render(base::Badge<Window>);
    struct FrameMoment {
        std::uint64_t steady_ns = 0, wall_ms = 0;
    };
    FrameMoment real_moment() const { return {clock().steady_ns(), clock().now_ms()}; }
    void set_frame_moment(base::Badge<Window>, std::optional<FrameMoment> m, bool held = false) {
        frame_clock_.moment = m;
        now_held_ = m && held;
    }
    void record_read(EntityId id);

    // The cell of an entity died.
    void entity_released(base::Badge<detail::EntityCellBase>, EntityId id);

private:
    struct Effect {
        enum class Kind { Notify, Emit, Deferred } kind;
        EntityId id = 0;
        std::type_index type = typeid(void);
        std::shared_ptr<void> event;
        Job job;
    };
    using Handler = std::function<void(const void*, App&)>;
    struct Listener {
        std::uint64_t key;
        Handler fn;
    };
    struct Key {
        EntityId id;
        std::type_index type;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const { return std::hash<EntityId>()(k.id) * 31 + k.type.hash_code(); }
    };

    EntityId allocate_id() { return next_id_++; }
    void register_cell(const std::shared_ptr<detail::EntityCellBase>& c);
    Subscription add_listener(Key key, Handler fn);
    void run_listeners(const Key& key, const void* payload);
    void flush_effects();

    ForegroundExecutor fg_;
    BackgroundExecutor bg_;
    AssetSource assets_;
    struct FrameClock final : base::Clock {
        explicit FrameClock(const base::Clock& c) : real(c) {}
        std::uint64_t now_ms() const override { return moment ? moment->wall_ms : real.now_ms(); }
        std::uint64_t steady_ms() const override { return steady_ns() / 1'000'000; }
        std::uint64_t steady_ns() const override { return moment ? moment->steady_ns : real.steady_ns(); }
        const base::Clock& real;
        std::optional<FrameMoment> moment;  // while a window draws
    };
    FrameClock frame_clock_{fg_.clock()};
    bool now_held_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    EntityId next_id_ = 1;
    std::uint64_t next_listener_ = 1;
    std::unordered_map<EntityId, std::weak_ptr<detail::EntityCellBase>> entities_;
    std::unordered_map<Key, std::vector<Listener>, KeyHash> listeners_;
    std::vector<Effect> effects_;
    bool flushing_ = false;
    int depth_ = 0;
    std::unordered_map<std::type_index, std::shared_ptr<void>> globals_;
    std::unordered_map<std::string, std::function<void(App&)>> actions_;
    std::vector<Window*> windows_;
    bool quitting_ = false;
    std::vector<std::pair<EntityId, std::vector<EntityId>>> render_stack_;
};

// What an entity's own code sees of the application: the entity itself plus the App.
template <class T>
class Context {
public:
    Context(App& app, std::shared_ptr<detail::EntityCell<T>> cell) : app_(app), cell_(std::move(cell)) {}
    App& app() { return app_; }
    operator App&() { return app_; }
    EntityId entity_id() const { return cell_->id; }
    Entity<T> entity() const { return Entity<T>(cell_); }
    WeakEntity<T> weak_entity() const { return WeakEntity<T>(cell_); }

    void notify() { app_.notify(cell_->id); }
    template <class E>
        requires Emits<T, E>
    void emit(E event) {
        app_.emit<E>(cell_->id, std::move(event));
    }

    // Calls `fn(T&, Context<T>&)` whenever `other` notifies, while this entity lives.
    template <class O, class F>
    Subscription observe(const Entity<O>& other, F fn) {
        auto weak = weak_entity();
        return app_.observe(other.id(), [weak, fn = std::move(fn)](App& app) {
            weak.update(app, [&](T& self, Context<T>& cx) { fn(self, cx); });
        });
    }
    // Calls `fn(T&, const E&, Context<T>&)` for every event `E` that `emitter` emits.
    template <class E, class O, class F>
        requires Emits<O, E>
    Subscription subscribe(const Entity<O>& emitter, F fn) {
        auto weak = weak_entity();
        return app_.subscribe<E>(emitter.id(), [weak, fn = std::move(fn)](const E& e, App& app) {
            weak.update(app, [&](T& self, Context<T>& cx) { fn(self, e, cx); });
        });
    }

    // A callable `(const Event&, Window&, App&)` that reaches this entity; does nothing once it is gone.
    template <class F>
        requires(!std::is_member_function_pointer_v<F>)
    auto listener(F fn) {
        return [weak = weak_entity(), fn = std::move(fn)](const auto& event, Window& window, App& app) {
            weak.update(app, [&](T& self, Context<T>& cx) { fn(self, event, window, cx); });
        };
    }
    // The same for a method of T, `void (const Event&, Window&, Context<T>&)`, called with the
    // `bound` values (copied into the listener) before the event.
    template <class M, class... Bound>
        requires std::is_function_v<M>
    auto listener(M T::*method, Bound... bound) {
        return [weak = weak_entity(), method, ... bound = std::move(bound)](const auto& event, Window& window, App& app) {
            weak.update(app, [&](T& self, Context<T>& cx) { (self.*method)(bound..., event, window, cx); });
        };
    }

    // Runs `work` on the pool and then `done(T&, R, Context<T>&)` on the UI thread, unless the
    // task or the entity is dropped first.
    template <class W, class D, class R = std::invoke_result_t<W>>
    Task<R> spawn_background(W work, D done) {
        Task<R> task = ui::spawn_background(app_.background(), std::move(work));
        App* app = &app_;
        task.then(app_.foreground(), [app, weak = weak_entity(), done = std::move(done)](detail::Stored<R> value) mutable {
            weak.update(*app, [&](T& self, Context<T>& cx) { done(self, std::move(value), cx); });
        });
        return task;
    }

    // Runs `fn(T&, Context<T>&)` on the UI thread once `delay` has passed, unless the task or
    // the entity is dropped first.
    template <class F>
    Task<void> after(Duration delay, F fn) {
        Task<void> t = timer(app_.foreground(), delay);
        App* app = &app_;
        t.then(app_.foreground(), [app, weak = weak_entity(), fn = std::move(fn)](std::monostate) mutable {
            weak.update(*app, [&](T& self, Context<T>& cx) { fn(self, cx); });
        });
        return t;
    }

    // Runs `fn(T&, Context<T>&)` after the current update, if the entity still lives.
    template <class F>
    void defer(F fn) {
        app_.defer([app = &app_, weak = weak_entity(), fn = std::move(fn)]() mutable {
            weak.update(*app, [&](T& self, Context<T>& cx) { fn(self, cx); });
        });
    }

private:
    App& app_;
    std::shared_ptr<detail::EntityCell<T>> cell_;
};

// ---- templates ----

template <class T>
std::optional<Entity<T>> AnyEntity::downcast() const {
    if (!cell_ || cell_->type != typeid(T)) return std::nullopt;
    return Entity<T>(std::static_pointer_cast<detail::EntityCell<T>>(cell_));
}

template <class T>
const T& Entity<T>::read(App& app) const {
    app.record_read(cell_->id);
    return cell_->value();
}

template <class T>
template <class F>
decltype(auto) Entity<T>::update(App& app, F&& fn) const {
    NB_VERIFY(!cell_->updating, "ui: entity {} updated while it is being updated", cell_->id);
    auto cell = cell_;  // keeps it alive even if the update drops the last other handle
    return app.update([&]() -> decltype(auto) {
        struct Guard {
            detail::EntityCellBase* c;
            ~Guard() { c->updating = false; }
        } guard{cell.get()};
        cell->updating = true;
        Context<T> cx(app, cell);
        return fn(cell->value(), cx);
    });
}

template <class T>
WeakEntity<T> Entity<T>::downgrade() const {
    return WeakEntity<T>(cell_);
}

template <class F>
decltype(auto) App::update(F&& fn) {
    struct Depth {
        App* a;
        ~Depth() {
            if (--a->depth_ == 0) a->flush_effects();
        }
    } depth{this};
    ++depth_;
    return fn();
}

template <class T, class F>
Entity<T> App::new_entity(F&& build) {
    // The cell exists before its value, so the builder can hand out weak handles and subscribe.
    auto cell = std::make_shared<detail::EntityCell<T>>(this, allocate_id());
    register_cell(cell);
    return update([&] {
        Context<T> cx(*this, cell);
        cell->slot.emplace(std::forward<F>(build)(cx));
        return Entity<T>(cell);
    });
}

template <class T>
Entity<T> App::insert_entity(T value) {
    auto cell = std::make_shared<detail::EntityCell<T>>(this, allocate_id());
    cell->slot.emplace(std::move(value));
    register_cell(cell);
    return Entity<T>(std::move(cell));
}

template <class E>
void App::emit(EntityId emitter, E event) {
    Effect e{Effect::Kind::Emit, emitter, typeid(E), std::make_shared<E>(std::move(event)), {}};
    effects_.push_back(std::move(e));
    if (depth_ == 0) flush_effects();
}

template <class E>
Subscription App::subscribe(EntityId emitter, std::function<void(const E&, App&)> fn) {
    return add_listener({emitter, typeid(E)},
                        [fn = std::move(fn)](const void* p, App& app) { fn(*static_cast<const E*>(p), app); });
}

template <class G>
void App::set_global(G value) {
    globals_[typeid(G)] = std::make_shared<G>(std::move(value));
}

template <class G>
G* App::try_global() {
    auto it = globals_.find(typeid(G));
    return it == globals_.end() ? nullptr : static_cast<G*>(it->second.get());
}

template <class G>
G& App::global() {
    G* g = try_global<G>();
    NB_VERIFY(g, "ui: no global of type {}", typeid(G).name());
    return *g;
}

}  // namespace ui
