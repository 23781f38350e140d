#pragma once
// The element protocol and the built-in elements. A view's render builds a fresh tree of
// elements; the window asks each for its layout node, then prepaints and paints it with the
// bounds layout gave it.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/badge.hpp"
#include "ui/app/app.hpp"
#include "ui/input/interactivity.hpp"
#include "ui/layout/layout.hpp"
#include "ui/scene/scene.hpp"
#include "ui/style/style.hpp"
#include "ui/text/text.hpp"

namespace ui {

class Window;
class PaintContext;

// An element id: a fixed name, or a name with a 64-bit index for one entry of a list.
struct ElementId {
    std::string name;
    std::optional<std::uint64_t> index;
    ElementId() = default;
    ElementId(const char* n) : name(n) {}
    ElementId(std::string n) : name(std::move(n)) {}
    ElementId(std::string n, std::uint64_t i) : name(std::move(n)), index(i) {}
    std::uint64_t hash() const;
    friend bool operator==(const ElementId&, const ElementId&) = default;
};

class Element {
public:
    virtual ~Element() = default;
    // Adds this element's layout node (with its children's) and gives its id.
    virtual LayoutId request_layout(Window& window, App& app) = 0;
    virtual void prepaint(Bounds bounds, Window& window, App& app) = 0;
    virtual void paint(Bounds bounds, Window& window, App& app) = 0;
    virtual const ElementId* element_id() const { return nullptr; }
};

// An owned element of any kind. Builders convert into it when they become children.
class AnyElement {
public:
    AnyElement() = default;
    template <class E>
        requires std::derived_from<std::remove_cvref_t<E>, Element>
    AnyElement(E&& e) : element_(std::make_unique<std::remove_cvref_t<E>>(std::forward<E>(e))) {}
    explicit AnyElement(std::unique_ptr<Element> e) : element_(std::move(e)) {}

    explicit operator bool() const { return element_ != nullptr; }
    Element* get() const { return element_.get(); }

    LayoutId request_layout(Window& window, App& app);
    void prepaint(Window& window, App& app);
    void paint(Window& window, App& app);
    LayoutId layout_id() const { return layout_; }

private:
    std::unique_ptr<Element> element_;
    LayoutId layout_ = 0;
    Bounds bounds_;
};

// A view behind its entity: what a window's root or an embedded child view is.
class AnyView {
public:
    AnyView() = default;
    template <class T>
    AnyView(const Entity<T>& entity)
        : entity_(entity.into_any()), render_([weak = entity.downgrade()](Window& w, App& app) -> AnyElement {
              auto e = weak.upgrade();
              if (!e) return {};
              return e->update(app, [&](T& view, Context<T>& cx) -> AnyElement { return view.render(w, cx); });
          }) {}
    EntityId id() const { return entity_.id(); }
    const AnyEntity& entity() const { return entity_; }
    AnyElement render(Window& w, App& app) const { return render_ ? render_(w, app) : AnyElement{}; }
    explicit operator bool() const { return static_cast<bool>(entity_); }

private:
    AnyEntity entity_;
    std::function<AnyElement(Window&, App&)> render_;
};

// ---- hitboxes ----

// What a hitbox answers to: a div, or a custom element that takes the pointer itself (one that
// selects text, say). It registers one with `Window::insert_hitbox` in prepaint, then asks
// `is_hovered` / `is_pressed`, and the window dispatches to the listeners given here (which only
// the window reads).
class HitboxOwner {
public:
    using ClickListener = std::function<void(const ClickEvent&, Window&, App&)>;
    using MouseDownListener = std::function<void(const MouseDownEvent&, Window&, App&)>;
    using HoverListener = std::function<void(const bool&, Window&, App&)>;
    virtual ~HitboxOwner() = default;
    // Its id keeps hover and press across frames; without one the hitbox's place in paint order does.
    virtual const ElementId* element_id() const { return nullptr; }
    virtual const Interactivity* find_interactivity(base::Badge<Window>) const { return nullptr; }
    virtual const std::vector<ClickListener>& click_listeners(base::Badge<Window>) const;
    virtual const std::vector<std::pair<MouseButton, MouseDownListener>>& mouse_down_listeners(base::Badge<Window>) const;
    virtual const HoverListener& hover_listener(base::Badge<Window>) const;
};

// ---- div ----

class Div : public Element, public HitboxOwner, public Styled<Div>, public Interactive<Div> {
public:
    using ClickListener = HitboxOwner::ClickListener;
    using MouseDownListener = HitboxOwner::MouseDownListener;
    using HoverListener = HitboxOwner::HoverListener;

    Div() = default;
    Div(Div&&) = default;
    Div(const Div&) = delete;  // builders do not copy: move with std::move(b).px(4), or change b in place with b.px(4);
    Div& operator=(const Div&) = delete;
    Div& operator=(Div&& o) noexcept { return self_safe_move(*this, std::move(o)); }  // x = std::move(x).f()

    Style& style() { return s_->style; }
    const Style& style() const { return s_->style; }

    Div& id(ElementId id) & {
        s_->id = std::move(id);
        return *this;
    }
    [[nodiscard]] Div id(ElementId id) && { return std::move(this->id(std::move(id))); }
    Div& child(AnyElement e) & {
        if (e) s_->children.push_back(std::move(e));
        return *this;
    }
    [[nodiscard]] Div child(AnyElement e) && { return std::move(this->child(std::move(e))); }
    template <class E>
    Div& child(std::optional<E> e) & {
        if (e) s_->children.push_back(AnyElement(std::move(*e)));
        return *this;
    }
    template <class E>
    [[nodiscard]] Div child(std::optional<E> e) && { return std::move(this->template child<E>(std::move(e))); }
    Div& child(std::string text) &;
    [[nodiscard]] Div child(std::string text) && { return std::move(this->child(std::move(text))); }
    Div& child(const char* text) & { return child(std::string(text)); }
    [[nodiscard]] Div child(const char* text) && { return std::move(this->child(std::move(text))); }
    Div& children(std::vector<AnyElement> list) & {
        for (auto& e : list)
            if (e) s_->children.push_back(std::move(e));
        return *this;
    }
    [[nodiscard]] Div children(std::vector<AnyElement> list) && { return std::move(this->children(std::move(list))); }
    // Static overrides while the pointer is over the element, or while it is pressed on it.
    template <class F>
    Div& hover(F f) & {
        s_->hover = [f = std::move(f)](Style& s) { f(StyleEdit(s)); };
        return *this;
    }
    template <class F>
    [[nodiscard]] Div hover(F f) && { return std::move(this->template hover<F>(std::move(f))); }
    template <class F>
    Div& active(F f) & {
        s_->active = [f = std::move(f)](Style& s) { f(StyleEdit(s)); };
        return *this;
    }
    template <class F>
    [[nodiscard]] Div active(F f) && { return std::move(this->template active<F>(std::move(f))); }
    Div& on_click(ClickListener l) & {
        s_->click.push_back(std::move(l));
        return *this;
    }
    [[nodiscard]] Div on_click(ClickListener l) && { return std::move(this->on_click(std::move(l))); }
    Div& on_mouse_down(MouseButton b, MouseDownListener l) & {
        s_->mouse_down.push_back({b, std::move(l)});
        return *this;
    }
    [[nodiscard]] Div on_mouse_down(MouseButton b, MouseDownListener l) && { return std::move(this->on_mouse_down(std::move(b), std::move(l))); }
    Div& on_hover(HoverListener l) & {
        s_->hover_listener = std::move(l);
        return *this;
    }
    [[nodiscard]] Div on_hover(HoverListener l) && { return std::move(this->on_hover(std::move(l))); }
    // Presses, hover and wheel events over its bounds stop here: what lies beneath never sees them
    // (a page on its way out, a card folding away). Its own children still take them.
    Div& block_mouse() & {
        s_->blocks_mouse = true;
        return *this;
    }
    [[nodiscard]] Div block_mouse() && { return std::move(this->block_mouse()); }
    bool blocks_mouse() const { return s_->blocks_mouse; }
    // Takes no pointer: neither it nor anything inside it registers a hitbox or a scroll target,
    // so presses, hover and the wheel reach what lies beneath (a dialog on its way out).
    Div& inert() & {
        s_->inert = true;
        return *this;
    }
    [[nodiscard]] Div inert() && { return std::move(this->inert()); }

    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds bounds, Window& window, App& app) override;
    void paint(Bounds bounds, Window& window, App& app) override;
    const ElementId* element_id() const override { return s_->id ? &*s_->id : nullptr; }

    // For dispatch by the window.
    const std::vector<ClickListener>& click_listeners(base::Badge<Window>) const override { return s_->click; }
    const std::vector<std::pair<MouseButton, MouseDownListener>>& mouse_down_listeners(base::Badge<Window>) const override {
        return s_->mouse_down;
    }
    const HoverListener& hover_listener(base::Badge<Window>) const override { return s_->hover_listener; }
    const std::vector<AnyElement>& child_elements() const { return s_->children; }
    Interactivity& interactivity() {
        if (!s_->interactivity) s_->interactivity = std::make_unique<Interactivity>();
        return *s_->interactivity;
    }
    const Interactivity* find_interactivity(base::Badge<Window>) const override { return s_->interactivity.get(); }
    std::uint32_t hitbox() const { return s_->hitbox; }

private:
    bool interactive() const;
    void paint_background(const Style& s, Bounds bounds, Window& window);

    // Everything behind one pointer, so that each step of a chain moves a pointer.
    struct State {
        Style style;
        std::optional<ElementId> id;
        std::vector<AnyElement> children;
        std::function<void(Style&)> hover, active;
        std::vector<ClickListener> click;
        std::vector<std::pair<MouseButton, MouseDownListener>> mouse_down;
        HoverListener hover_listener;
        std::unique_ptr<Interactivity> interactivity;
        std::uint32_t hitbox = UINT32_MAX;
        bool blocks_mouse = false;
        bool inert = false;
    };
    std::unique_ptr<State> s_ = std::make_unique<State>();
};

Div div();

// ---- text ----

// A stretch of `styled_text` (in bytes) and what it sets over the inherited text style: family,
// weight, slant, colour, decorations; what it leaves unset is inherited. The size and line height
// are the paragraph's.
struct StyledRun {
    std::size_t len = 0;
    TextStyleRefinement style;
    std::optional<Hsla> background;
};

// The lines a text element laid out in its last prepaint, shared with whoever built it (a
// custom element that selects or hit-tests the text). Empty until the text is prepainted.
class TextLayout {
public:
    struct State {
        std::vector<WrappedText> paragraphs;
        std::vector<std::size_t> starts;  // byte offset of each paragraph in the whole text
        Bounds bounds;                    // window coordinates
        TextAlign align = TextAlign::Start;
        std::string text;                 // the whole text, paragraph breaks included
    };
    TextLayout() : state_(std::make_shared<State>()) {}
    const std::vector<WrappedText>& paragraphs() const { return state_->paragraphs; }
    Bounds bounds() const { return state_->bounds; }
    bool empty() const { return state_->paragraphs.empty(); }
    // The byte offset in the whole text nearest to a point in window coordinates.
    std::size_t index_for_position(Point p) const;
    // The character under a point (its first byte), or nothing beside or between the lines.
    std::optional<std::size_t> index_at_position(Point p) const;
    // Where the caret of a byte offset sits, in window coordinates.
    Point position_for_index(std::size_t index) const;
    // The boxes covering a byte range in window coordinates, one per laid-out line it touches.
    std::vector<Bounds> bounds_for_range(std::size_t start, std::size_t end) const;
    const std::string& text() const { return state_->text; }
    std::size_t length() const { return state_->text.size(); }
    State& state() const { return *state_; }

private:
    std::shared_ptr<State> state_;
};

class Text : public Element {
public:
    explicit Text(std::string text) : text_(std::move(text)) {}
    Text(std::string text, std::vector<StyledRun> runs) : text_(std::move(text)), runs_(std::move(runs)), has_runs_(true) {}
    Text(std::string text, std::vector<HighlightRun> runs, std::vector<FontFamilyRun> families)
        : text_(std::move(text)), highlights_(std::move(runs)), families_(std::move(families)), has_highlights_(true) {}

    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds bounds, Window& window, App& app) override;
    void paint(Bounds bounds, Window& window, App& app) override;

    const std::string& text() const { return text_; }
    // The laid-out paragraphs of the last frame (for hit testing and tests).
    const std::vector<WrappedText>& paragraphs() const { return paragraphs_; }
    // A handle to the lines this element lays out, to keep before it moves into its parent.
    TextLayout layout() {
        if (!shared_) shared_ = TextLayout();
        return *shared_;
    }

private:
    struct Measured {
        std::optional<float> width;
        Size size;
    };
    Size measure(std::optional<float> known_width, AvailableSpace width);
    void lay_out(std::optional<float> wrap_width);
    std::vector<TextRun> runs_for(std::size_t start, std::size_t len) const;

    std::string text_;
    std::vector<StyledRun> runs_;
    bool has_runs_ = false;
    std::vector<HighlightRun> highlights_;
    std::vector<FontFamilyRun> families_;
    bool has_highlights_ = false;
    mutable std::vector<TextRun> highlighted_;  // over the whole text, for the current style
    TextStyle style_;
    Style box_;
    TextSystem* text_system_ = nullptr;
    std::vector<std::pair<std::size_t, std::size_t>> paragraph_ranges_;
    std::vector<std::shared_ptr<const ShapedLine>> shaped_;  // one per paragraph, for the current style
    std::vector<WrappedText> paragraphs_;
    std::optional<TextLayout> shared_;
    std::optional<float> laid_out_for_;
    bool laid_out_ = false;
};

Text text(std::string s);
Text styled_text(std::string s, std::vector<StyledRun> runs);
// Text with highlight runs (and font families) over the inherited style; see highlighted_text_runs.
Text highlighted_text(std::string s, std::vector<HighlightRun> runs, std::vector<FontFamilyRun> families = {});

// ---- canvas ----

// Paints custom geometry into the bounds layout gives it.
class Canvas : public Element, public Styled<Canvas> {
public:
    using PrepaintFn = std::function<void(Bounds, Window&, App&)>;
    using PaintFn = std::function<void(Bounds, Window&, PaintContext&)>;
    Canvas(PrepaintFn prepaint, PaintFn paint) : prepaint_(std::move(prepaint)), paint_(std::move(paint)) {}
    Canvas(Canvas&&) = default;
    Canvas(const Canvas&) = default;  // an lvalue chain like `Canvas c = b.px(4)` copies b
    Canvas& operator=(const Canvas&) = default;
    Canvas& operator=(Canvas&& o) noexcept { return self_safe_move(*this, std::move(o)); }  // x = std::move(x).f()

    Style& style() { return style_; }

    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds bounds, Window& window, App& app) override;
    void paint(Bounds bounds, Window& window, App& app) override;

private:
    Style style_;
    PrepaintFn prepaint_;
    PaintFn paint_;
};

Canvas canvas(Canvas::PaintFn paint);
Canvas canvas(Canvas::PrepaintFn prepaint, Canvas::PaintFn paint);

// ---- embedded view ----

// Reuses the view's last tree until the view (or an entity it read) notifies; `fresh()` renders
// it in every frame instead (while its container animates).
class ViewElement : public Element {
public:
    explicit ViewElement(AnyView view) : view_(std::move(view)) {}
    ViewElement& fresh(bool yes = true) & {
        fresh_ = yes;
        return *this;
    }
    [[nodiscard]] ViewElement fresh(bool yes = true) && { return std::move(this->fresh(yes)); }
    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds bounds, Window& window, App& app) override;
    void paint(Bounds bounds, Window& window, App& app) override;

private:
    AnyView view_;
    AnyElement* tree_ = nullptr;  // the view's rendered (or cached) tree, owned by the window
    bool fresh_ = false;
};

template <class T>
ViewElement view(const Entity<T>& entity) {
    return ViewElement(AnyView(entity));
}

// ---- timed animation ----

struct Animation {
    Duration duration{};
    bool once = true;  // else it repeats
    std::function<float(float)> easing;  // linear when unset
};

// Restyles an element by the progress (0..1) of a timed animation kept under `id`.
class AnimationElement : public Element {
public:
    using Step = std::function<AnyElement(AnyElement, float)>;
    AnimationElement(ElementId id, Animation a, AnyElement e, Step step)
        : id_(std::move(id)), animation_(std::move(a)), element_(std::move(e)), step_(std::move(step)) {}
    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds bounds, Window& window, App& app) override;
    void paint(Bounds bounds, Window& window, App& app) override;
    const ElementId* element_id() const override { return &id_; }

private:
    ElementId id_;
    Animation animation_;
    AnyElement element_;
    Step step_;
    bool stepped_ = false;
};

// `step(element, progress)` gives the element restyled for the progress; E is the element type.
template <class E, class F>
AnimationElement with_animation(E element, ElementId id, Animation animation, F step) {
    return AnimationElement(std::move(id), std::move(animation), AnyElement(std::move(element)),
                            [step = std::move(step)](AnyElement e, float p) -> AnyElement {
                                auto* typed = static_cast<E*>(e.get());
                                return AnyElement(step(std::move(*typed), p));
                            });
}

}  // namespace ui
