#pragma once
// Our flexbox engine: lays out a tree of styled boxes (border-box sizing) with flex lines,
// growing and shrinking, alignment, gaps, percentages, min/max clamping and absolutely
// positioned children.
//
// The model, as a browser would see it: every box is `display: flex` (or `none`; there is no
// block layout) and `position: relative` unless absolute, so every box is the containing block
// of its absolutely positioned children, whose insets are measured from its padding box.
// Percentage widths resolve against the parent's width; percentage heights only against a
// definite height (given, stretched, or flexed in a container of definite height), else they
// act as auto. ui/tools/layout_fixtures/generate.py builds the test trees in this model.
//
// Baseline alignment is left out, and a style asking for it stops the program rather than being
// laid out quietly as flex-start. No view needs it: the rows that put texts of different sizes
// side by side (settings rows, key chips, badges) centre their items in a row of fixed height.
// Aligning by baseline would need measure functions to report their first line's baseline.
#include <cstdint>
#include <memory_resource>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "ui/geometry/geometry.hpp"
#include "ui/style/style.hpp"

namespace ui {

using LayoutId = std::uint32_t;

// Space offered to a box along one axis.
struct AvailableSpace {
    enum class Kind : std::uint8_t { Definite, MinContent, MaxContent };
    Kind kind = Kind::MaxContent;
    float value = 0;
    static constexpr AvailableSpace definite(float v) { return {Kind::Definite, v}; }
    static constexpr AvailableSpace min_content() { return {Kind::MinContent, 0}; }
    static constexpr AvailableSpace max_content() { return {Kind::MaxContent, 0}; }
    bool is_definite() const { return kind == Kind::Definite; }
    friend bool operator==(const AvailableSpace&, const AvailableSpace&) = default;
};

// Measures a leaf's content box: given the sizes already fixed by layout and the space on
// offer, gives the content size (text wraps to the width it is given).
using MeasureFn = std::function<Size(std::optional<float> known_width, std::optional<float> known_height,
                                     AvailableSpace width, AvailableSpace height)>;

class LayoutEngine {
public:
    // Drops every node. Styles handed to `add_*` must outlive the next `compute` and keep the
    // values they had when added.
    void clear();
    LayoutId add_node(const Style& style, std::span<const LayoutId> children);
    LayoutId add_measured(const Style& style, MeasureFn measure);
    std::size_t node_count() const { return nodes_.size(); }

    // Lays out the tree under `root` in a window of the given size: an auto root width takes
    // the whole width, an auto height its content's.
    void compute(LayoutId root, Size available);

    // The border box relative to the parent's border box.
    Bounds bounds(LayoutId id) const { return {nodes_[id].pos, nodes_[id].size}; }
    // The border box in window coordinates.
    Bounds absolute_bounds(LayoutId id) const { return {nodes_[id].abs, nodes_[id].size}; }
    // How far the children reach, relative to the node's border box (for scrolling).
    Size content_size(LayoutId id) const { return nodes_[id].content; }
    // How many times the last `compute` measured the box afresh rather than from its cache.
    std::uint32_t measure_count(LayoutId id) const { return nodes_[id].measured; }

private:
    struct Opt2 {
        std::optional<float> w, h;
        // Whether `h` is definite, so that the children's percentage heights resolve against it.
        // A known width always is.
        bool definite_h = false;
        friend bool operator==(const Opt2&, const Opt2&) = default;
    };
    struct CacheEntry {
        Opt2 known;
        AvailableSpace aw, ah;
        Opt2 cb;
        Size result, natural;
        std::uint32_t next = UINT32_MAX;  // the node's previous entry
    };
    struct Node {
        const Style* style;
        std::uint32_t first_child = 0, child_count = 0;
        LayoutId parent = UINT32_MAX;
        MeasureFn measure;
        Point pos;
        Point abs;
        Size size;
        Size content;
        // The node's measurements in this pass, newest first, in `cache_`.
        std::uint32_t cache_head = UINT32_MAX, measured = 0;
        // Whether the node's own style holds a percentage, and whether any box below it does.
        bool own_percent = false, percent_below = false;
        // Whether the node's own padding or min/max sizes resolve against the width or the height
        // of the parent's size it is measured in (its other percentages the parent resolves).
        bool cb_w = false, cb_h = false;
    };

    CacheEntry cache_key(const Node& n, Opt2 known, AvailableSpace aw, AvailableSpace ah, Opt2 cb) const;
    Size compute_node(LayoutId id, Opt2 known, AvailableSpace aw, AvailableSpace ah, Opt2 cb, bool perform);
    Size flex_layout(LayoutId id, Opt2 known, AvailableSpace aw, AvailableSpace ah, Opt2 cb, bool perform);
    void layout_absolute(LayoutId parent, LayoutId child, Size parent_size, const Edges& border, const Edges& padding);

    std::vector<Node> nodes_;
    // The size the last `compute_node` found before clamping by the node's own min/max sizes:
    // what a flex base size taken from content uses.
    Size natural_;
    std::vector<LayoutId> children_;
    // Every measurement of this pass, so that none is taken twice: a bounded cache per node lets
    // a deep tree that asks a node for more sizes than it holds redo them all, level by level.
    std::vector<CacheEntry> cache_;
    // Scratch for the per-container item lists, reused from call to call.
    std::pmr::unsynchronized_pool_resource pool_;
};

}  // namespace ui
