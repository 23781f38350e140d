#pragma once
// Lists that build only what is visible: the uniform list, whose rows all have the height of
// the first, and the list of rows of any height with an overdraw margin.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui/element/element.hpp"

namespace ui {

struct ItemRange {
    std::size_t start = 0, end = 0;
    std::size_t size() const { return end - start; }
    friend bool operator==(const ItemRange&, const ItemRange&) = default;
};

enum class ScrollStrategy : std::uint8_t { Top, Center, Bottom, Nearest };

// The offset (zero or negative) that shows the item [top, top + height) in a viewport of
// `viewport` pixels scrolled to `offset`. Unless strict, a fully visible item does not move.
float scroll_offset_for_item(float offset, float viewport, float top, float height, ScrollStrategy strategy, bool strict);

class UniformListScrollHandle {
public:
    UniformListScrollHandle() : state_(std::make_shared<State>()) {}
    // Applied at the list's next layout.
    void scroll_to_item(std::size_t index, ScrollStrategy strategy = ScrollStrategy::Top) { state_->pending = {index, strategy, false}; }
    void scroll_to_item_strict(std::size_t index, ScrollStrategy strategy) { state_->pending = {index, strategy, true}; }
    float offset() const { return state_->offset; }  // zero or negative
    void set_offset(float y) { state_->offset = y; }
    // Sideways, for a list that takes its width from one row; zero or negative.
    float offset_x() const { return state_->offset_x; }
    void set_offset_x(float x) { state_->offset_x = x; }
    float item_height() const { return state_->item_height; }
    float viewport_height() const { return state_->viewport; }
    // The rows with the list's padding around them.
    float content_height() const { return state_->item_height * static_cast<float>(state_->count) + state_->pad_y; }
    float content_width() const { return state_->content_width; }
    // The rows built in the last frame.
    ItemRange visible_range() const { return state_->visible; }
    // The first row whose top is at or below the viewport's top.
    std::size_t logical_top_item() const;

    struct Pending {
        std::size_t index;
        ScrollStrategy strategy;
        bool strict;
    };
    struct State {
        float offset = 0, item_height = 0, viewport = 0;
        float offset_x = 0, content_width = 0, viewport_width = 0;
        float pad_y = 0;  // the list's top and bottom padding
        std::size_t count = 0;
        ItemRange visible;
        std::optional<Pending> pending;
    };
    State& state() const { return *state_; }
    friend bool operator==(const UniformListScrollHandle&, const UniformListScrollHandle&) = default;

private:
    std::shared_ptr<State> state_;
};

class UniformList : public Element, public Styled<UniformList> {
public:
    using Render = std::function<std::vector<AnyElement>(ItemRange, Window&, App&)>;
    UniformList(ElementId id, std::size_t count, Render render) : id_(std::move(id)), count_(count), render_(std::move(render)) {}
    UniformList(UniformList&&) = default;
    UniformList(const UniformList&) = delete;  // builders do not copy: move with std::move(b).px(4), or change b in place with b.px(4);
    UniformList& operator=(const UniformList&) = delete;
    UniformList& operator=(UniformList&& o) noexcept { return self_safe_move(*this, std::move(o)); }  // x = std::move(x).f()

    Style& style() { return style_; }
    UniformList& track_scroll(const UniformListScrollHandle& h) & {
        handle_ = h;
        return *this;
    }
    [[nodiscard]] UniformList track_scroll(const UniformListScrollHandle& h) && { return std::move(this->track_scroll(std::move(h))); }
    // The rows take the max-content width of this one row (which alone is measured, and gives
    // the row height too), at least the list's; wider than the list, they scroll sideways.
    UniformList& with_width_from_item(std::optional<std::size_t> index) & {
        width_item_ = index;
        return *this;
    }
    [[nodiscard]] UniformList with_width_from_item(std::optional<std::size_t> index) && { return std::move(this->with_width_from_item(std::move(index))); }

    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds bounds, Window& window, App& app) override;
    // The rows are laid out here, under the text style of the list's place with its own applied.
    void prepaint_rows(Bounds bounds, Window& window, App& app);
    void paint(Bounds bounds, Window& window, App& app) override;
    const ElementId* element_id() const override { return &id_; }

private:
    Size measure_item(std::size_t index, std::optional<float> width, Window& window, App& app);

    ElementId id_;
    std::size_t count_;
    Render render_;
    Style style_;
    std::optional<UniformListScrollHandle> handle_;
    std::optional<std::size_t> width_item_;
    UniformListScrollHandle::State* state_ = nullptr;
    std::vector<AnyElement> items_;
    std::vector<std::unique_ptr<Style>> frame_styles_;
    Bounds bounds_;
    TextStyleRefinement text_style_;  // taken in layout, where the parents' styles apply
};

UniformList uniform_list(ElementId id, std::size_t count, UniformList::Render render);

// Scroll state of a list of rows of any height. Heights are learnt as rows are built; rows not
// yet seen count with the average of those seen.
class ListState {
public:
    explicit ListState(std::size_t count = 0, float overdraw = 0) : state_(std::make_shared<State>()) {
        state_->heights.assign(count, -1.0f);
        state_->overdraw = overdraw;
    }
    void reset(std::size_t count) {
        state_->heights.assign(count, -1.0f);
        state_->offset = 0;
    }
    std::size_t item_count() const { return state_->heights.size(); }
    float offset() const { return state_->offset; }  // pixels from the top, zero or positive
    void set_offset(float y) { state_->offset = std::max(0.0f, y); }
    void scroll_to_item(std::size_t index);
    ItemRange rendered_range() const { return state_->rendered; }
    float estimated_height() const;
    float item_top(std::size_t index) const;
    // Items [start, start + removed) become `inserted` unmeasured items; the heights outside the
    // range and the scroll offset are kept.
    void splice(std::size_t start, std::size_t removed, std::size_t inserted);
    // Forgets the heights of a range (its rows change size), or of every item.
    void remeasure(ItemRange range);
    void remeasure_all();
    // The largest offset of the last frame: the measured total less the viewport.
    float max_offset() const;

    struct State {
        std::vector<float> heights;  // negative: not measured
        float offset = 0, overdraw = 0, viewport = 0;
        float total = 0;  // content height of the last frame, padding included
        ItemRange rendered;
        std::optional<std::size_t> pending;
    };
    State& state() const { return *state_; }

private:
    std::shared_ptr<State> state_;
};

class List : public Element, public Styled<List> {
public:
    using Render = std::function<AnyElement(std::size_t, Window&, App&)>;
    List(ListState state, Render render) : state_(std::move(state)), render_(std::move(render)) {}
    List(List&&) = default;
    List(const List&) = delete;  // builders do not copy: move with std::move(b).px(4), or change b in place with b.px(4);
    List& operator=(const List&) = delete;
    List& operator=(List&& o) noexcept { return self_safe_move(*this, std::move(o)); }  // x = std::move(x).f()

    Style& style() { return style_; }
    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds bounds, Window& window, App& app) override;
    // The rows are laid out here, under the text style of the list's place with its own applied.
    void prepaint_rows(Bounds bounds, Window& window, App& app);
    void paint(Bounds bounds, Window& window, App& app) override;

private:
    ListState state_;
    Render render_;
    Style style_;
    std::vector<std::pair<std::size_t, AnyElement>> items_;
    std::vector<std::unique_ptr<Style>> frame_styles_;
    Bounds bounds_;
    TextStyleRefinement text_style_;  // taken in layout, where the parents' styles apply
};

List list(ListState state, List::Render render);

}  // namespace ui
