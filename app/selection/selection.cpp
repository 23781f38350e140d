/*
 * Turns pointer positions into a selection held as two points, each a piece key and a byte offset.
 * Each SelectableText adds its layout to the shared group while prepainted; part_at searches that
 * group for the nearest place, and the mouse functions store the result as an end of the
 * selection. A press starts a drag, moves count while it lasts, and the left release ends it and
 * may report a click. selected_range then clips the ordered ends to one piece, for painting or
 * copying.
 */
#include "app/selection/selection.hpp"

#include <algorithm>

#include "ui/text/text.hpp"

namespace selection {
namespace {

// UTF-8 continuation bytes have the form 10xxxxxx, so the top two bits decide.
bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Back to the start of the character holding byte `i` (at most the text's length).
std::size_t boundary_at_or_before(std::string_view s, std::size_t i) {
    // The text's length counts as a boundary: the loop stops there without reading past the end.
    i = std::min(i, s.size());
    while (i > 0 && i < s.size() && continuation(static_cast<unsigned char>(s[i]))) --i;
    return i;
}

std::size_t next_boundary(std::string_view s, std::size_t i) {
    if (i >= s.size()) return s.size();
    // Advances at least one byte even on a broken sequence, so loops stepping with this function
    // come to an end.
    ++i;
    while (i < s.size() && continuation(static_cast<unsigned char>(s[i]))) ++i;
    return i;
}

// The scalar value of the character starting at `i`; U+FFFD for a broken sequence.
char32_t decode_at(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xC3 >> 5 is 6, so two bytes. A stray continuation byte or
    // 0xFF matches no pattern and gives 0.
    const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0xFFFD;
    if (n == 1) return b;
    // Keeps the payload bits of the lead byte. For C3 A9: 0xC3 & 0x1F is 3, then (3 << 6) | 0x29
    // is 0xE9.
    char32_t c = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto x = static_cast<unsigned char>(s[i + k]);
        if (!continuation(x)) return 0xFFFD;
        c = (c << 6) | (x & 0x3F);
    }
    return c;
}

// Needs i < s.size(), since decode_at reads that byte at once.
bool word_at_index(std::string_view s, std::size_t i) { return ui::is_word_character(decode_at(s, i)); }

}  // namespace

void SelectionGroup::add(const ui::Window& window, std::uint64_t key, ui::TextLayout layout) {
    // The window is compared too, because a frame number alone does not tell two windows apart.
    if (window_ != &window || frame_ != window.frame_count()) {
        parts.clear();
        window_ = &window;
        frame_ = window.frame_count();
    }
    parts.emplace_back(key, std::move(layout));
}

void Selection::reset() {
    press.reset();
    start = end = {};
    dragging = false;
}

std::optional<std::pair<std::size_t, std::size_t>> selected_range(const Selection& s, std::uint64_t part, std::size_t length) {
    const auto [first, last] = s.ordered();
    if (first == last || part < first.part || part > last.part) return std::nullopt;
    // From (0, 6) to (2, 3), piece 0 gives 6 to its length, piece 1 its whole text and piece 2
    // gives 0 to 3. The clamp covers a piece whose text is now shorter than the stored offset.
    const std::size_t from = part == first.part ? std::min(first.index, length) : 0;
    const std::size_t to = part == last.part ? std::min(last.index, length) : length;
    if (from >= to) return std::nullopt;
    return std::pair{from, to};
}

std::optional<SelectionPoint> part_at(const SelectionGroup& group, ui::Point p) {
    const std::pair<std::uint64_t, ui::TextLayout>* best = nullptr;
    float best_dy = 0, best_dx = 0;
    for (const auto& entry : group.parts) {
        const ui::Bounds b = entry.second.bounds();
        const float dy = p.y < b.top() ? b.top() - p.y : p.y > b.bottom() ? p.y - b.bottom() : 0;
        const float dx = p.x < b.left() ? b.left() - p.x : p.x > b.right() ? p.x - b.right() : 0;
        // Vertical distance decides first and horizontal distance breaks ties; on a full tie the
        // piece registered earlier stays.
        if (!best || dy < best_dy || (dy == best_dy && dx < best_dx)) {
            best = &entry;
            best_dy = dy;
            best_dx = dx;
        }
    }
    if (!best) return std::nullopt;
    const ui::TextLayout& layout = best->second;
    const ui::Bounds b = layout.bounds();
    const std::string& text = layout.text();
    std::size_t index = 0;
    // Above the piece means its start and below it means its end, whatever x is. Beside it, x is
    // clamped so the line's nearer edge is used.
    if (p.y < b.top()) index = 0;
    else if (p.y < b.bottom()) index = layout.index_for_position({std::clamp(p.x, b.left(), b.right()), p.y});
    else index = text.size();
    return SelectionPoint{best->first, boundary_at_or_before(text, std::min(index, text.size()))};
}

std::pair<std::size_t, std::size_t> word_at(std::string_view s, std::size_t index) {
    if (s.empty()) return {0, 0};
    std::size_t at = boundary_at_or_before(s, index);
    // At the end of the text there is no character to test, so the last one is taken, from its
    // first byte.
    if (at >= s.size()) at = boundary_at_or_before(s, s.size() - 1);
    if (!word_at_index(s, at)) return {at, next_boundary(s, at)};
    std::size_t from = at;
    while (from > 0) {
        const std::size_t prev = boundary_at_or_before(s, from - 1);
        if (!word_at_index(s, prev)) break;
        from = prev;
    }
    std::size_t to = next_boundary(s, at);
    while (to < s.size() && word_at_index(s, to)) to = next_boundary(s, to);
    return {from, to};
}

bool selection_mouse_down(Selection& s, const ui::MouseDownEvent& e) {
    if (!s.group) return false;
    const std::optional<SelectionPoint> hit = part_at(*s.group, e.position);
    // Leaves before any state changes, so a press with no piece registered starts no drag.
    if (!hit) return false;
    s.dragging = true;
    s.press = hit;
    // The anchored end stays put, and the click count is ignored.
    if (e.modifiers.shift) {
        s.end = *hit;
        return true;
    }
    if (e.click_count >= 2) {
        std::string_view text;
        for (const auto& [key, layout] : s.group->parts)
            if (key == hit->part) text = layout.text();  // the last one registered under the key
        const auto [from, to] = e.click_count == 2 ? word_at(text, hit->index) : std::pair<std::size_t, std::size_t>{0, text.size()};
        s.start = {hit->part, from};
        s.end = {hit->part, to};
    } else {
        s.start = s.end = *hit;
    }
    return true;
}

bool selection_mouse_move(Selection& s, const ui::MouseMoveEvent& e) {
    if (!s.dragging || !s.group) return false;
    const std::optional<SelectionPoint> hit = part_at(*s.group, e.position);
    // Reporting no change while the pointer stays on the same place spares the owner a render.
    if (!hit || *hit == s.end) return false;
    s.end = *hit;
    return true;
}

Release selection_mouse_up(Selection& s, const ui::MouseUpEvent& e) {
    if (!s.dragging || e.button != ui::MouseButton::Left) return {};
    s.dragging = false;
    const std::optional<SelectionPoint> press = std::exchange(s.press, std::nullopt);
    Release r{true, std::nullopt};
    // The ends are compared, not the pointer positions: a drag that returns to its start is a
    // click, a double-click that selected a word is not.
    if (press && s.start == s.end) r.click = press;
    return r;
}

SelectableText::SelectableText(std::string text, std::vector<ui::HighlightRun> runs, std::vector<ui::FontFamilyRun> families,
                               std::vector<std::pair<std::size_t, std::size_t>> links, std::shared_ptr<SelectionGroup> group,
                               std::uint64_t key)
    : text_(ui::highlighted_text(std::move(text), std::move(runs), std::move(families))),
      links_(std::move(links)),
      group_(std::move(group)),
      key_(key) {
    layout_ = text_.layout();
}

ui::LayoutId SelectableText::request_layout(ui::Window& window, ui::App& app) { return text_.request_layout(window, app); }

void SelectableText::prepaint(ui::Bounds bounds, ui::Window& window, ui::App& app) {
    // The layout stays where the glyphs are painted (the renderer places them off the pixel grid
    // too), so a hit test reads what the eye sees.
    text_.prepaint(bounds, window, app);
    // Runs after the text's own prepaint, so the group gets a layout already placed for this
    // frame.
    if (group_) group_->add(window, key_, layout_);
    // Without links there is no hover to track; UINT32_MAX marks that and makes paint return
    // early.
    hitbox_ = links_.empty() ? UINT32_MAX : window.insert_hitbox(bounds, this);
}

void SelectableText::paint(ui::Bounds bounds, ui::Window& window, ui::App& app) {
    text_.paint(bounds, window, app);
    if (hitbox_ == UINT32_MAX || !window.is_hovered(hitbox_)) return;
    const std::optional<std::size_t> at = layout_.index_at_position(window.mouse_position());
    if (!at) return;
    const bool on_link = std::any_of(links_.begin(), links_.end(), [&](const auto& l) { return l.first <= *at && *at < l.second; });
    if (on_link) window.set_cursor(ui::Cursor::PointingHand);
}

}  // namespace selection
