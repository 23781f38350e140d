#include "ui/list/list.hpp"

#include <algorithm>
#include <cmath>

#include "ui/window/window.hpp"

namespace ui {
namespace {

constexpr float kLineHeight = 20;  // pixels per wheel line where a list has no row height yet

// Lays `ids` out as one column of the given width, apart from the window's tree.
void lay_out_column(Window& window, std::vector<std::unique_ptr<Style>>& styles, std::span<const LayoutId> ids, float width) {
    auto style = std::make_unique<Style>();
    style->flex_direction = FlexDirection::Column;
    style->size.width = px(width);
    style->flex_shrink = 0;
    LayoutEngine& layout = window.layout_engine();
    const LayoutId root = layout.add_node(*style, ids);
    styles.push_back(std::move(style));
    layout.compute(root, {width, 1e7f});
}

// Lays `id` out at its max-content width, apart from the window's tree.
void lay_out_intrinsic(Window& window, std::vector<std::unique_ptr<Style>>& styles, LayoutId id) {
    auto style = std::make_unique<Style>();
    style->flex_direction = FlexDirection::Column;
    style->align_items = Align::FlexStart;
    LayoutEngine& layout = window.layout_engine();
    const LayoutId root = layout.add_node(*style, std::span<const LayoutId>(&id, 1));
    styles.push_back(std::move(style));
    layout.compute(root, {1e7f, 1e7f});
}

// The border and padding of a list, inside which its rows scroll.
struct Insets {
    Bounds inner;  // the padding box, where rows show
    Edges pad;
};
Insets insets_of(const Style& style, Bounds bounds) {
    Insets in;
    in.inner = bounds.inset(style.border_widths);
    auto r = [&](const Length& l) { return std::max(0.0f, l.resolve(bounds.size.width).value_or(0.0f)); };
    in.pad = {r(style.padding.top), r(style.padding.right), r(style.padding.bottom), r(style.padding.left)};
    return in;
}

// Prepaints `e`, whose layout was computed apart, with its top left at `at`.
void prepaint_at(AnyElement& e, Point at, Window& window, App& app) {
    const Point saved = window.element_offset();
    window.set_element_offset(at - window.layout_engine().absolute_bounds(e.layout_id()).origin);
    e.prepaint(window, app);
    window.set_element_offset(saved);
}

// The rows are built only while the list prepaints, when the text styles its parents set in
// layout no longer apply: the style of the list's place, its own applied, is kept for them as a
// refinement that sets every field.
TextStyleRefinement style_of_place(const Window& window, const TextStyleRefinement& own) {
    TextStyle t = window.text_style();
    own.apply_to(t);
    // Binding every field: one added to TextStyle stops the build here until it is carried too.
    auto& [family, size, weight, style, color, line_height, features, fallbacks, monospace, underline, strikethrough, white_space,
           ellipsis, ellipsis_start, align] = t;
    return {.family = std::move(family),
            .size = size,
            .weight = weight,
            .style = style,
            .color = color,
            .line_height = line_height,
            .features = std::move(features),
            .fallbacks = std::move(fallbacks),
            .monospace = monospace,
            .underline = underline,  // set, even to none
            .strikethrough = strikethrough,
            .white_space = white_space,
            .ellipsis = ellipsis,
            .ellipsis_start = ellipsis_start,
            .align = align};
}

}  // namespace

float scroll_offset_for_item(float offset, float viewport, float top, float height, ScrollStrategy strategy, bool strict) {
    const float view_top = -offset, view_bottom = -offset + viewport;
    const bool visible = top >= view_top - 1e-3f && top + height <= view_bottom + 1e-3f;
    if (visible && (!strict || strategy == ScrollStrategy::Nearest)) return offset;
    switch (strategy) {
        case ScrollStrategy::Top: return -top;
        case ScrollStrategy::Center: return -(top + height / 2 - viewport / 2);
        case ScrollStrategy::Bottom: return -(top + height - viewport);
        case ScrollStrategy::Nearest:
            // The smaller move: the row's top to the top edge when it lies above, else its bottom to the bottom edge.
            if (top < view_top) return -top;
            return -(top + height - viewport);
    }
    return offset;
}

std::size_t UniformListScrollHandle::logical_top_item() const {
    const State& s = *state_;
    if (s.item_height <= 0 || s.count == 0) return 0;
    return std::min(s.count - 1, static_cast<std::size_t>(std::ceil(-s.offset / s.item_height - 1e-4f)));
}

UniformList uniform_list(ElementId id, std::size_t count, UniformList::Render render) {
    return UniformList(std::move(id), count, std::move(render));
}

LayoutId UniformList::request_layout(Window& window, App&) {
    text_style_ = style_of_place(window, style_.text);
    if (!handle_) handle_ = window.element_state<UniformListScrollHandle>(ElementId("scroll"), [] { return UniformListScrollHandle(); });
    state_ = &handle_->state();
    const float content = state_->item_height * static_cast<float>(count_);
    return window.layout_engine().add_measured(style_, [content](std::optional<float> kw, std::optional<float>, AvailableSpace aw, AvailableSpace) {
        return Size{kw.value_or(aw.is_definite() ? aw.value : 0), content};
    });
}

Size UniformList::measure_item(std::size_t index, std::optional<float> width, Window& window, App& app) {
    auto probe = render_({index, index + 1}, window, app);
    if (probe.empty()) return {};
    const LayoutId id = probe[0].request_layout(window, app);
    if (width)
        lay_out_column(window, frame_styles_, std::span<const LayoutId>(&id, 1), *width);
    else
        lay_out_intrinsic(window, frame_styles_, id);
    return window.layout_engine().absolute_bounds(id).size;
}

void UniformList::prepaint(Bounds bounds, Window& window, App& app) {
    window.with_text_style(text_style_, [&] { prepaint_rows(bounds, window, app); });
}

void UniformList::prepaint_rows(Bounds bounds, Window& window, App& app) {
    bounds_ = bounds;
    items_.clear();
    frame_styles_.clear();
    UniformListScrollHandle::State& st = *state_;
    // Rows scroll inside the padding box; the padding scrolls with them.
    const Insets in = insets_of(style_, bounds);
    const float viewport = in.inner.size.height, viewport_w = in.inner.size.width;
    const float rows_w = std::max(0.0f, viewport_w - in.pad.horizontal());
    st.count = count_;
    st.viewport = viewport;
    st.viewport_width = viewport_w;
    st.pad_y = in.pad.vertical();
    if (count_ == 0) {
        st.offset = st.offset_x = 0;
        st.content_width = 0;
        st.visible = {};
        st.pending.reset();
        return;
    }
    float row_w = rows_w;
    if (width_item_) {
        const Size m = measure_item(std::min(*width_item_, count_ - 1), std::nullopt, window, app);
        row_w = std::max(rows_w, m.width);
        st.item_height = m.height;
    } else {
        st.item_height = measure_item(0, rows_w, window, app).height;
    }
    st.content_width = row_w + in.pad.horizontal();
    st.offset_x = width_item_ ? std::clamp(st.offset_x, std::min(0.0f, viewport_w - st.content_width), 0.0f) : 0.0f;
    const float h = st.item_height;
    const float content = h * static_cast<float>(count_) + in.pad.vertical();
    if (st.pending && h > 0) {
        const std::size_t ix = std::min(st.pending->index, count_ - 1);
        st.offset = scroll_offset_for_item(st.offset, std::max(0.0f, viewport - in.pad.vertical()), h * static_cast<float>(ix), h,
                                           st.pending->strategy, st.pending->strict);
    }
    st.pending.reset();
    st.offset = std::clamp(st.offset, std::min(0.0f, viewport - content), 0.0f);
    if (h <= 0) {
        st.visible = {0, std::min<std::size_t>(count_, 1)};
    } else {
        const float from = -st.offset - in.pad.top;
        const auto first = static_cast<std::size_t>(std::max(0.0f, std::floor(from / h)));
        const auto last = static_cast<std::size_t>(std::max(0.0f, std::ceil((from + viewport) / h)));
        st.visible = {std::min(first, count_), std::min(last, count_)};
    }
    if (st.visible.size() > 0) items_ = render_(st.visible, window, app);
    std::vector<LayoutId> ids;
    for (auto& e : items_) ids.push_back(e.request_layout(window, app));
    lay_out_column(window, frame_styles_, ids, row_w);
    window.with_content_mask(ContentMask{in.inner, {}}, [&] {
        const float rows_top = in.inner.top() + in.pad.top + st.offset, rows_left = in.inner.left() + in.pad.left + st.offset_x;
        for (std::size_t k = 0; k < items_.size(); ++k)
            prepaint_at(items_[k], {rows_left, rows_top + h * static_cast<float>(st.visible.start + k)}, window, app);
    });
    const bool sideways = width_item_.has_value();
    // A wheel line is a row.
    const float line = h > 0 ? h : kLineHeight;
    window.insert_scroll_target(in.inner, [handle = *handle_, content, sideways, line](const ScrollWheelEvent& e, Window& w, App&) {
        auto& s = handle.state();
        Point d = e.delta.to_pixels(line);
        // Shift turns a vertical wheel sideways.
        if (sideways && e.modifiers.shift && d.x == 0) d = {d.y, 0};
        const float before = s.offset, before_x = s.offset_x;
        s.offset = std::clamp(s.offset + d.y, std::min(0.0f, s.viewport - content), 0.0f);
        if (sideways) s.offset_x = std::clamp(s.offset_x + d.x, std::min(0.0f, s.viewport_width - s.content_width), 0.0f);
        if (s.offset == before && s.offset_x == before_x) return false;
        w.refresh();
        return true;
    });
}

void UniformList::paint(Bounds bounds, Window& window, App& app) {
    window.with_content_mask(ContentMask{bounds.inset(style_.border_widths), {}}, [&] {
        for (auto& e : items_) e.paint(window, app);
    });
}

// ---- rows of any height ----

float ListState::estimated_height() const {
    float sum = 0;
    std::size_t n = 0;
    for (float h : state_->heights)
        if (h >= 0) sum += h, ++n;
    return n ? sum / static_cast<float>(n) : 24.0f;
}

float ListState::item_top(std::size_t index) const {
    const float est = estimated_height();
    float y = 0;
    for (std::size_t i = 0; i < index && i < state_->heights.size(); ++i) y += state_->heights[i] >= 0 ? state_->heights[i] : est;
    return y;
}

void ListState::scroll_to_item(std::size_t index) { state_->pending = index; }

void ListState::splice(std::size_t start, std::size_t removed, std::size_t inserted) {
    auto& h = state_->heights;
    start = std::min(start, h.size());
    removed = std::min(removed, h.size() - start);
    const auto at = h.begin() + static_cast<std::ptrdiff_t>(start);
    h.erase(at, at + static_cast<std::ptrdiff_t>(removed));
    h.insert(h.begin() + static_cast<std::ptrdiff_t>(start), inserted, -1.0f);
}

void ListState::remeasure(ItemRange range) {
    auto& h = state_->heights;
    for (std::size_t i = range.start; i < range.end && i < h.size(); ++i) h[i] = -1.0f;
}

void ListState::remeasure_all() { std::fill(state_->heights.begin(), state_->heights.end(), -1.0f); }

float ListState::max_offset() const { return std::max(0.0f, state_->total - state_->viewport); }

List list(ListState state, List::Render render) { return List(std::move(state), std::move(render)); }

LayoutId List::request_layout(Window& window, App&) {
    text_style_ = style_of_place(window, style_.text);
    return window.layout_engine().add_measured(style_, [](std::optional<float> kw, std::optional<float> kh, AvailableSpace aw, AvailableSpace) {
        return Size{kw.value_or(aw.is_definite() ? aw.value : 0), kh.value_or(0)};
    });
}

void List::prepaint(Bounds bounds, Window& window, App& app) {
    window.with_text_style(text_style_, [&] { prepaint_rows(bounds, window, app); });
}

void List::prepaint_rows(Bounds bounds, Window& window, App& app) {
    bounds_ = bounds;
    items_.clear();
    frame_styles_.clear();
    ListState::State& st = state_.state();
    const std::size_t count = st.heights.size();
    // Rows scroll inside the padding box; the padding scrolls with them.
    const Insets in = insets_of(style_, bounds);
    const float row_w = std::max(0.0f, in.inner.size.width - in.pad.horizontal());
    st.viewport = in.inner.size.height;
    if (st.pending) {
        st.offset = state_.item_top(std::min(*st.pending, count ? count - 1 : 0));
        st.pending.reset();
    }
    // One pass over the heights per frame: the measured sum and count, kept up to date as rows
    // are built, give the estimate and the total (a pass per use cost a large list its frame).
    float measured = 0;
    std::size_t measured_count = 0;
    for (float h : st.heights)
        if (h >= 0) measured += h, ++measured_count;
    auto estimate = [&] { return measured_count ? measured / static_cast<float>(measured_count) : 24.0f; };
    // Measures each row it builds; rows above and below the viewport up to the overdraw.
    auto build = [&](std::size_t i) -> float {
        AnyElement e = render_(i, window, app);
        const LayoutId id = e.request_layout(window, app);
        lay_out_column(window, frame_styles_, std::span<const LayoutId>(&id, 1), row_w);
        const float h = window.layout_engine().absolute_bounds(id).size.height;
        if (st.heights[i] >= 0) measured -= st.heights[i];
        else ++measured_count;
        measured += h;
        st.heights[i] = h;
        items_.push_back({i, std::move(e)});
        return h;
    };
    const float est = estimate();
    // The offset a wheel set against the last frame's estimates may lie past the end of this one's.
    auto total_height = [&] {
        return in.pad.vertical() + measured + static_cast<float>(count - measured_count) * estimate();
    };
    st.offset = std::clamp(st.offset, 0.0f, std::max(0.0f, total_height() - st.viewport));
    // Row tops count from the content's top, above which lies the top padding.
    float y = in.pad.top;
    std::size_t i = 0;
    for (; i < count; ++i) {
        const float h = st.heights[i] >= 0 ? st.heights[i] : est;
        if (y + h > st.offset - st.overdraw) break;
        y += h;
    }
    const std::size_t first = i;
    std::vector<float> tops;
    for (; i < count && y < st.offset + st.viewport + st.overdraw; ++i) {
        tops.push_back(y);
        y += build(i);
    }
    st.rendered = {first, i};
    const float total = total_height();
    st.total = total;
    st.offset = std::clamp(st.offset, 0.0f, std::max(0.0f, total - st.viewport));
    window.with_content_mask(ContentMask{in.inner, {}}, [&] {
        for (std::size_t k = 0; k < items_.size(); ++k)
            prepaint_at(items_[k].second, {in.inner.left() + in.pad.left, in.inner.top() + tops[k] - st.offset}, window, app);
    });
    // A wheel line is a row of the measured height.
    const float line = measured_count ? estimate() : kLineHeight;
    window.insert_scroll_target(in.inner, [state = state_, total, line](const ScrollWheelEvent& e, Window& w, App&) {
        auto& s = state.state();
        const float before = s.offset;
        s.offset = std::clamp(s.offset - e.delta.to_pixels(line).y, 0.0f, std::max(0.0f, total - s.viewport));
        if (s.offset == before) return false;
        w.refresh();
        return true;
    });
}

void List::paint(Bounds bounds, Window& window, App& app) {
    window.with_content_mask(ContentMask{bounds.inset(style_.border_widths), {}}, [&] {
        for (auto& [i, e] : items_) e.paint(window, app);
    });
}

}  // namespace ui
