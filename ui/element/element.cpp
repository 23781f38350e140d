#include "ui/element/element.hpp"

#include <cmath>

#include "ui/window/window.hpp"

namespace ui {
namespace {

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h * 0xff51afd7ed558ccdull;
}

}  // namespace

std::uint64_t ElementId::hash() const {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : name) h = (h ^ c) * 0x100000001b3ull;
    return index ? mix(h, *index + 1) : h;
}

LayoutId AnyElement::request_layout(Window& window, App& app) {
    layout_ = window.with_element_id(element_->element_id(), [&] { return element_->request_layout(window, app); });
    return layout_;
}

void AnyElement::prepaint(Window& window, App& app) {
    bounds_ = window.layout_bounds(layout_);
    window.with_element_id(element_->element_id(), [&] { element_->prepaint(bounds_, window, app); });
}

void AnyElement::paint(Window& window, App& app) {
    window.with_element_id(element_->element_id(), [&] { element_->paint(bounds_, window, app); });
}

// ---- div ----

Div div() { return Div(); }

Div& Div::child(std::string s) & {
    s_->children.push_back(AnyElement(Text(std::move(s))));
    return *this;
}

bool Div::interactive() const {
    const State& s = *s_;
    return s.blocks_mouse || s.hover || s.active || !s.click.empty() || !s.mouse_down.empty() || s.hover_listener || s.style.cursor ||
           s.interactivity || s.style.overflow_x == Overflow::Scroll || s.style.overflow_y == Overflow::Scroll;
}

const std::vector<HitboxOwner::ClickListener>& HitboxOwner::click_listeners(base::Badge<Window>) const {
    static const std::vector<ClickListener> none;
    return none;
}
const std::vector<std::pair<MouseButton, HitboxOwner::MouseDownListener>>& HitboxOwner::mouse_down_listeners(base::Badge<Window>) const {
    static const std::vector<std::pair<MouseButton, MouseDownListener>> none;
    return none;
}
const HitboxOwner::HoverListener& HitboxOwner::hover_listener(base::Badge<Window>) const {
    static const HoverListener none;
    return none;
}

LayoutId Div::request_layout(Window& window, App& app) {
    // Most boxes have a few children: their ids stay on the stack.
    LayoutId small[8];
    std::vector<LayoutId> large;
    std::span<LayoutId> kids;
    if (s_->style.display != Display::None) {
        if (s_->children.size() <= std::size(small)) {
            kids = std::span<LayoutId>(small, s_->children.size());
        } else {
            large.resize(s_->children.size());
            kids = large;
        }
        auto lay_out_children = [&] {
            for (std::size_t i = 0; i < s_->children.size(); ++i) kids[i] = s_->children[i].request_layout(window, app);
        };
        if (s_->style.text.empty()) lay_out_children();
        else window.with_text_style(s_->style.text, lay_out_children);
    }
    return window.layout_engine().add_node(s_->style, kids);
}

void Div::prepaint(Bounds bounds, Window& window, App& app) {
    s_->hitbox = UINT32_MAX;
    if (s_->style.display == Display::None) return;
    if (s_->inert) ++window.inert_depth_;
    if (interactive()) s_->hitbox = window.insert_hitbox(bounds, this);
    if (s_->hitbox != UINT32_MAX) window.open_hitboxes_.push_back(s_->hitbox);
    // Before its children's: their scrollers still win, everything registered earlier is beneath.
    if (s_->blocks_mouse) window.insert_scroll_target(bounds, [](const ScrollWheelEvent&, Window&, App&) { return true; });
    window.begin_div_prepaint({}, *this, bounds);
    for (auto& c : s_->children) c.prepaint(window, app);
    window.end_div_prepaint({}, *this, bounds);
    if (s_->hitbox != UINT32_MAX) window.open_hitboxes_.pop_back();
    if (s_->inert) --window.inert_depth_;
}

void Div::paint_background(const Style& s, Bounds bounds, Window& window) {
    Scene& scene = window.scene_mut();
    const Corners radii = s.corner_radii.clamped_to(bounds.size);
    const float shape = s.shape.value_or(1.0f);
    for (const BoxShadow& sh : s.box_shadow)
        if (!sh.inset) scene.insert(Shadow{bounds, radii, sh.color, sh.offset, sh.blur, sh.spread, false, shape});
    if (s.backdrop_blur && s.backdrop_blur->radius > 0) {
        const auto& b = *s.backdrop_blur;
        BlurMask mask{b.axis == BackdropBlurStyle::Axis::Vertical     ? BlurMask::Axis::Vertical
                      : b.axis == BackdropBlurStyle::Axis::Horizontal ? BlurMask::Axis::Horizontal
                                                                      : BlurMask::Axis::None,
                      b.full, b.none};
        scene.insert(BackdropBlur{bounds, radii, b.radius, mask});
    }
    scene.insert(Quad{bounds, radii, s.background, s.border_widths, s.border_color, shape});
    for (const BoxShadow& sh : s.box_shadow)
        if (sh.inset) scene.insert(Shadow{bounds, radii, sh.color, sh.offset, sh.blur, sh.spread, true, shape});
}

void Div::paint(Bounds bounds, Window& window, App& app) {
    if (s_->style.display == Display::None) return;
    const Style* s = &s_->style;
    Style restyled;
    const bool hovered = s_->hitbox != UINT32_MAX && window.is_hovered(s_->hitbox);
    const bool pressed = s_->hitbox != UINT32_MAX && window.is_pressed(s_->hitbox);
    const bool grouped = s_->interactivity && window.group_hovered({}, *s_->interactivity);
    if ((hovered && s_->hover) || (pressed && s_->active) || grouped) {
        restyled = s_->style;
        if (hovered && s_->hover) s_->hover(restyled);
        if (pressed && s_->active) s_->active(restyled);
        if (grouped) window.apply_group_hover({}, *s_->interactivity, restyled);
        s = &restyled;
    }
    if (hovered && s->cursor) window.set_cursor(*s->cursor);
    Scene& scene = window.scene_mut();
    const bool group = s->opacity < 1;
    if (group) scene.push_opacity(std::max(0.0f, s->opacity));
    Scoped end_group{[&] {
        if (group) scene.pop_opacity();
    }};
    paint_background(*s, bounds, window);
    const bool clip_x = s->overflow_x != Overflow::Visible, clip_y = s->overflow_y != Overflow::Visible;
    auto paint_children = [&] {
        for (auto& c : s_->children) c.paint(window, app);
    };
    if (!clip_x && !clip_y) {
        paint_children();
    } else {
        // Children are clipped to the padding box, rounded like the box itself.
        const Bounds inner = bounds.inset(s->border_widths);
        ContentMask mask;
        if (clip_x) mask.bounds.origin.x = inner.left(), mask.bounds.size.width = inner.size.width;
        if (clip_y) mask.bounds.origin.y = inner.top(), mask.bounds.size.height = inner.size.height;
        if (clip_x && clip_y) {
            const Corners r = s->corner_radii.clamped_to(bounds.size);
            const float bw = std::max({s->border_widths.top, s->border_widths.left, s->border_widths.right, s->border_widths.bottom});
            auto in = [&](float v) { return std::max(0.0f, v - bw); };
            mask.radii = {in(r.top_left), in(r.top_right), in(r.bottom_right), in(r.bottom_left)};
        }
        window.with_content_mask(mask, paint_children);
    }
}

// ---- text ----

Text text(std::string s) { return Text(std::move(s)); }
Text styled_text(std::string s, std::vector<StyledRun> runs) { return Text(std::move(s), std::move(runs)); }
Text highlighted_text(std::string s, std::vector<HighlightRun> runs, std::vector<FontFamilyRun> families) {
    return Text(std::move(s), std::move(runs), std::move(families));
}

namespace {

// How far an aligned line moves right inside a box of `width`.
float align_offset(TextAlign align, float width, const WrappedText& w, std::size_t line) {
    if (align == TextAlign::Start) return 0;
    auto [b, e] = w.line_range(line);
    if (line + 1 < w.starts.size())  // spaces hang only where the line wraps
        while (e > b && w.line->text[e - 1] == ' ') --e;
    const float used = w.line->x_for_index(e) - w.starts[line].x;
    const float room = std::max(0.0f, width - used);
    return align == TextAlign::Center ? room / 2 : room;
}

}  // namespace

std::vector<TextRun> Text::runs_for(std::size_t start, std::size_t len) const {
    auto run_of = [](const TextStyle& t, std::size_t n) {
        TextRun r;
        r.len = n;
        r.font = font_of(t);
        r.color = t.color;
        r.underline = t.underline;
        r.strikethrough = t.strikethrough;
        return r;
    };
    if (has_highlights_) {
        if (highlighted_.empty() && !text_.empty()) highlighted_ = highlighted_text_runs(text_, style_, highlights_, families_);
        std::vector<TextRun> out;
        std::size_t pos = 0;
        for (const TextRun& r : highlighted_) {
            const std::size_t b = std::max(pos, start), e = std::min(pos + r.len, start + len);
            if (b < e) {
                TextRun c = r;
                c.len = e - b;
                out.push_back(std::move(c));
            }
            pos += r.len;
            if (pos >= start + len) break;
        }
        if (out.empty()) return {run_of(style_, len)};
        return out;
    }
    if (!has_runs_) return {run_of(style_, len)};
    std::vector<TextRun> out;
    std::size_t pos = 0;
    for (const StyledRun& r : runs_) {
        const std::size_t b = std::max(pos, start), e = std::min(pos + r.len, start + len);
        if (b < e) {
            TextStyle t = style_;
            r.style.apply_to(t);
            TextRun c = run_of(t, e - b);
            c.background = r.background;
            out.push_back(std::move(c));
        }
        pos += r.len;
    }
    // Bytes past the last run keep the inherited style.
    if (pos < start + len) {
        const std::size_t b = std::max(pos, start);
        out.push_back(run_of(style_, start + len - b));
    }
    return out;
}

LayoutId Text::request_layout(Window& window, App&) {
    if (style_ != window.text_style() || text_system_ != &window.text_system()) {
        style_ = window.text_style();
        laid_out_ = false;
        shaped_.clear();
        highlighted_.clear();
    }
    text_system_ = &window.text_system();
    if (paragraph_ranges_.empty()) {
        std::size_t b = 0;
        while (true) {
            const std::size_t nl = text_.find('\n', b);
            std::size_t e = nl == std::string::npos ? text_.size() : nl;
            std::size_t end = e;
            if (end > b && text_[end - 1] == '\r') --end;
            paragraph_ranges_.push_back({b, end - b});
            if (nl == std::string::npos) break;
            b = nl + 1;
        }
    }
    // Aligned text takes the room its row gives it, so its lines have somewhere to move.
    box_.flex_grow = style_.align == TextAlign::Start ? 0.0f : 1.0f;
    return window.layout_engine().add_measured(box_, [this](std::optional<float> kw, std::optional<float>, AvailableSpace aw,
                                                             AvailableSpace) { return measure(kw, aw); });
}

void Text::lay_out(std::optional<float> wrap_width) {
    if (laid_out_ && laid_out_for_ == wrap_width) return;
    // Shaped once per style; only the wrapping depends on the width.
    if (shaped_.size() != paragraph_ranges_.size()) {
        shaped_.clear();
        for (const auto& [b, len] : paragraph_ranges_) {
            const auto runs = runs_for(b, len);
            shaped_.push_back(text_system_->shape_line(std::string_view(text_).substr(b, len), style_.size, runs));
        }
    }
    paragraphs_.resize(shaped_.size());
    const float lh = style_.line_height_px();
    for (std::size_t i = 0; i < shaped_.size(); ++i) {
        WrappedText& w = paragraphs_[i];
        w.line = shaped_[i];
        w.line_height = lh;
        if (!wrap_width || w.line->width <= *wrap_width + 1e-3f)
            w.starts.assign(1, LineStart{});
        else
            w.starts = text_system_->wrap(*w.line, *wrap_width);
        if (w.starts.size() == 1) {
            w.width = w.line->width;
            // Hanging spaces at the end take no width.
            std::size_t e = w.line->text.size();
            while (e > 0 && w.line->text[e - 1] == ' ') --e;
            if (e < w.line->text.size()) w.width = w.line->x_for_index(e);
        } else {
            w.width = 0;
            for (std::size_t k = 0; k < w.starts.size(); ++k) {
                auto [b, e] = w.line_range(k);
                while (e > b && (w.line->text[e - 1] == ' ' || w.line->text[e - 1] == '\t')) --e;
                w.width = std::max(w.width, w.line->x_for_index(e) - w.starts[k].x);
            }
        }
    }
    laid_out_ = true;
    laid_out_for_ = wrap_width;
}

Size Text::measure(std::optional<float> known_width, AvailableSpace width) {
    const bool wraps = style_.white_space == WhiteSpace::Normal;
    std::optional<float> constraint = known_width;
    if (!constraint && width.is_definite()) constraint = width.value;
    if (!wraps) {
        lay_out(std::nullopt);
        Size s;
        for (const auto& p : paragraphs_) s.width = std::max(s.width, p.width), s.height += p.size().height;
        if (style_.ellipsis && constraint) s.width = std::min(s.width, *constraint);
        // Text that ends in an ellipsis can shrink to nothing.
        if (style_.ellipsis && !known_width && width.kind == AvailableSpace::Kind::MinContent) s.width = 0;
        return s;
    }
    if (!known_width && width.kind == AvailableSpace::Kind::MinContent) {
        lay_out(std::nullopt);
        float widest = 0;
        for (const auto& p : paragraphs_) widest = std::max(widest, text_system_->min_content_width(*p.line));
        constraint = widest;
    }
    lay_out(constraint);
    Size s;
    for (const auto& p : paragraphs_) s.width = std::max(s.width, p.width), s.height += p.size().height;
    return s;
}

void Text::prepaint(Bounds bounds, Window&, App&) {
    if (style_.white_space == WhiteSpace::Normal) lay_out(bounds.size.width);
    if (shared_) {
        TextLayout::State& st = shared_->state();
        st.paragraphs = paragraphs_;
        st.starts.clear();
        for (const auto& [b, len] : paragraph_ranges_) st.starts.push_back(b);
        st.bounds = bounds;
        st.align = style_.align;
        st.text = text_;
    }
}

std::optional<std::size_t> TextLayout::index_at_position(Point p) const {
    const State& st = *state_;
    float y = st.bounds.top();
    for (std::size_t i = 0; i < st.paragraphs.size(); ++i) {
        const WrappedText& w = st.paragraphs[i];
        const float h = w.size().height;
        if (p.y >= y && p.y < y + h && w.line) {
            const auto line = std::min<std::size_t>(w.line_count() - 1, static_cast<std::size_t>((p.y - y) / std::max(w.line_height, 1e-3f)));
            const auto [b, e] = w.line_range(line);
            const float x = p.x - st.bounds.left() - align_offset(st.align, st.bounds.size.width, w, line) + w.starts[line].x;
            const std::optional<std::size_t> at = w.line->index_containing_x(x);
            if (!at || *at < b || *at >= e) return std::nullopt;
            return st.starts[i] + *at;
        }
        y += h;
    }
    return std::nullopt;
}

std::vector<Bounds> TextLayout::bounds_for_range(std::size_t start, std::size_t end) const {
    const State& st = *state_;
    std::vector<Bounds> out;
    float y = st.bounds.top();
    for (std::size_t i = 0; i < st.paragraphs.size(); ++i) {
        const WrappedText& w = st.paragraphs[i];
        if (!w.line) continue;
        const std::size_t b = st.starts[i], e = b + w.line->text.size();
        if (start < e && end > b) {
            for (Bounds r : w.bounds_for_range(std::max(start, b) - b, std::min(end, e) - b)) {
                const auto line = std::min<std::size_t>(w.line_count() - 1, static_cast<std::size_t>(r.top() / std::max(w.line_height, 1e-3f)));
                r.origin.x += st.bounds.left() + align_offset(st.align, st.bounds.size.width, w, line);
                r.origin.y += y;
                out.push_back(r);
            }
        }
        y += w.size().height;
    }
    return out;
}

std::size_t TextLayout::index_for_position(Point p) const {
    const State& st = *state_;
    float y = st.bounds.top();
    for (std::size_t i = 0; i < st.paragraphs.size(); ++i) {
        const WrappedText& w = st.paragraphs[i];
        const float h = w.size().height;
        // Below the last paragraph counts as its last line; above the first as its first.
        if (p.y < y + h || i + 1 == st.paragraphs.size()) {
            const float dy = std::max(0.0f, p.y - y);
            const std::size_t line = std::min<std::size_t>(w.line_count() - 1, static_cast<std::size_t>(dy / std::max(w.line_height, 1e-3f)));
            const float dx = align_offset(st.align, st.bounds.size.width, w, line);
            return st.starts[i] + w.index_for_point({p.x - st.bounds.left() - dx, dy});
        }
        y += h;
    }
    return 0;
}

Point TextLayout::position_for_index(std::size_t index) const {
    const State& st = *state_;
    float y = st.bounds.top();
    for (std::size_t i = 0; i < st.paragraphs.size(); ++i) {
        const WrappedText& w = st.paragraphs[i];
        const std::size_t end = st.starts[i] + w.line->text.size();
        if (index <= end || i + 1 == st.paragraphs.size()) {
            const Point at = w.position_for_index(std::min(index, end) - std::min(index, st.starts[i]));
            const std::size_t line = std::min<std::size_t>(w.line_count() - 1, static_cast<std::size_t>(at.y / std::max(w.line_height, 1e-3f)));
            return {st.bounds.left() + at.x + align_offset(st.align, st.bounds.size.width, w, line), y + at.y};
        }
        y += w.size().height;
    }
    return st.bounds.origin;
}

void Text::paint(Bounds bounds, Window& window, App&) {
    PaintContext& p = window.paint();
    const float lh = style_.line_height_px();
    float y = bounds.top();
    for (std::size_t pi = 0; pi < paragraphs_.size(); ++pi) {
        const WrappedText& para = paragraphs_[pi];
        for (std::size_t i = 0; i < para.line_count(); ++i) {
            const auto [b, e] = para.line_range(i);
            if (style_.ellipsis && para.line_count() == 1 && para.line->width > bounds.size.width + 1e-3f) {
                const auto runs = runs_for(paragraph_ranges_[pi].first, paragraph_ranges_[pi].second);
                auto cut = style_.ellipsis_start ? text_system_->truncate_start(*para.line, bounds.size.width, runs)
                                                 : text_system_->truncate(*para.line, bounds.size.width, runs);
                if (cut) {
                    p.text_line(*cut, {bounds.left(), y}, lh);
                    y += lh;
                    continue;
                }
            }
            const float dx = align_offset(style_.align, bounds.size.width, para, i);
            p.text_line(*para.line, {bounds.left() + dx, y}, lh, para.starts[i].x, 1e30f, b, e);
            y += lh;
        }
    }
}

// ---- canvas ----

Canvas canvas(Canvas::PaintFn paint) { return Canvas(nullptr, std::move(paint)); }
Canvas canvas(Canvas::PrepaintFn prepaint, Canvas::PaintFn paint) { return Canvas(std::move(prepaint), std::move(paint)); }

LayoutId Canvas::request_layout(Window& window, App&) { return window.layout_engine().add_node(style_, {}); }
void Canvas::prepaint(Bounds bounds, Window& window, App& app) {
    if (prepaint_) prepaint_(bounds, window, app);
}
void Canvas::paint(Bounds bounds, Window& window, App&) {
    if (paint_) paint_(bounds, window, window.paint());
}

// ---- embedded view ----

LayoutId ViewElement::request_layout(Window& window, App& app) {
    tree_ = window.render_view({}, view_, fresh_);
    window.begin_view({}, view_.id());
    const LayoutId id = tree_->request_layout(window, app);
    window.end_view({});
    return id;
}

void ViewElement::prepaint(Bounds, Window& window, App& app) {
    window.begin_view({}, view_.id());
    tree_->prepaint(window, app);
    window.end_view({});
}

void ViewElement::paint(Bounds, Window& window, App& app) {
    window.begin_view({}, view_.id());
    tree_->paint(window, app);
    window.end_view({});
}

// ---- timed animation ----

namespace {
struct AnimationState {
    Instant start;
};
}  // namespace

LayoutId AnimationElement::request_layout(Window& window, App& app) {
    if (!stepped_) {
        const Instant now = app.now();
        auto& st = window.element_state<AnimationState>(id_, [&] { return AnimationState{now}; });
        const double total = static_cast<double>(animation_.duration.count());
        double t = total > 0 ? static_cast<double>((now - st.start).count()) / total : 1.0;
        if (t < 0) t = 0;
        bool done = false;
        if (animation_.once) {
            done = t >= 1;
            t = std::min(t, 1.0);
        } else {
            t = t - std::floor(t);
        }
        float p = static_cast<float>(t);
        if (animation_.easing) p = animation_.easing(p);
        element_ = step_(std::move(element_), p);
        stepped_ = true;
        if (!done) window.request_animation_frame();
    }
    return element_.request_layout(window, app);
}

void AnimationElement::prepaint(Bounds, Window& window, App& app) { element_.prepaint(window, app); }
void AnimationElement::paint(Bounds, Window& window, App& app) { element_.paint(window, app); }

}  // namespace ui
