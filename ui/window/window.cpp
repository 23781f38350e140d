/*
 * Draws a window's tree of views frame by frame, and decides when the next frame is due. A
 * notification, resize or animation request marks views or the window dirty and calls wake(),
 * which asks the host for one frame; draw() then runs layout, prepaint and paint in that order,
 * rendering again only the views that need it. Hitboxes from prepaint decide what the pointer is
 * over, and element state moves from the last frame's map to this one's as it is claimed.
 * PaintContext turns paint calls into scene primitives. Changes made during a frame wait for the
 * next.
 */
#include "ui/window/window.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "ui/input/window_input.hpp"

namespace ui {
namespace {

// Depends on the order of its arguments, so the same ids nested the other way round give another
// key.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h * 0xff51afd7ed558ccdull;
}

constexpr std::uint64_t kRootPath = 0x51ed270b27a3c3f1ull;

}  // namespace

// ---- paint context ----

Scene& PaintContext::scene() { return window_.scene_mut(); }
void PaintContext::quad(const Quad& q) { scene().insert(q); }
void PaintContext::quad(Bounds bounds, Fill fill, Corners radii, Edges border, Hsla border_color) {
    // Radii are clamped to the box here, while the overload taking a finished Quad inserts it as
    // given.
    scene().insert(Quad{bounds, radii.clamped_to(bounds.size), std::move(fill), border, border_color, 1});
}
void PaintContext::shadow(Bounds bounds, Corners radii, const BoxShadow& s) {
    scene().insert(Shadow{bounds, radii, s.color, s.offset, s.blur, s.spread, s.inset, 1});
}
void PaintContext::underline(Bounds bounds, Hsla color, bool wavy) { scene().insert(Underline{bounds, color, wavy}); }
void PaintContext::mesh(std::shared_ptr<const Mesh> mesh, Transform2D transform, float opacity) {
    if (mesh) scene().insert(MeshPrimitive{std::move(mesh), transform, opacity});
}
void PaintContext::particles(std::shared_ptr<const ParticleBatch> batch, Transform2D transform, float elapsed, float opacity,
                             bool light_theme) {
    if (batch) scene().insert(ParticlesPrimitive{std::move(batch), transform, elapsed, opacity, light_theme});
}
void PaintContext::path(std::shared_ptr<const Path> path, Hsla color, bool stroke, float width, Transform2D transform) {
    if (path && !path->empty()) scene().insert(PathPrimitive{std::move(path), color, stroke, width, transform});
}
void PaintContext::backdrop_blur(Bounds bounds, Corners radii, float radius, BlurMask mask) {
    scene().insert(BackdropBlur{bounds, radii, radius, mask});
}
void PaintContext::sprite(const MonochromeSprite& s) { scene().insert(s); }
void PaintContext::sprite(const PolychromeSprite& s) { scene().insert(s); }
void PaintContext::push_mask(const ContentMask& mask) { scene().push_mask(mask); }
void PaintContext::pop_mask() { scene().pop_mask(); }
void PaintContext::push_opacity(float opacity) { scene().push_opacity(opacity); }
void PaintContext::pop_opacity() { scene().pop_opacity(); }
void PaintContext::request_animation_frame() { window_.request_animation_frame(); }

void PaintContext::text_line(const ShapedLine& line, Point origin, float line_height, float x_from, float x_to,
                             std::size_t index_from, std::size_t index_to) {
    Scene& sc = scene();
    // Centres the text in the row: with a line height of 20, ascent 12 and descent 4, the baseline
    // lies 2 + 12 = 14 below origin.y.
    const float baseline = origin.y + (line_height - (line.ascent + line.descent)) / 2 + line.ascent;
    const float scale = window_.scale_factor();
    auto clip_x = [&](std::size_t b, std::size_t e, float x0, float x1) {
        // Cuts a style span to the bytes of this row, then shifts it by x_from so that the row's
        // first glyph starts at origin.x.
        const float lo = std::max(x0, line.x_for_index(std::max(b, index_from)));
        const float hi = std::min(x1, line.x_for_index(std::min(e, index_to)));
        return std::pair{origin.x + lo - x_from, origin.x + hi - x_from};
    };
    for (const StyleSpan& bg : line.backgrounds) {
        if (bg.end <= index_from || bg.start >= index_to) continue;
        auto [l, r] = clip_x(bg.start, bg.end, bg.x0, bg.x1);
        sc.insert(Quad{{{l, origin.y}, {r - l, line_height}}, {}, bg.color, {}, {}, 1});
    }
    // A wrapped paragraph draws one shaped line a row at a time: start from the colour span and
    // skip the runs the row does not reach, rather than walk the paragraph from its start.
    std::size_t span = static_cast<std::size_t>(
        std::partition_point(line.colors.begin(), line.colors.end(), [&](const StyleSpan& c) { return c.end <= index_from; }) -
        line.colors.begin());
    // When every colour span ends before the row, the search lands past the last one; stepping
    // back keeps the index valid and lets the last colour carry on.
    if (span >= line.colors.size() && span > 0) --span;
    for (const ShapedRun& run : line.runs) {
        if (run.glyphs.empty()) continue;
        // A run's clusters run one way, so its two ends bound its byte offsets.
        const auto [lo, hi] = std::minmax(run.glyphs.front().index, run.glyphs.back().index);
        if (hi < index_from || lo >= index_to) continue;
        for (const ShapedGlyph& g : run.glyphs) {
            if (g.index < index_from || g.index >= index_to) continue;
            const float x = origin.x + g.position.x - x_from;
            // x_to is measured along the whole shaped line, so the glyph's own position is
            // compared, not the shifted `x`.
            if (g.position.x > x_to) continue;
            // Blanks have no ink: no sprite for them.
            if (g.index < line.text.size() && (line.text[g.index] == ' ' || line.text[g.index] == '\t')) continue;
            while (span + 1 < line.colors.size() && line.colors[span].end <= g.index) ++span;
            while (span > 0 && line.colors[span].start > g.index) --span;
            // Byte indices fall from glyph to glyph in a right-to-left run, which is why `span`
            // has just been moved in either direction. A line without colour spans is drawn black.
            const Hsla color = line.colors.empty() ? black() : line.colors[span].color;
            const Point pen{x, baseline + g.position.y};
            const float dx = pen.x * scale;
            // The key holds the pen's horizontal fraction in quarter pixels: dx = 10.6 gives
            // floor(2.4) = 2. A tiny negative dx can round to a fraction of 1, hence 4, which `&
            // 3` wraps to 0.
            AtlasKey key{AtlasKey::Kind::Glyph, run.font, g.id, line.font_size * scale,
                         static_cast<std::uint8_t>(static_cast<int>(std::floor((dx - std::floor(dx)) * 4)) & 3), 0};
            const Bounds box{{x, origin.y}, {line.font_size, line_height}};
            if (g.is_emoji)
                sc.insert(PolychromeSprite{box, key, pen, {}, false, 1});
            else
                sc.insert(MonochromeSprite{box, key, color, {}, pen});
        }
    }
    for (const StyleSpan& u : line.underlines) {
        if (u.end <= index_from || u.start >= index_to) continue;
        auto [l, r] = clip_x(u.start, u.end, u.x0, u.x1);
        sc.insert(Underline{{{l, baseline + line.underline_offset}, {r - l, u.thickness}}, u.color, u.wavy});
    }
    for (const StyleSpan& s : line.strikethroughs) {
        if (s.end <= index_from || s.start >= index_to) continue;
        auto [l, r] = clip_x(s.start, s.end, s.x0, s.x1);
        // strikethrough_offset counts upwards from the baseline; half the thickness is taken off
        // so that the stroke is centred on it.
        sc.insert(Underline{{{l, baseline - line.strikethrough_offset - s.thickness / 2}, {r - l, s.thickness}}, s.color, false});
    }
}

// ---- window ----

Window::Window(App& app, WindowOptions options, AnyView root)
    : app_(app), root_(std::move(root)), size_(options.size), scale_factor_(options.scale_factor),
      input_(std::make_unique<InputState>()) {
    using Shared = std::shared_ptr<TextSystem>;
    // The first window creates the text system; later windows of the same App share it.
    if (!app.has_global<Shared>()) app.set_global<Shared>(std::make_shared<TextSystem>());
    text_ = app.global<Shared>();
    app.add_window({}, this);
    notify_sub_ = app.on_any_notify([this](EntityId id) { on_notify(id); });
    text_styles_.push_back(TextStyle{});
}

Window::~Window() {
    alive_.reset();  // what still holds a subscription of this window sees it gone while its members go
    app_.remove_window({}, this);
}

void Window::resize(Size size) {
    if (size == size_) return;
    size_ = size;
    // No view is marked: every draw lays the tree out anew, so cached trees simply get the new
    // size.
    dirty_ = true;
    wake();
}

void Window::set_scale_factor(float scale) {
    // Written as a negation so that NaN is turned down along with zero and negative scales.
    if (!(scale > 0) || scale == scale_factor_) return;
    scale_factor_ = scale;
    // Unlike a resize, a new scale renders every view again.
    for (const auto& [id, cache] : views_) dirty_views_.insert(id);
    dirty_ = true;
    wake();
}

void Window::wake() {
    // Once per frame at most; during a frame the request is looked at when it ends.
    if (in_frame_ || wake_sent_ || !frame_requested_) return;
    // An animation that is being held back is no reason for a frame now, but a timer must bring it
    // back, or it would stop for good.
    if (!needs_frame()) {
        if (animation_requested_) wake_after_hold();
        return;
    }
    wake_sent_ = true;
    frame_requested_();
}

// The instant until which animations wait for input, or nothing if no input was noted. Shortly
// after input the hold also covers the rest owed for the last animation frame, and the final min
// keeps steady input from stalling an animation beyond kLongestHold.
std::optional<Instant> Window::hold_end() const {
    if (!last_input_) return std::nullopt;
    Instant end = *last_input_ + kInputHold;
    if (app_.foreground().now() - *last_input_ < kInputSpell) end = std::max(end, rest_end_);
    return std::min(end, animation_time() + kLongestHold);
}

bool Window::animations_held() const {
    const std::optional<Instant> end = hold_end();
    return end && app_.foreground().now() < *end;
}

void Window::frame_done() {
    if (std::exchange(animation_frame_, false)) {
        const Instant now = app_.foreground().now();
        // The rest lasts as long as the time since animation_time(): if that is 100 ms and the
        // frame ends at 108 ms, it runs to 116 ms. While input goes on, animations thus leave
        // about half the time free.
        rest_end_ = now + (now - animation_time());
    }
    // The rest after it may be what the animations now wait for.
    wake();
}

// Answers whether a requested frame still has anything to draw. If not, wake_sent_ is cleared
// first, as wake() would otherwise return at once and could neither ask again nor set the hold
// timer.
bool Window::frame_still_wanted() {
    if (needs_frame()) return true;
    wake_sent_ = false;
    wake();
    return false;
}

void Window::note_input() {
    // Only animations already under way wait; one the input itself starts is what it shows.
    if (input_first_ && animation_requested_) last_input_ = app_.foreground().now();
}

void Window::wake_after_hold() {
    if (hold_wake_ && !*hold_wake_) return;
    const Instant now = app_.foreground().now();
    // Needs an input to have been noted, since hold_end() is empty without one.
    const Instant end = *hold_end();
    std::weak_ptr<bool> alive = alive_;
    // A hold that is already over gives a delay of zero, not a negative one. The job calls wake()
    // instead of drawing, because more input may have moved the end meanwhile; wake() then sets a
    // new timer.
    hold_wake_ = app_.foreground().post_after(std::max(end - now, Duration{}), [this, alive] {
        if (alive.expired()) return;
        hold_wake_.reset();
        wake();
    });
}

// A view is rendered again when it is itself the notifier or read the notifier in its last render.
// `reads` must be sorted for the binary search. The loop runs on after a match, as several views
// may read one entity.
void Window::on_notify(EntityId id) {
    for (const auto& [view, cache] : views_) {
        if (view == id || std::binary_search(cache.reads.begin(), cache.reads.end(), id)) {
            dirty_views_.insert(view);
            dirty_ = true;
        }
    }
    wake();
}

void Window::refresh_all() {
    for (const auto& [view, cache] : views_) dirty_views_.insert(view);
    refresh();
}

void Window::request_animation_frame() {
    animation_requested_ = true;
    // Ties the request to the view being rendered, which the next animation frame renders again;
    // with no view on the stack, a frame is asked for and no view is marked.
    if (!view_stack_.empty()) animation_views_.insert(view_stack_.back());
    wake();
}

void Window::defer(std::function<void(Window&, App&)> fn) {
    deferred_.push_back(std::move(fn));
    // One posted turn serves all jobs queued before it runs.
    if (std::exchange(deferred_posted_, true)) return;
    std::weak_ptr<bool> alive = alive_;
    app_.foreground().post([this, alive] {
        if (alive.expired()) return;
        // Cleared before the jobs run, so that a job which defers more posts a turn of its own.
        deferred_posted_ = false;
        run_deferred();
    });
}

bool Window::run_deferred() {
    if (deferred_.empty()) return false;
    // A job may defer more: those wait for the next turn.
    run_jobs(std::exchange(deferred_, {}));
    return true;
}

void Window::run_jobs(std::vector<std::function<void(Window&, App&)>> jobs) {
    for (auto& fn : jobs) app_.update([&] { fn(*this, app_); });
}

// Draws, and after a change of size or scale draws up to twice more, so that work the frame
// deferred shows without waiting for a later turn. Passes stop once nothing is dirty; at an
// unchanged size there is just the one draw.
void Window::draw_settled() {
    const bool fresh = size_ != settled_size_ || scale_factor_ != settled_scale_;
    settled_size_ = size_, settled_scale_ = scale_factor_;
    // Only what the frame deferred runs early: what input deferred before it keeps its turn.
    const std::size_t before = deferred_.size();
    draw();
    if (!fresh) return;
    // The frame log's figures are those of every pass.
    FrameTimes sum = frame_times_;
    for (int i = 0; i < 2; ++i) {
        if (deferred_.size() > before) {
            // With 2 jobs queued before the draw and 5 after it, jobs 2 to 4 run now and the first
            // two stay queued.
            std::vector<std::function<void(Window&, App&)>> jobs(std::make_move_iterator(deferred_.begin() + static_cast<std::ptrdiff_t>(before)),
                                                                 std::make_move_iterator(deferred_.end()));
            deferred_.resize(before);
            run_jobs(std::move(jobs));
        }
        if (!dirty_) break;
        draw();
        sum.events += frame_times_.events, sum.render += frame_times_.render;
        sum.layout += frame_times_.layout, sum.paint += frame_times_.paint;
    }
    if (timing_) frame_times_ = sum;
}

std::uint64_t Window::render_count(EntityId view) const {
    auto it = views_.find(view);
    return it == views_.end() ? 0 : it->second.renders;
}

std::uint64_t Window::state_key(const ElementId& id) const {
    // Each entry of the path already folds in its parents, so the last one stands for the whole
    // path, and equal ids under different parents get different keys.
    return mix(id_path_.empty() ? kRootPath : id_path_.back(), id.hash());
}

void Window::push_element_id(const ElementId& id) { id_path_.push_back(state_key(id)); }
void Window::pop_element_id() { id_path_.pop_back(); }

// Finds the state kept under `key`, moving it from the last frame's map into this one's. Whatever
// nobody claims is destroyed when draw() clears previous_states_. A slot of another type counts as
// absent.
Window::StateSlot* Window::take_state(std::uint64_t key, std::type_index type) {
    if (auto it = states_.find(key); it != states_.end()) return it->second.type == type ? &it->second : nullptr;
    auto prev = previous_states_.find(key);
    if (prev == previous_states_.end() || prev->second.type != type) return nullptr;
    auto [it, inserted] = states_.emplace(key, std::move(prev->second));
    previous_states_.erase(prev);
    // Remembered for frames in which this view is not rendered: render_view then claims these keys
    // on its behalf.
    if (!view_stack_.empty()) views_[view_stack_.back()].state_keys.push_back(key);
    return &it->second;
}

void Window::push_text_style(const TextStyleRefinement& r) {
    // Each entry is a complete style, the refinement laid over its parent, so readers need only
    // the top one.
    TextStyle t = text_styles_.back();
    r.apply_to(t);
    text_styles_.push_back(std::move(t));
}

void Window::pop_text_style() {
    // The base style stays, as push_text_style reads back() unconditionally.
    if (text_styles_.size() > 1) text_styles_.pop_back();
}

// Returns the view's element tree, from the cache unless it is missing, dirty or `fresh` is set.
// The pointer belongs to the cache and holds until the view is next rendered or dropped.
AnyElement* Window::render_view(const AnyView& view, bool fresh) {
    const EntityId id = view.id();
    {
        ViewCache& c = views_[id];
        // Marks the view as used in this frame; draw() drops those without the mark.
        c.frame = frames_;
        if (c.tree && !fresh && !rendering_dirty_.contains(id)) {
            // Not re-rendered: the states its last render used stay with it.
            for (std::uint64_t key : c.state_keys) {
                if (states_.contains(key)) continue;
                if (auto prev = previous_states_.find(key); prev != previous_states_.end()) {
                    states_.emplace(key, std::move(prev->second));
                    previous_states_.erase(prev);
                }
            }
            return c.tree.get();
        }
        c.state_keys.clear();
    }
    input_->focus_readers.erase(id);
    view_stack_.push_back(id);
    app_.begin_render({}, id);
    // Only the outermost render is timed: a render inside it is part of its time.
    const bool timed = timing_ && !in_timed_render_;
    std::chrono::steady_clock::time_point began;
    if (timed) {
        in_timed_render_ = true;
        began = std::chrono::steady_clock::now();
    }
    AnyElement tree = view.render(*this, app_);
    if (timed) {
        render_time_ += std::chrono::steady_clock::now() - began;
        in_timed_render_ = false;
    }
    std::vector<EntityId> reads = app_.end_render({});
    view_stack_.pop_back();
    if (!tree) tree = AnyElement(div());
    // Looked up again, since views rendered inside this one may have added entries to views_.
    ViewCache& c = views_[id];
    c.reads = std::move(reads);
    c.tree = std::make_unique<AnyElement>(std::move(tree));
    ++c.renders;
    return c.tree.get();
}

void Window::check_phase(DrawPhase want, const char* what) const {
    // Indexed by DrawPhase, so the names must keep the order of its values.
    static constexpr const char* kNames[] = {"outside a frame", "layout", "prepaint", "paint"};
    NB_VERIFY(phase_ == want, "ui: {} belongs in {}, called in {}", what, kNames[static_cast<int>(want)],
              kNames[static_cast<int>(phase_)]);
}

std::uint32_t Window::insert_hitbox(Bounds bounds, const HitboxOwner* owner) {
    check_phase(DrawPhase::Prepaint, "insert_hitbox");
    // Inside an inert subtree no box is made. The index returned lies beyond every box, so
    // is_hovered and is_pressed answer false for it.
    if (inert_depth_ > 0) return UINT32_MAX;
#ifndef NDEBUG
    NB_VERIFY(owner->element_id() || owner->click_listeners({}).empty(),
              "ui: an element with click listeners needs an id (else its press is keyed by paint order)");
#endif
    const auto index = static_cast<std::uint32_t>(hitboxes_.size());
    // With an id the key is the same from frame to frame, so hover and press survive a redraw;
    // without one it depends on the insertion index and may pass to another element. The element's
    // id must already be pushed here.
    const std::uint64_t key = owner->element_id() ? (id_path_.empty() ? kRootPath : id_path_.back()) : mix(kRootPath ^ 0x55, index);
    hitboxes_.push_back({clip_hitbox(bounds), owner, key, open_hitboxes_});
    return index;
}

std::vector<std::uint32_t> Window::hits(Point p) const {
    // The topmost box under the point, then its ancestors.
    for (std::size_t i = hitboxes_.size(); i-- > 0;) {
        if (hitboxes_[i].bounds.contains(p)) {
            std::vector<std::uint32_t> path{static_cast<std::uint32_t>(i)};
            const auto& anc = hitboxes_[i].ancestors;
            // Nearest ancestor first: box 5 with ancestors {0, 2} gives {5, 2, 0}. Ancestors count
            // even where the point lies outside their own bounds, while boxes merely covered by
            // the topmost one do not.
            for (auto it = anc.rbegin(); it != anc.rend(); ++it) path.push_back(*it);
            return path;
        }
    }
    return {};
}

std::optional<Bounds> Window::element_bounds(const ElementId& id) const {
    // Compares the id alone, not its path; among equal ids the first inserted wins.
    for (const Hitbox& h : hitboxes_)
        if (const ElementId* e = h.owner->element_id(); e && *e == id) return h.bounds;
    return std::nullopt;
}

bool Window::is_hovered(std::uint32_t hitbox) const {
    return hitbox < hitboxes_.size() && hovered_keys_.contains(hitboxes_[hitbox].key);
}

// A pressed element reads as pressed only while the pointer is over it, so dragging off it ends
// the look without ending the press.
bool Window::is_pressed(std::uint32_t hitbox) const {
    return hitbox < hitboxes_.size() && hovered_keys_.contains(hitboxes_[hitbox].key) &&
           std::find(pressed_.begin(), pressed_.end(), hitboxes_[hitbox].key) != pressed_.end();
}

namespace {

using HoverChanges = std::vector<std::pair<const HitboxOwner*, bool>>;

// The hover listeners to tell: boxes whose pointer-over state differs between the two sets.
// `listener_of` reads an owner's listener (only the window may).
template <class Boxes, class ListenerOf>
HoverChanges hover_changes(const Boxes& hitboxes, const std::unordered_set<std::uint64_t>& before,
                           const std::unordered_set<std::uint64_t>& now, ListenerOf listener_of) {
    HoverChanges changes;
    // Only boxes of the current frame are walked, so an element that has disappeared is not told
    // that the pointer left.
    for (const auto& h : hitboxes) {
        const bool was = before.contains(h.key), is = now.contains(h.key);
        if (was != is && listener_of(h.owner)) changes.push_back({h.owner, is});
    }
    return changes;
}

template <class ListenerOf>
void tell_hover(const HoverChanges& changes, ListenerOf listener_of, Window& window, App& app) {
    // Returns early so that an unchanged hover does not start an update.
    if (changes.empty()) return;
    app.update([&] {
        for (const auto& [owner, is] : changes) listener_of(owner)(is, window, app);
    });
}

}  // namespace

void Window::update_hover() {
    // Sets of keys are compared, as hitbox indices change from frame to frame.
    std::unordered_set<std::uint64_t> now;
    for (std::uint32_t i : hits(mouse_)) now.insert(hitboxes_[i].key);
    if (now == hovered_keys_) return;
    auto listener_of = [](const HitboxOwner* o) -> decltype(auto) { return o->hover_listener({}); };
    const HoverChanges changes = hover_changes(hitboxes_, hovered_keys_, now, listener_of);
    // Stored before the listeners run, so that a listener asking is_hovered sees the new state.
    hovered_keys_ = std::move(now);
    dirty_ = true;
    wake();
    tell_hover(changes, listener_of, *this, app_);
}

void Window::draw() {
    if (in_frame_) return;
    in_frame_ = true;
    // The time of each phase since the last lap, renders taken out into their own figure.
    using Clock = std::chrono::steady_clock;
    Clock::time_point mark;
    if (timing_) {
        frame_times_ = {};
        render_time_ = {};
        mark = Clock::now();
    }
    auto lap = [&](std::chrono::nanoseconds& into) {
        if (!timing_) return;
        const Clock::time_point now = Clock::now();
        // If 5 ms passed since the mark and 2 ms of it went to renders, 3 ms go to `into` and 2 ms
        // to `render`.
        into += std::chrono::nanoseconds(now - mark) - render_time_;
        frame_times_.render += render_time_;
        render_time_ = {};
        mark = now;
    };
    ++frames_;
    // Taken over before any view runs: a view marked during the frame goes into the fresh
    // dirty_views_ and is drawn next time. The clear is needed because a moved-from set has no
    // specified content.
    rendering_dirty_ = std::move(dirty_views_);
    dirty_views_.clear();
    dirty_ = false;
    const bool held = animation_requested_ && animations_held();
    animation_frame_ = !held && animation_requested_;
    // While held, the waiting views and the old animation moment are kept, so a frame drawn for
    // input shows animations where they stood and they are still due later.
    if (!held) {
        rendering_dirty_.insert(animation_views_.begin(), animation_views_.end());
        animation_views_.clear();
        animation_requested_ = false;
        animation_moment_ = app_.real_moment();
    }
    app_.set_frame_moment({}, animation_moment_, held);
    Scoped real_time{[this] { app_.set_frame_moment({}, std::nullopt); }};
    // Last frame's states wait here until take_state or a cached view claims them.
    previous_states_ = std::move(states_);
    states_.clear();
    scene_.clear();
    layout_.clear();
    hitboxes_.clear();
    open_hitboxes_.clear();
    cursor_.reset();
    id_path_.clear();
    element_offset_ = {};
    begin_input_frame();
    text_styles_.resize(1);

    std::unordered_set<std::uint64_t> hover_before;
    app_.update([&] {
        // The phase returns to None when this block ends, before the update flushes, so
        // check_phase fails for a hitbox inserted by a notification handler.
        Scoped none{[this] { phase_ = DrawPhase::None; }};
        phase_ = DrawPhase::Layout;
        AnyElement root{ViewElement(root_)};
        const LayoutId id = root.request_layout(*this, app_);
        // Must follow request_layout, which supplies the root's node, and precede prepaint, which
        // works from the computed layout.
        layout_.compute(id, size_);
        lap(frame_times_.layout);
        phase_ = DrawPhase::Prepaint;
        root.prepaint(*this, app_);
        end_input_prepaint();
        // What the pointer is over, for this frame's hover and pressed styles. A still pointer
        // can come to lie over something else (a layout change, a modal or menu closing, a
        // scroll), so the hover listeners hear of it here too, not only on a pointer move.
        hover_before = std::exchange(hovered_keys_, {});
        for (std::uint32_t i : hits(mouse_)) hovered_keys_.insert(hitboxes_[i].key);
        phase_ = DrawPhase::Paint;
        root.paint(*this, app_);
        end_input_paint();
        lap(frame_times_.paint);
    });
    // What the frame's update flushed: notifications and the events the views emitted.
    lap(frame_times_.events);
    scene_.finish();
    text_->finish_frame();
    lap(frame_times_.paint);
    // Destroys the states no element claimed in this frame.
    previous_states_.clear();
    rendering_dirty_.clear();
    // Views that took no part in this frame lose their cached tree; focus_readers is trimmed after
    // it because it checks against views_.
    std::erase_if(views_, [&](const auto& kv) { return kv.second.frame != frames_; });
    std::erase_if(input_->focus_readers, [&](EntityId id) { return !views_.contains(id); });
    auto listener_of = [](const HitboxOwner* o) -> decltype(auto) { return o->hover_listener({}); };
    const HoverChanges hover_moved = hover_changes(hitboxes_, hover_before, hovered_keys_, listener_of);
    // Cleared before the listeners run, as draw() and wake() do nothing while it is set.
    in_frame_ = false;
    tell_hover(hover_moved, listener_of, *this, app_);
    wake_sent_ = false;
    // Requests made during the frame were turned away by in_frame_; this call picks them up, along
    // with animations that want another frame.
    wake();
}

}  // namespace ui
