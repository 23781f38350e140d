/*
 * Computes flexbox layout for a tree of nodes added from the leaves up. `compute` sizes the root
 * and calls `compute_node`, which measures leaves itself and hands containers to `flex_layout`;
 * that in turn calls `compute_node` for the children. Calls with `perform` false just find a size
 * and are cached, while calls with it true store sizes and positions for the subtree. A measuring
 * call also leaves its size before min and max limits in `natural_`, which the next call
 * overwrites. Absolute children are placed by `layout_absolute` once their parent's size is final,
 * and a last walk turns relative positions into absolute ones.
 */
#include "ui/layout/layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "base/verify.hpp"

namespace ui {
namespace {

// Where the free space along an axis puts the first of n boxes (from the flex-start edge), and
// what it adds between neighbours. When the space overflows, space-between falls back to
// flex-start, space-around and space-evenly to the container's own start edge, which is the
// flex-end edge of a reversed axis.
std::pair<float, float> spread(Justify j, float free, float n, bool reversed) {
    // With 30 free and 3 boxes, space-between gives {0, 15}, space-around {5, 10} and space-evenly
    // {7.5, 7.5}. With -20 free on a reversed axis, space-around gives {-20, 0}. Start and End are
    // taken as given, so callers swap them first when the axis is reversed.
    switch (j) {
        case Justify::FlexEnd:
        case Justify::End: return {free, 0};
        case Justify::Center: return {free / 2, 0};
        case Justify::SpaceBetween: return {0, free > 0 && n > 1 ? free / (n - 1) : 0};
        case Justify::SpaceAround:
            return free > 0 ? std::pair{free / n / 2, free / n} : std::pair{reversed ? free : 0.0f, 0.0f};
        case Justify::SpaceEvenly:
            return free > 0 ? std::pair{free / (n + 1), free / (n + 1)} : std::pair{reversed ? free : 0.0f, 0.0f};
        default: return {0, 0};
    }
}

constexpr float kInf = std::numeric_limits<float>::infinity();

// Unlike `std::clamp` this accepts a minimum above the maximum: 50 between 80 and 60 gives 80.
float clamp_between(float v, float mn, float mx) { return std::max(std::min(v, mx), mn); }  // min wins

// An unknown size stays unknown. A known one stops at zero, so a 10 wide box with 16 of padding
// has a content width of 0, not -6.
std::optional<float> sub(std::optional<float> v, float d) {
    if (!v) return std::nullopt;
    return std::max(0.0f, *v - d);
}

// Min-content and max-content are questions rather than lengths, so there is nothing to subtract
// from them.
AvailableSpace shrink(AvailableSpace a, float d) {
    if (a.is_definite()) return AvailableSpace::definite(std::max(0.0f, a.value - d));
    return a;
}

// One in-flow child, described along the container's main and cross axes. Sizes include padding
// and border but no margins. `basis` is the size before the item's min and max, `hyp` is the basis
// clamped to them, and `target` is the size after flexing. Start and end mean the flex-start and
// flex-end edges, so for a reversed axis they are swapped against the screen. While `min_pending`
// is set, `min_main` holds just the padding and border.
struct Item {
    LayoutId id;
    const Style* st;
    float m_ms, m_me, m_cs, m_ce;  // margins: main start/end, cross start/end (auto as 0)
    bool a_ms, a_me, a_cs, a_ce;   // which of them are auto
    std::optional<float> size_main, size_cross;
    float min_main, max_main, min_cross, max_cross;
    float pb_main, pb_cross;
    float basis = 0, hyp = 0, target = 0, violation = 0, contribution = 0;
    float grow = 0, shrink = 0;  // negative factors count as zero
    bool frozen = false, basis_from_content = false, min_pending = false, basis_definite = false, ck_definite = false,
         basis_from_size = false, content_min_measured = false;
    float content_min = 0;
    std::optional<float> ck;
    AvailableSpace ac;
    std::optional<float> content_cross;  // cross size measured with the basis, at max-content
    float cross = 0;
    float main_pos = 0, cross_pos = 0;
    Align align = Align::Stretch;
    bool stretch = false;
    float outer_hyp() const { return hyp + m_ms + m_me; }
    float outer_target() const { return target + m_ms + m_me; }
};

// A half-open range of `items`. `cross` includes the items' margins, and `offset` counts from the
// cross axis's flex-start edge.
struct Line {
    std::size_t begin, end;
    float cross = 0, offset = 0;
};

// The callers pass the width of the containing block as the base for all four edges, the vertical
// ones included, as CSS does. An auto edge, or a percentage without a base, becomes 0, so `autos`
// (top, right, bottom, left) is the way to tell auto from a real zero.
Edges resolve_edges(const LengthEdges& e, std::optional<float> base, bool* autos = nullptr) {
    auto r = [&](const Length& l) { return l.resolve(base).value_or(0.0f); };
    if (autos) {
        autos[0] = e.top.is_auto(), autos[1] = e.right.is_auto(), autos[2] = e.bottom.is_auto(), autos[3] = e.left.is_auto();
    }
    return {r(e.top), r(e.right), r(e.bottom), r(e.left)};
}

// Sizes, padding, borders and gaps cannot be negative (only margins and insets can); a negative
// value counts as zero.
float resolve_max(const Length& l, std::optional<float> base) { return std::max(0.0f, l.resolve(base).value_or(kInf)); }
float resolve_min(const Length& l, std::optional<float> base) { return std::max(0.0f, l.resolve(base).value_or(0.0f)); }
// Unlike the two limits above, an unresolved size stays empty, so that callers can size the box
// from its content.
std::optional<float> resolve_size(const Length& l, std::optional<float> base) {
    auto v = l.resolve(base);
    if (v) v = std::max(0.0f, *v);
    return v;
}
Edges padding_edges(const LengthEdges& e, std::optional<float> base) {
    const Edges p = resolve_edges(e, base);
    return {std::max(0.0f, p.top), std::max(0.0f, p.right), std::max(0.0f, p.bottom), std::max(0.0f, p.left)};
}
bool is_percent(const Length& l) { return l.kind == Length::Kind::Percent; }
// The result becomes `own_percent`, from which ancestors derive `percent_below`. A new style
// length that accepts percentages has to be added here, or cached sizes would be shared between
// calls that resolve it differently.
bool has_percent(const Style& s) {
    auto p = is_percent;
    auto e = [&](const LengthEdges& x) { return p(x.top) || p(x.right) || p(x.bottom) || p(x.left); };
    return p(s.size.width) || p(s.size.height) || p(s.min_size.width) || p(s.min_size.height) || p(s.max_size.width) ||
           p(s.max_size.height) || p(s.flex_basis) || e(s.padding) || e(s.margin) || e(s.inset);
}

Edges borders(const Style& s) {
    const Edges& b = s.border_widths;
    return {std::max(0.0f, b.top), std::max(0.0f, b.right), std::max(0.0f, b.bottom), std::max(0.0f, b.left)};
}

}  // namespace

// Ids start from 0 again afterwards, so ids handed out earlier no longer name their old nodes. The
// measurement cache is not touched here; `compute` empties it before use.
void LayoutEngine::clear() {
    nodes_.clear();
    children_.clear();
}

LayoutId LayoutEngine::add_node(const Style& style, std::span<const LayoutId> children) {
    NB_VERIFY(style.align_items != Align::Baseline && style.align_self != Align::Baseline,
              "ui: baseline alignment is not supported; centre the row or give its items equal line heights");
    // The id is the index in `nodes_`. The children are looked up by id below, so they must have
    // been added already, which makes a child's id smaller than its parent's.
    const auto id = static_cast<LayoutId>(nodes_.size());
    Node n;
    // Only the address is kept, so the style must stay alive and in place until the last `compute`
    // on this tree.
    n.style = &style;
    n.first_child = static_cast<std::uint32_t>(children_.size());
    n.child_count = static_cast<std::uint32_t>(children.size());
    n.own_percent = has_percent(style);
    const LengthEdges& p = style.padding;
    // These flags tell whether the node's own result depends on the containing block's width or
    // height. Width, height, margin and flex-basis are missing on purpose: the parent resolves
    // them and passes the outcome in as known sizes.
    n.cb_w = is_percent(p.top) || is_percent(p.right) || is_percent(p.bottom) || is_percent(p.left) ||
             is_percent(style.min_size.width) || is_percent(style.max_size.width);
    n.cb_h = is_percent(style.min_size.height) || is_percent(style.max_size.height);
    // Covers all descendants but not the node itself, because its own percentages resolve against
    // the parent and not against its own height.
    for (LayoutId c : children) n.percent_below |= nodes_[c].own_percent || nodes_[c].percent_below;
    children_.insert(children_.end(), children.begin(), children.end());
    nodes_.push_back(std::move(n));
    for (LayoutId c : children) nodes_[c].parent = id;
    return id;
}

LayoutId LayoutEngine::add_measured(const Style& style, MeasureFn measure) {
    const LayoutId id = add_node(style, {});
    nodes_[id].measure = std::move(measure);
    return id;
}


void LayoutEngine::compute(LayoutId root, Size available) {
    // The list heads are indices into `cache_`, so both must be reset together. Entries of an
    // earlier run would answer for a different available size or changed styles.
    for (auto& n : nodes_) n.cache_head = UINT32_MAX, n.measured = 0;
    cache_.clear();
    const Style& s = *nodes_[root].style;
    const Opt2 cb{available.width, available.height};
    const Edges pad = padding_edges(s.padding, available.width);
    const float pbw = pad.horizontal() + borders(s).horizontal();
    const float pbh = pad.vertical() + borders(s).vertical();
    const Edges margin = resolve_edges(s.margin, available.width);
    // The root behaves like a block: an auto width fills the space less its margins, so 800
    // available with margins of 10 on both sides gives 780. An auto height stays open and comes
    // from the content.
    std::optional<float> w = resolve_size(s.size.width, available.width);
    if (!w) w = available.width - margin.horizontal();
    w = std::max(pbw, clamp_between(*w, resolve_min(s.min_size.width, available.width), resolve_max(s.max_size.width, available.width)));
    std::optional<float> h = resolve_size(s.size.height, available.height);
    if (h) h = std::max(pbh, clamp_between(*h, resolve_min(s.min_size.height, available.height), resolve_max(s.max_size.height, available.height)));
    // The height counts as definite just when the root's style sets it; otherwise percentage
    // heights of its children stay unresolved.
    compute_node(root, {w, h, h.has_value()}, AvailableSpace::definite(*w), AvailableSpace::definite(available.height), cb, true);
    nodes_[root].pos = {margin.left, margin.top};
    // Children are added before their parents, so walking down the ids visits parents first.
    for (LayoutId i = static_cast<LayoutId>(nodes_.size()); i-- > 0;) {
        Node& n = nodes_[i];
        // A node without a parent starts from its own position; any other adds its offset to the
        // parent's position, which this loop has already finished.
        n.abs = n.parent == UINT32_MAX ? n.pos : nodes_[n.parent].abs + n.pos;
    }
}

// A measurement keyed on no more than it depends on, so that calls differing in nothing else
// share a cache entry: on a deep tree every extra distinction multiplies the calls below.
LayoutEngine::CacheEntry LayoutEngine::cache_key(const Node& n, Opt2 known, AvailableSpace aw, AvailableSpace ah, Opt2 cb) const {
    CacheEntry k{};
    k.known = known;
    // Only percentages below resolve against a definite height.
    k.known.definite_h = known.h && known.definite_h && n.percent_below;
    // A container sizes a known axis without the space on offer (a measure function may still
    // look at it).
    const bool container = !n.measure && n.child_count > 0;
    k.aw = container && known.w ? AvailableSpace{} : aw;
    k.ah = container && known.h ? AvailableSpace{} : ah;
    // The containing block enters the key only if the node's own padding or limits are
    // percentages. Otherwise the field keeps its default, and calls from differently sized
    // containers share one entry.
    if (n.cb_w) k.cb.w = cb.w;
    if (n.cb_h) k.cb.h = cb.h;
    return k;
}

// Known sizes are used as they are, without clamping, because the caller has already applied the
// limits; an open side is measured and clamped here. With `perform` the node's size and content
// extent are stored, but its position is left to the caller. The cache is skipped in that case,
// since a cached size would leave the children unplaced.
Size LayoutEngine::compute_node(LayoutId id, Opt2 known, AvailableSpace aw, AvailableSpace ah, Opt2 cb, bool perform) {
    Node& n = nodes_[id];
    const CacheEntry key = perform ? CacheEntry{} : cache_key(n, known, aw, ah, cb);
    if (!perform) {
        for (std::uint32_t i = n.cache_head; i != UINT32_MAX; i = cache_[i].next) {
            const CacheEntry& e = cache_[i];
            if (e.known == key.known && e.aw == key.aw && e.ah == key.ah && e.cb == key.cb) {
                // A hit must restore this as well, because callers read `natural_` straight after
                // a measuring call and cannot tell a hit from a fresh result.
                natural_ = e.natural;
                return e.result;
            }
        }
    }
    Size result;
    if (n.measure || n.child_count == 0) {
        const Style& s = *n.style;
        const Edges pad = padding_edges(s.padding, cb.w);
        const float pbw = pad.horizontal() + borders(s).horizontal();
        const float pbh = pad.vertical() + borders(s).vertical();
        Size content;
        // With both sides known the measure function has nothing to decide and is not called. It
        // works on the content box, so padding and border are taken off what it gets and added
        // back to what it returns.
        if (n.measure && !(known.w && known.h))
            content = n.measure(sub(known.w, pbw), sub(known.h, pbh), shrink(aw, pbw), shrink(ah, pbh));
        // Kept before the min and max limits apply, because a flex container needs the unclamped
        // size as the item's flex basis.
        natural_ = {known.w ? *known.w : content.width + pbw, known.h ? *known.h : content.height + pbh};
        result.width = known.w ? *known.w
                               : std::max(pbw, clamp_between(content.width + pbw, resolve_min(s.min_size.width, cb.w),
                                                             resolve_max(s.max_size.width, cb.w)));
        result.height = known.h ? *known.h
                                : std::max(pbh, clamp_between(content.height + pbh, resolve_min(s.min_size.height, cb.h),
                                                              resolve_max(s.max_size.height, cb.h)));
        if (perform) n.content = result;
    } else {
        result = flex_layout(id, known, aw, ah, cb, perform);
    }
    if (perform)
        nodes_[id].size = result;
    else {
        Node& m = nodes_[id];
        ++m.measured;
        // The entry is put at the head of the node's list. The nested calls may have grown and
        // moved `cache_` in the meantime, which is why the links are indices and not pointers.
        cache_.push_back({key.known, key.aw, key.ah, key.cb, result, natural_, m.cache_head});
        m.cache_head = static_cast<std::uint32_t>(cache_.size() - 1);
    }
    return result;
}

// The order is fixed by what each step needs: item bases, the container's main size, the split
// into lines, flexing, cross sizes, line sizes, and alignment. Until the end all positions count
// from the flex-start edges, and reversed axes are mirrored just before the children are stored. A
// measuring call returns before that and leaves the children's sizes and positions alone.
Size LayoutEngine::flex_layout(LayoutId id, Opt2 known, AvailableSpace aw, AvailableSpace ah, Opt2 cb, bool perform) {
    const Style& s = *nodes_[id].style;
    const bool row = s.flex_direction == FlexDirection::Row || s.flex_direction == FlexDirection::RowReverse;
    const bool rev = s.flex_direction == FlexDirection::RowReverse || s.flex_direction == FlexDirection::ColumnReverse;
    const bool wrap = s.flex_wrap != FlexWrap::NoWrap;
    const bool wrap_rev = s.flex_wrap == FlexWrap::WrapReverse;

    const Edges pad = padding_edges(s.padding, cb.w);
    const Edges border = borders(s);
    const float pb_w = pad.horizontal() + border.horizontal();
    const float pb_h = pad.vertical() + border.vertical();
    const float pb_main = row ? pb_w : pb_h, pb_cross = row ? pb_h : pb_w;

    const float own_min_w = resolve_min(s.min_size.width, cb.w), own_max_w = resolve_max(s.max_size.width, cb.w);
    const float own_min_h = resolve_min(s.min_size.height, cb.h), own_max_h = resolve_max(s.max_size.height, cb.h);
    const float own_min_main = row ? own_min_w : own_min_h, own_max_main = row ? own_max_w : own_max_h;
    const float own_min_cross = row ? own_min_h : own_min_w, own_max_cross = row ? own_max_h : own_max_w;

    const std::optional<float> inner_w = sub(known.w, pb_w), inner_h = sub(known.h, pb_h);
    const std::optional<float> inner_main = row ? inner_w : inner_h;
    std::optional<float> inner_cross = row ? inner_h : inner_w;
    // Percentages resolve against a known width, but only against a definite height: one that
    // came from content is not.
    const bool definite_h = known.h && known.definite_h;
    const std::optional<float> pct_h = definite_h ? inner_h : std::nullopt;
    const std::optional<float> pct_main = row ? inner_w : pct_h, pct_cross = row ? pct_h : inner_w;
    const bool main_definite = row ? inner_w.has_value() : definite_h;
    const AvailableSpace avail_main = shrink(row ? aw : ah, pb_main);
    const AvailableSpace avail_cross = shrink(row ? ah : aw, pb_cross);
    const float gap_main = std::max(0.0f, row ? s.gap.width : s.gap.height);
    const float gap_cross = std::max(0.0f, row ? s.gap.height : s.gap.width);
    // Children get the height only if it is definite, so a percentage height inside a container
    // sized by its content stays unresolved instead of depending on itself.
    const Opt2 child_cb{inner_w, pct_h};

    auto mk = [&](float main, float cross) { return row ? Opt2{main, cross} : Opt2{cross, main}; };
    // Sizes for a child; `definite` tells whether the one that is its height counts as definite.
    auto mk_opt = [&](const std::optional<float>& main, const std::optional<float>& cross, bool definite) {
        Opt2 o;
        (row ? o.w : o.h) = main;
        (row ? o.h : o.w) = cross;
        // The flag is meaningful only together with a height, so it is dropped when the height is
        // open; otherwise equal questions would get different cache keys.
        o.definite_h = definite && o.h;
        return o;
    };
    auto main_of = [&](Size sz) { return row ? sz.width : sz.height; };
    auto cross_of = [&](Size sz) { return row ? sz.height : sz.width; };
    auto measure = [&](LayoutId c, Opt2 k, AvailableSpace am, AvailableSpace ac) {
        // The space arrives as main and cross, while `compute_node` expects width and height, so a
        // column swaps the two.
        return row ? compute_node(c, k, am, ac, child_cb, false) : compute_node(c, k, ac, am, child_cb, false);
    };

    auto ensure_min = [&](Item& it) {
        // The flag makes repeated calls cheap, so each place that needs the real minimum can ask
        // for it without knowing whether it was found before.
        if (!it.min_pending) return;
        it.min_pending = false;
        // A box's min-content height is its max-content height, so in a column the basis
        // measurement serves (and is cached) for both.
        float content_min = main_of(measure(it.id, mk_opt(std::nullopt, it.ck, it.ck_definite),
                                            row ? AvailableSpace::min_content() : AvailableSpace::max_content(), it.ac));
        // The item's own size caps its automatic minimum: content that needs 120 in an item of
        // width 80 gives a minimum of 80.
        if (it.size_main) content_min = std::min(content_min, *it.size_main);
        it.min_main = std::max(it.pb_main, std::min(content_min, it.max_main));
        it.content_min = it.min_main;
        // With an own size the value may have been cut to it, so it is not marked as a pure
        // content measurement for the row sizing below.
        it.content_min_measured = !it.size_main;
        // The earlier value was clamped with the provisional minimum and may now be too small.
        it.hyp = clamp_between(it.basis, it.min_main, it.max_main);
    };

    // Flex items.
    std::pmr::vector<Item> items(&pool_);
    std::pmr::vector<LayoutId> absolutes(&pool_);
    const std::uint32_t first = nodes_[id].first_child, count = nodes_[id].child_count;
    items.reserve(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        const LayoutId c = children_[first + k];
        const Style& cs = *nodes_[c].style;
        // A hidden child never becomes an item, so it adds neither size nor gap. Its old box is
        // zeroed in the performing pass alone.
        if (cs.display == Display::None) {
            if (perform) nodes_[c].pos = {}, nodes_[c].size = {};
            continue;
        }
        if (cs.position == Position::Absolute) {
            // Absolute children take no space in the lines and need the container's final size, so
            // they are set aside until the end.
            absolutes.push_back(c);
            continue;
        }
        Item it{};
        it.id = c;
        it.st = &cs;
        it.grow = std::max(0.0f, cs.flex_grow);
        it.shrink = std::max(0.0f, cs.flex_shrink);
        bool autos[4];
        // While the container's own width is still being measured `inner_w` is empty, and
        // percentage margins and padding count as 0.
        const Edges m = resolve_edges(cs.margin, inner_w, autos);  // top right bottom left
        const Edges cpad = padding_edges(cs.padding, inner_w);
        const float cpb_w = cpad.horizontal() + borders(cs).horizontal();
        const float cpb_h = cpad.vertical() + borders(cs).vertical();
        // The physical edges are mapped to flex-start and flex-end, so the steps below need not
        // know the direction. In a reversed row a right margin of 8 becomes `m_ms`, as that row
        // starts at the right.
        if (row) {
            it.m_ms = rev ? m.right : m.left, it.a_ms = rev ? autos[1] : autos[3];
            it.m_me = rev ? m.left : m.right, it.a_me = rev ? autos[3] : autos[1];
            it.m_cs = wrap_rev ? m.bottom : m.top, it.a_cs = wrap_rev ? autos[2] : autos[0];
            it.m_ce = wrap_rev ? m.top : m.bottom, it.a_ce = wrap_rev ? autos[0] : autos[2];
        } else {
            it.m_ms = rev ? m.bottom : m.top, it.a_ms = rev ? autos[2] : autos[0];
            it.m_me = rev ? m.top : m.bottom, it.a_me = rev ? autos[0] : autos[2];
            it.m_cs = wrap_rev ? m.right : m.left, it.a_cs = wrap_rev ? autos[1] : autos[3];
            it.m_ce = wrap_rev ? m.left : m.right, it.a_ce = wrap_rev ? autos[3] : autos[1];
        }
        it.pb_main = row ? cpb_w : cpb_h;
        it.pb_cross = row ? cpb_h : cpb_w;
        const std::optional<float> sw = resolve_size(cs.size.width, inner_w), sh = resolve_size(cs.size.height, pct_h);
        it.size_main = row ? sw : sh;
        it.size_cross = row ? sh : sw;
        const Length& min_m = row ? cs.min_size.width : cs.min_size.height;
        const Length& max_m = row ? cs.max_size.width : cs.max_size.height;
        const Length& min_c = row ? cs.min_size.height : cs.min_size.width;
        const Length& max_c = row ? cs.max_size.height : cs.max_size.width;
        it.max_main = std::max(it.pb_main, resolve_max(max_m, pct_main));
        it.max_cross = std::max(it.pb_cross, resolve_max(max_c, pct_cross));
        it.min_cross = std::max(it.pb_cross, resolve_min(min_c, pct_cross));
        // The main size is raised to padding and border but not clamped to min and max: flexing
        // starts from the unclamped basis, and the limits go into `hyp`. The cross size is not
        // flexed, so the next line can clamp it at once.
        if (it.size_main) it.size_main = std::max(*it.size_main, it.pb_main);
        if (it.size_cross) it.size_cross = clamp_between(std::max(*it.size_cross, it.pb_cross), it.min_cross, it.max_cross);
        it.align = cs.align_self == Align::Auto ? s.align_items : cs.align_self;
        // A percentage cross size that cannot resolve acts as auto for sizing, yet still keeps
        // the item from stretching.
        it.stretch = it.align == Align::Stretch && (row ? cs.size.height : cs.size.width).is_auto() && !it.a_cs && !it.a_ce;

        // The cross size the item gets before flexing: its own, or the container's when stretched.
        std::optional<float> ck = it.size_cross;
        bool ck_definite = true;
        // Stretching can be foreseen only in a container that does not wrap, where the single line
        // is as thick as the container. With wrapping, a line's size is unknown until its items
        // are measured.
        if (!ck && it.stretch && inner_cross && !wrap) {
            ck = clamp_between(std::max(0.0f, *inner_cross - it.m_cs - it.m_ce), it.min_cross, it.max_cross);
            // In a row the stretched size is a height, and it is as definite as the container's
            // own height.
            ck_definite = !row || definite_h;
        }
        const AvailableSpace ac = inner_cross ? AvailableSpace::definite(std::max(0.0f, *inner_cross - it.m_cs - it.m_ce))
                                              : shrink(avail_cross, it.m_cs + it.m_ce);
        // In a column, an item's height is found at its fit-content width, which percentages
        // below it resolve against.
        if (!row && !ck && nodes_[c].percent_below)
            ck = clamp_between(measure(c, {}, AvailableSpace::max_content(), ac).width, it.min_cross, it.max_cross);

        // A basis in pixels wins over the item's size: basis 0 with width 200 starts from 0. The
        // width still caps the automatic minimum and still counts when a row looks for its own
        // intrinsic width.
        const Length& fb = cs.flex_basis;
        std::optional<float> basis;
        if (fb.kind == Length::Kind::Px)
            basis = fb.value;
        else if (fb.kind == Length::Kind::Percent && pct_main)
            basis = fb.value * *pct_main;
        // A percentage of an indefinite height acts as content; of a width not known yet (while
        // the row's own width is being found) as auto.
        bool basis_from_size = false;
        if (!basis && (fb.is_auto() || row) && it.size_main) basis = it.size_main, basis_from_size = true;
        it.basis_definite = basis.has_value();
        it.basis_from_size = basis_from_size;
        it.ck = ck;
        it.ck_definite = ck_definite;
        it.ac = ac;
        const bool empty_leaf = nodes_[c].child_count == 0 && !nodes_[c].measure;
        if (basis) {
            it.basis = std::max(*basis, it.pb_main);
        } else {
            it.basis_from_content = true;
            // Without children or a measure function there is no content, so padding and border
            // are the whole size and a measurement is saved.
            if (empty_leaf) {
                it.basis = it.pb_main;
            } else {
                // Taken from content before the item's own min and max sizes clamp it.
                const Size sz = measure(c, mk_opt(std::nullopt, ck, ck_definite), AvailableSpace::max_content(), ac);
                // `natural_` belongs to the measurement just made; another one placed between the
                // two lines would replace it.
                it.basis = main_of(natural_);
                // Laid out at its max-content size, the item already told its cross size for that size.
                if (!ck) it.content_cross = cross_of(sz);
            }
        }
        // The automatic minimum size: content-based unless the item clips its content. It costs a
        // measurement, so where the minimum cannot exceed the basis it waits until a shrinking line
        // or a min-content sizing needs it.
        const Overflow ov = row ? cs.overflow_x : cs.overflow_y;
        // An explicit minimum replaces the automatic one. An item that clips its content may
        // shrink down to its padding and border, whereas a visible one stops at its min-content
        // size.
        if (!min_m.is_auto()) {
            it.min_main = std::max(it.pb_main, resolve_min(min_m, pct_main));
        } else if (ov != Overflow::Visible || empty_leaf) {
            it.min_main = it.pb_main;
        } else {
            it.min_pending = true;
            it.min_main = it.pb_main;
        }
        it.content_min = it.min_main;
        it.hyp = clamp_between(it.basis, it.min_main, it.max_main);
        // The automatic minimum never exceeds the item's own size or its content size, so only a
        // basis set by flex-basis can fall below it.
        if (it.min_pending && !it.basis_from_content && !basis_from_size) ensure_min(it);
        items.push_back(it);
    }

    // The container's inner main size: given; for a row, fit-content between its min- and
    // max-content sizes; for a column, its content's height, found once the lines are.
    float container_main = 0, natural_main = 0;
    if (inner_main) {
        container_main = *inner_main;
    } else if (row) {
        // The intrinsic sizes of a row: each item contributes its width, else its content, within
        // its min and max; but an item that may not grow (or shrink) to that from its flex base
        // size contributes the base size. A wrapping row is at least as wide as its widest item.
        auto max_contribution = [&](Item& it) {
            if (it.basis_from_content || it.basis_from_size) return it.hyp;
            if (it.size_main) return clamp_between(*it.size_main, it.min_main, it.max_main);
            // Called for its side effect: the unclamped width is read from `natural_` on the next
            // line.
            measure(it.id, mk_opt(std::nullopt, it.ck, it.ck_definite), AvailableSpace::max_content(), it.ac);
            return clamp_between(main_of(natural_), it.min_main, it.max_main);
        };
        auto min_contribution = [&](Item& it) {
            // Has to come first, because `min_main` may still be the provisional padding and
            // border.
            ensure_min(it);
            if (it.size_main) return clamp_between(*it.size_main, it.min_main, it.max_main);
            if (it.content_min_measured) return clamp_between(it.content_min, it.min_main, it.max_main);
            measure(it.id, mk_opt(std::nullopt, it.ck, it.ck_definite), AvailableSpace::min_content(), it.ac);
            return clamp_between(std::min(main_of(natural_), it.max_main), it.min_main, it.max_main);
        };
        auto flexed_line = [&](auto&& contribution_of) {
            // Without this the unsigned `size() - 1` below would wrap around to a huge count.
            if (items.empty()) return 0.0f;
            float total = gap_main * static_cast<float>(items.size() - 1);
            for (Item& it : items) {
                float c = contribution_of(it);
                // An item with basis 100 and content 150 that cannot grow contributes 100, since
                // it would stay at that width anyway.
                if ((c > it.basis && it.grow == 0) || (c < it.basis && it.shrink == 0))
                    c = clamp_between(it.basis, it.min_main, it.max_main);
                it.contribution = c;
                total += c + it.m_ms + it.m_me;
            }
            return total;
        };
        auto min_content = [&] {
            if (!wrap) return flexed_line(min_contribution);
            float widest = 0;
            for (Item& it : items) widest = std::max(widest, min_contribution(it) + it.m_ms + it.m_me);
            return widest;
        };
        // Negative margins can pull a wrapping row's sum below its widest item.
        float max_content = flexed_line(max_contribution);
        if (wrap) max_content = std::max(max_content, min_content());
        // This is fit-content. With min-content 100 and max-content 400, an offer of 250 gives
        // 250, an offer of 60 gives 100 and an offer of 500 gives 400. The min-content size costs
        // extra measurements, so it is computed in the branches that use it.
        float size = max_content;
        if (avail_main.kind == AvailableSpace::Kind::MinContent)
            size = min_content();
        else if (avail_main.kind == AvailableSpace::Kind::Definite && max_content > avail_main.value)
            size = std::min(max_content, std::max(min_content(), avail_main.value));
        // The natural size ignores the container's own min and max, since its parent wants that
        // value as a basis. The size used for layout respects them.
        natural_main = size + pb_main;
        container_main = std::max(0.0f, clamp_between(size + pb_main, own_min_main, own_max_main) - pb_main);
    }

    // Lines. A column of auto height breaks them only at its max-height.
    const float limit = inner_main || row ? container_main : std::max(0.0f, own_max_main - pb_main);
    std::pmr::vector<Line> lines(&pool_);
    {
        std::size_t b = 0;
        // The second condition makes one empty line when there are no items. Later steps index
        // `lines[0]` and subtract 1 from the number of lines, so the vector must not be empty.
        while (b < items.size() || (lines.empty() && items.empty())) {
            std::size_t e = b;
            float used = 0;
            while (e < items.size()) {
                const float add = items[e].outer_hyp() + (e > b ? gap_main : 0);
                // A line takes its first item even if that is too wide, or the loop would not
                // advance. The small tolerance keeps items that fill the line exactly from
                // wrapping through rounding. With limit 300, gap 10 and items of 100, the sums are
                // 100, 210 and 320, so the third starts a new line.
                if (wrap && e > b && used + add > limit + 1e-4f) break;
                used += add;
                ++e;
            }
            lines.push_back({b, e});
            b = e;
            if (items.empty()) break;
        }
    }
    // A column of open height is as tall as its longest line, and the flexing below then works
    // against that height after the container's min and max.
    if (!inner_main && !row) {
        float longest = 0;
        for (const Line& l : lines) {
            float used = 0;
            for (std::size_t i = l.begin; i < l.end; ++i) used += items[i].outer_hyp() + (i > l.begin ? gap_main : 0);
            longest = std::max(longest, used);
        }
        natural_main = longest + pb_main;
        container_main = std::max(0.0f, clamp_between(longest + pb_main, own_min_main, own_max_main) - pb_main);
    }

    // Resolve the flexible lengths of each line.
    for (const Line& l : lines) {
        float sum_hyp = 0;
        for (std::size_t i = l.begin; i < l.end; ++i) sum_hyp += items[i].outer_hyp();
        const float gaps = l.end > l.begin ? gap_main * static_cast<float>(l.end - l.begin - 1) : 0;
        // The direction is decided once per line from the clamped sizes and stays the same through
        // all passes below.
        const bool growing = sum_hyp + gaps < container_main;
        // Must run before the targets are taken from `hyp`, which it can raise. Items that cannot
        // shrink do not need it, as they are frozen at `hyp` anyway.
        if (!growing)
            for (std::size_t i = l.begin; i < l.end; ++i)
                if (items[i].shrink > 0) ensure_min(items[i]);
        for (std::size_t i = l.begin; i < l.end; ++i) {
            Item& it = items[i];
            it.target = it.hyp;
            const float factor = growing ? it.grow : it.shrink;
            // Items that cannot move in this direction are settled at once: those with a zero
            // factor, and those whose limit already pushed them the other way, such as a basis of
            // 200 cut to 150 by the maximum while the line grows.
            it.frozen = factor == 0 || (growing && it.basis > it.hyp) || (!growing && it.basis < it.hyp);
        }
        auto free_space = [&] {
            float used = gaps;
            for (std::size_t i = l.begin; i < l.end; ++i) {
                const Item& it = items[i];
                // Settled items count with their final size, the others with their basis, because
                // every pass hands out the space from the basis anew.
                used += (it.frozen ? it.target : it.basis) + it.m_ms + it.m_me;
            }
            return container_main - used;
        };
        const float initial_free = free_space();
        // A pass shares the space, clamps the results and freezes the items whose clamping decides
        // the balance. Each pass freezes at least one item, and the guard bounds the loop in any
        // case. The targets left by a pass are already within their limits.
        for (int guard = 0; guard < 64; ++guard) {
            bool any = false;
            for (std::size_t i = l.begin; i < l.end; ++i) any |= !items[i].frozen;
            if (!any) break;
            float remaining = free_space();
            float factors = 0;
            for (std::size_t i = l.begin; i < l.end; ++i)
                if (!items[i].frozen) factors += growing ? items[i].grow : items[i].shrink;
            // Factors that sum to less than 1 take just that part of the space: a lone item with
            // grow 0.5 and 100 free gets 50, not 100.
            if (factors < 1) {
                const float scaled = initial_free * factors;
                if (std::abs(scaled) < std::abs(remaining)) remaining = scaled;
            }
            if (growing) {
                for (std::size_t i = l.begin; i < l.end; ++i) {
                    Item& it = items[i];
                    // In a 300 wide line, bases of 50 and 100 with grow 1 and 2 leave 150 free and
                    // end at 100 and 200.
                    if (!it.frozen) it.target = it.basis + (factors > 0 ? remaining * it.grow / factors : 0);
                }
            } else {
                float scaled_sum = 0;
                for (std::size_t i = l.begin; i < l.end; ++i)
                    if (!items[i].frozen) scaled_sum += items[i].shrink * (items[i].basis - items[i].pb_main);
                for (std::size_t i = l.begin; i < l.end; ++i) {
                    Item& it = items[i];
                    if (it.frozen) continue;
                    const float scaled = it.shrink * (it.basis - it.pb_main);
                    it.target = it.basis + (scaled_sum > 0 ? remaining * scaled / scaled_sum : 0);
                }
            }
            float total = 0;
            for (std::size_t i = l.begin; i < l.end; ++i) {
                Item& it = items[i];
                if (it.frozen) continue;
                const float clamped = clamp_between(it.target, it.min_main, it.max_main);
                // Positive when a minimum raised the item, negative when a maximum cut it. The
                // sign of the sum tells which kind outweighs the other.
                it.violation = clamped - it.target;
                it.target = clamped;
                total += it.violation;
            }
            for (std::size_t i = l.begin; i < l.end; ++i) {
                Item& it = items[i];
                if (it.frozen) continue;
                // Only the outweighing kind is frozen, and the rest share what is left. If the 300
                // item above has a minimum of 250, it is fixed there with a violation of 25; the
                // next pass has -50 to share and the other item ends at 50.
                if (total == 0 || (total > 0 && it.violation > 0) || (total < 0 && it.violation < 0)) it.frozen = true;
            }
        }
    }

    // Hypothetical cross sizes.
    for (Item& it : items) {
        if (it.size_cross) {
            it.cross = *it.size_cross;
            continue;
        }
        std::optional<float> ck;
        if (it.stretch && inner_cross && !wrap)
            ck = clamp_between(std::max(0.0f, *inner_cross - it.m_cs - it.m_ce), it.min_cross, it.max_cross);
        if (ck) {
            it.cross = *ck;
            continue;
        }
        // Not where percentages below would resolve differently now that the width is known.
        if (it.content_cross && it.target == it.basis && !nodes_[it.id].percent_below) {
            it.cross = clamp_between(*it.content_cross, it.min_cross, it.max_cross);
            continue;
        }
        const AvailableSpace ac = inner_cross ? AvailableSpace::definite(std::max(0.0f, *inner_cross - it.m_cs - it.m_ce))
                                              : shrink(avail_cross, it.m_cs + it.m_ce);
        // While this column's own width is being found, a wrapping column in it measures its
        // width with the percentage heights below it unresolved, as a browser's intrinsic width
        // does; the lines they break at its final height may then overflow that width.
        const Style& cs = *it.st;
        const bool lines_below = !row && !inner_cross && !it.size_main && cs.flex_wrap != FlexWrap::NoWrap &&
                                 (cs.flex_direction == FlexDirection::Column || cs.flex_direction == FlexDirection::ColumnReverse);
        // The cross size is asked for with the flexed main size as known, because it can depend on
        // it: text in a narrower item may need more lines.
        const Size sz = measure(it.id, mk_opt(it.target, std::nullopt, !lines_below && (main_definite || it.basis_definite)),
                                AvailableSpace::definite(it.target), ac);
        it.cross = clamp_between(cross_of(sz), it.min_cross, it.max_cross);
    }

    // Line cross sizes and the container's inner cross size.
    for (Line& l : lines) {
        // Starts at zero, so negative margins cannot make a line thinner than nothing.
        l.cross = 0;
        for (std::size_t i = l.begin; i < l.end; ++i)
            l.cross = std::max(l.cross, items[i].cross + items[i].m_cs + items[i].m_ce);
    }
    float container_cross, natural_cross = 0;
    if (!wrap && inner_cross) {
        container_cross = *inner_cross;
        // A single line takes the whole known cross size, whatever its items need, so that
        // alignment and stretching work against the container and not the tallest item.
        lines[0].cross = container_cross;
    } else {
        float sum = 0;
        for (const Line& l : lines) sum += l.cross;
        sum += gap_cross * static_cast<float>(lines.size() > 0 ? lines.size() - 1 : 0);
        // At its min-content width a wrapping column is as wide as its widest item.
        if (wrap && !row && avail_cross.kind == AvailableSpace::Kind::MinContent) {
            sum = 0;
            for (const Line& l : lines) sum = std::max(sum, l.cross);
        }
        natural_cross = sum + pb_cross;
        container_cross =
            inner_cross ? *inner_cross : std::max(0.0f, clamp_between(sum + pb_cross, own_min_cross, own_max_cross) - pb_cross);
        // The clamped size counts here too: with a minimum height of 100 and items 40 tall, the
        // line is 100, and centred items get an offset of 30.
        if (!wrap) lines[0].cross = container_cross;
    }

    // Distribute the lines (align-content).
    {
        float sum = 0;
        for (const Line& l : lines) sum += l.cross;
        sum += gap_cross * static_cast<float>(lines.size() - 1);
        float free = container_cross - sum;
        float offset = 0, between = 0;
        const auto n = static_cast<float>(lines.size());
        Justify ac = s.align_content;
        // Start and End name fixed edges, while offsets here count from the flex-start edge, which
        // wrap-reverse moves to the other side. FlexStart and FlexEnd move along with it and need
        // no swap.
        if (wrap_rev && ac == Justify::Start) ac = Justify::End;
        else if (wrap_rev && ac == Justify::End) ac = Justify::Start;
        if (wrap) {
            if (ac == Justify::Stretch) {
                // The free space is shared equally and not in proportion: lines of 40 and 60 in a
                // container of 200 without gap become 90 and 110.
                if (free > 0)
                    for (Line& l : lines) l.cross += free / n;
            } else {
                std::tie(offset, between) = spread(ac, free, n, wrap_rev);
            }
        }
        float cursor = offset;
        for (Line& l : lines) {
            l.offset = cursor;
            cursor += l.cross + gap_cross + between;
        }
    }

    // Stretch, then place along both axes.
    for (const Line& l : lines) {
        for (std::size_t i = l.begin; i < l.end; ++i) {
            Item& it = items[i];
            // Waits until align-content has settled the line's size, which may have grown since
            // the item was first measured.
            if (it.stretch) it.cross = clamp_between(std::max(0.0f, l.cross - it.m_cs - it.m_ce), it.min_cross, it.max_cross);
        }
        float used = l.end > l.begin ? gap_main * static_cast<float>(l.end - l.begin - 1) : 0;
        int auto_margins = 0;
        for (std::size_t i = l.begin; i < l.end; ++i) {
            used += items[i].outer_target();
            auto_margins += items[i].a_ms + items[i].a_me;
        }
        float free = container_main - used;
        const auto n = static_cast<float>(l.end - l.begin);
        float offset = 0, between = 0;
        // Auto margins take the free space before justify-content sees it: with 60 free, one item
        // with both margins auto gets 30 on each side. If nothing is free they stay 0 and the
        // other branch places the line.
        if (auto_margins > 0 && free > 0) {
            const float each = free / static_cast<float>(auto_margins);
            for (std::size_t i = l.begin; i < l.end; ++i) {
                if (items[i].a_ms) items[i].m_ms = each;
                if (items[i].a_me) items[i].m_me = each;
            }
        } else {
            Justify j = s.justify_content;
            if (rev && j == Justify::Start) j = Justify::End;
            else if (rev && j == Justify::End) j = Justify::Start;
            std::tie(offset, between) = spread(j, free, n, rev);
        }
        float cursor = offset;
        for (std::size_t i = l.begin; i < l.end; ++i) {
            Item& it = items[i];
            it.main_pos = cursor + it.m_ms;
            // Adds the margins as just updated, so auto margins push the following items along
            // too.
            cursor += it.outer_target() + gap_main + between;

            const float cfree = l.cross - it.cross - it.m_cs - it.m_ce;
            float coff = 0;
            if (it.a_cs || it.a_ce) {
                const int k = it.a_cs + it.a_ce;
                // An item larger than its line gets no auto margin and sticks out past the end
                // edge, while centring below lets it stick out equally on both sides.
                const float each = cfree > 0 ? cfree / static_cast<float>(k) : 0;
                if (it.a_cs) coff = each;
            } else {
                Align a = it.align;
                if (wrap_rev && a == Align::Start) a = Align::End;
                else if (wrap_rev && a == Align::End) a = Align::Start;
                switch (a) {
                    case Align::FlexEnd:
                    case Align::End: coff = cfree; break;
                    case Align::Center: coff = cfree / 2; break;
                    // Start, flex-start and stretch leave the item at the line's start edge.
                    default: break;
                }
            }
            it.cross_pos = l.offset + coff + it.m_cs;
        }
    }

    Size result;
    result.width = known.w ? *known.w : (row ? container_main : container_cross) + pb_w;
    result.height = known.h ? *known.h : (row ? container_cross : container_main) + pb_h;
    // Only sizes found here are clamped. A known size comes from a caller that has applied the
    // limits, and changing it would break the agreement with the parent.
    if (!known.w) result.width = std::max(pb_w, clamp_between(result.width, own_min_w, own_max_w));
    if (!known.h) result.height = std::max(pb_h, clamp_between(result.height, own_min_h, own_max_h));
    const Size natural{known.w ? *known.w : row ? natural_main : natural_cross, known.h ? *known.h : row ? natural_cross : natural_main};
    if (!perform) {
        natural_ = natural;
        return result;
    }

    const float inner_main_final = row ? result.width - pb_w : result.height - pb_h;
    const float inner_cross_final = row ? result.height - pb_h : result.width - pb_w;
    // The width is settled by now and resolves percentages, but a height that came from the
    // content still does not.
    const Opt2 final_cb{result.width - pb_w, definite_h ? std::optional<float>(result.height - pb_h) : std::nullopt};
    Size reach{0, 0};
    for (Item& it : items) {
        float mp = it.main_pos, cp = it.cross_pos;
        // Mirrors the position within the final inner size: an item of 100 at position 0 in a
        // reversed row of 300 lands at 200.
        if (rev) mp = inner_main_final - mp - it.target;
        if (wrap_rev) cp = inner_cross_final - cp - it.cross;
        Point pos = row ? Point{mp, cp} : Point{cp, mp};
        // Stored positions count from the outer corner of the container's border box, so the
        // border and padding are added.
        pos = pos + Point{border.left + pad.left, border.top + pad.top};
        // Relative offsets move the box without moving its neighbours.
        const Style& cs = *it.st;
        // Left wins over right and top over bottom when both are set. A percentage offset without
        // a definite height moves nothing.
        if (auto l = cs.inset.left.resolve(final_cb.w)) pos.x += *l;
        else if (auto r = cs.inset.right.resolve(final_cb.w)) pos.x -= *r;
        if (auto t = cs.inset.top.resolve(final_cb.h)) pos.y += *t;
        else if (auto b = cs.inset.bottom.resolve(final_cb.h)) pos.y -= *b;
        // A stretched item's cross size counts as definite once its line's is known.
        Opt2 k = mk(it.target, it.cross);
        k.definite_h = row ? it.size_cross || it.stretch : main_definite || it.basis_definite;
        // Both sizes are fixed here, so the child cannot change them; the call lays out its
        // subtree.
        compute_node(it.id, k, AvailableSpace::definite(*k.w), AvailableSpace::definite(*k.h), final_cb, true);
        nodes_[it.id].pos = pos;
        reach.width = std::max(reach.width, pos.x + nodes_[it.id].size.width + (row ? it.m_me : it.m_ce));
        reach.height = std::max(reach.height, pos.y + nodes_[it.id].size.height + (row ? it.m_ce : it.m_me));
    }
    // Runs after `result` is final, since insets and percentages of these boxes refer to it.
    for (LayoutId c : absolutes) layout_absolute(id, c, result, border, pad);
    // The extent of the content is at least the box itself and larger where items overflow: a 200
    // wide box whose items reach 340, with 10 of right padding and 1 of border, has a content
    // width of 351. Absolute children do not count.
    nodes_[id].content = {std::max(result.width, reach.width + pad.right + border.right),
                          std::max(result.height, reach.height + pad.bottom + border.bottom)};
    return result;
}

// Sizes and places one absolute child against its direct parent. The width is settled before the
// height, as the height of the content depends on it, and the position comes last because it needs
// both.
void LayoutEngine::layout_absolute(LayoutId parent, LayoutId c, Size parent_size, const Edges& border, const Edges& pad) {
    const Style& ps = *nodes_[parent].style;
    const Style& cs = *nodes_[c].style;
    const Bounds pbox{{border.left, border.top},
                      {std::max(0.0f, parent_size.width - border.horizontal()), std::max(0.0f, parent_size.height - border.vertical())}};
    // Both sides are known here, so percentage heights of an absolute child resolve even if the
    // parent's height came from its content.
    const Opt2 cb{pbox.size.width, pbox.size.height};
    const auto l = cs.inset.left.resolve(cb.w), r = cs.inset.right.resolve(cb.w);
    const auto t = cs.inset.top.resolve(cb.h), b = cs.inset.bottom.resolve(cb.h);
    bool autos[4];  // top right bottom left
    Edges m = resolve_edges(cs.margin, cb.w, autos);
    const Edges cpad = padding_edges(cs.padding, cb.w);
    const float cpb_w = cpad.horizontal() + borders(cs).horizontal();
    const float cpb_h = cpad.vertical() + borders(cs).vertical();
    const float min_w = std::max(cpb_w, resolve_min(cs.min_size.width, cb.w)), max_w = resolve_max(cs.max_size.width, cb.w);
    const float min_h = std::max(cpb_h, resolve_min(cs.min_size.height, cb.h)), max_h = resolve_max(cs.max_size.height, cb.h);

    // The space between two insets, never below zero.
    const float span_w = l && r ? std::max(0.0f, pbox.size.width - *l - *r) : 0;
    const float span_h = t && b ? std::max(0.0f, pbox.size.height - *t - *b) : 0;
    // Between a top and a bottom inset, an align-self other than auto or stretch places the box
    // (at its content height when auto) instead of stretching it; auto margins place it first.
    const bool align_y = t && b && cs.align_self != Align::Auto && cs.align_self != Align::Stretch;
    std::optional<float> w = resolve_size(cs.size.width, cb.w), h = resolve_size(cs.size.height, cb.h);
    // Two insets fix an auto width: in a 200 wide padding box with insets 10 and 20 and margins of
    // 5, it is 170 - 10 = 160.
    if (!w && l && r) w = span_w - m.horizontal();
    if (!h && t && b && !align_y) h = span_h - m.vertical();
    if (w) w = clamp_between(std::max(*w, cpb_w), min_w, max_w);
    if (h) h = clamp_between(std::max(*h, cpb_h), min_h, max_h);
    // A height given or set by both insets is definite; one shrunk to fit the content is not.
    const bool definite_h = h.has_value();
    if (!w) {
        // Shrink to fit the space between the insets.
        const float avail = std::max(0.0f, pbox.size.width - l.value_or(0) - r.value_or(0) - m.horizontal());
        const Opt2 k{std::nullopt, h, definite_h};
        const float maxc = compute_node(c, k, AvailableSpace::max_content(), AvailableSpace::max_content(), cb, false).width;
        const float minc = compute_node(c, k, AvailableSpace::min_content(), AvailableSpace::max_content(), cb, false).width;
        // With 120 available, a min-content width of 80 and a max-content width of 300, the box
        // becomes 120 wide; with 50 available it stays at 80.
        w = clamp_between(std::min(std::max(minc, avail), maxc), min_w, max_w);
    }
    if (!h) {
        const float avail = std::max(0.0f, pbox.size.height - t.value_or(0) - b.value_or(0) - m.vertical());
        h = clamp_between(compute_node(c, {w, std::nullopt}, AvailableSpace::definite(*w), AvailableSpace::definite(avail), cb, false).height,
                          min_h, max_h);
    }
    compute_node(c, {w, h, definite_h}, AvailableSpace::definite(*w), AvailableSpace::definite(*h), cb, true);

    // Without insets, the box sits where it would as the only flex item.
    const bool row = ps.flex_direction == FlexDirection::Row || ps.flex_direction == FlexDirection::RowReverse;
    const bool rev = ps.flex_direction == FlexDirection::RowReverse || ps.flex_direction == FlexDirection::ColumnReverse;
    const bool wrap_rev = ps.flex_wrap == FlexWrap::WrapReverse;
    const Bounds content{{border.left + pad.left, border.top + pad.top},
                         {std::max(0.0f, parent_size.width - border.horizontal() - pad.horizontal()),
                          std::max(0.0f, parent_size.height - border.vertical() - pad.vertical())}};
    auto place = [](float start, float extent, float size, float m0, float m1, int where) {
        // where: 0 start, 1 center, 2 end
        const float free = extent - size - m0 - m1;
        return start + m0 + (where == 0 ? 0 : where == 1 ? free / 2 : free);
    };
    int main_where;
    // FlexStart and FlexEnd follow a reversed direction, Start and End do not. For a lone box
    // space-around and space-evenly mean the centre, and space-between means flex-start.
    switch (ps.justify_content) {
        case Justify::FlexEnd: main_where = rev ? 0 : 2; break;
        case Justify::End: main_where = 2; break;
        case Justify::Start: main_where = 0; break;
        case Justify::Center:
        case Justify::SpaceAround:
        case Justify::SpaceEvenly: main_where = 1; break;
        default: main_where = rev ? 2 : 0; break;
    }
    const Align a = cs.align_self == Align::Auto ? ps.align_items : cs.align_self;
    int cross_where;
    switch (a) {
        case Align::FlexEnd: cross_where = wrap_rev ? 0 : 2; break;
        case Align::End: cross_where = 2; break;
        case Align::Center: cross_where = 1; break;
        case Align::Start: cross_where = 0; break;
        default: cross_where = wrap_rev ? 2 : 0; break;
    }
    const int x_where = row ? main_where : cross_where, y_where = row ? cross_where : main_where;
    Point pos;
    if (l && r) {
        // Auto margins share what the box leaves between its insets; the right one takes an
        // overflow.
        const float free = span_w - *w - m.horizontal();
        if (autos[3] && autos[1]) {
            if (free < 0) m.right += free;
            else m.left += free / 2, m.right += free / 2;
        } else if (autos[3]) {
            // With only the left margin auto it takes the whole remainder, so the box rests
            // against its right inset. With only the right one auto nothing has to move.
            m.left += free;
        }
        pos.x = pbox.left() + *l + m.left;
    } else if (l) {
        pos.x = pbox.left() + *l + m.left;
    } else if (r) {
        pos.x = pbox.right() - *r - m.right - *w;
    } else {
        pos.x = place(content.left(), content.size.width, *w, m.left, m.right, x_where);
    }
    if (t && b) {
        const float free = span_h - *h - m.vertical();
        float off = 0;
        if (autos[0] && autos[2]) {
            // Two auto margins centre the box even when it is too tall, so an overflow is split
            // between top and bottom, unlike in the horizontal case.
            off = free / 2;
        } else if (autos[0]) {
            off = free;
        } else if (cs.align_self != Align::Auto && !autos[2]) {
            // Aligned along the vertical, whatever the flex direction. One too tall for its insets
            // moves back inside the padding box, grown by any negative inset, as far as it fits
            // there, else to that box's top.
            const Align v = cs.align_self;
            off = v == Align::Center ? free / 2 : v == Align::FlexEnd || v == Align::End ? free : 0;
            if (free < 0) {
                const float lo = std::min(pbox.top(), pbox.top() + *t), hi = std::max(pbox.bottom(), pbox.bottom() - *b);
                const float outer = *h + m.vertical(), top = pbox.top() + *t + off;
                // In a padding box 100 tall with insets of 20, a start-aligned box of 90 wants its
                // top at 20; it is moved to 10 so that its bottom rests at 100. A box of 120
                // cannot fit and starts at 0.
                off = (outer > hi - lo ? lo : std::clamp(top, lo, hi - outer)) - pbox.top() - *t;
            }
        }
        pos.y = pbox.top() + *t + m.top + off;

    } else if (t) {
        pos.y = pbox.top() + *t + m.top;
    } else if (b) {
        pos.y = pbox.bottom() - *b - m.bottom - *h;
    } else {
        pos.y = place(content.top(), content.size.height, *h, m.top, m.bottom, y_where);
    }
    // Relative to the parent's border box like any other child's position; `compute` adds the
    // parent's absolute position at the end.
    nodes_[c].pos = pos;
}

}  // namespace ui
