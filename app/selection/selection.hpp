#pragma once
// Text laid out in many pieces (the reader's source lines, the preview's paragraphs) selected with
// the mouse across pieces. Each piece is a `SelectableText` that registers its laid-out text in
// its owner's group while it is prepainted; presses, drags and releases turn pointer positions
// into the two ends of the owner's `Selection`. The owner empties the group when it renders, and
// paints and copies the range itself. UI thread only.
//
//     r.selection.group->clear();                                    // first thing in render
//     line.child(selection::SelectableText(text, runs, {}, {}, r.selection.group, index));
//     body.on_mouse_down(ui::MouseButton::Left, selection::selection_press(self, &Reader::selection, focus));
//     page.child(selection::selection_overlay(self, &Reader::selection, on_click));
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/element/element.hpp"
#include "ui/focus/focus.hpp"
#include "ui/window/window.hpp"

namespace selection {

// A place in the owner's text: the piece's key (the owner's choice) and a byte offset into that
// piece's text, on a character boundary.
struct SelectionPoint {
    std::uint64_t part = 0;
    std::size_t index = 0;
    friend auto operator<=>(const SelectionPoint&, const SelectionPoint&) = default;
};

// The pieces registered in the current frame, in prepaint order. Layouts are shared handles, so
// a pointer event between frames reads what the last frame laid out, never freed memory.
struct SelectionGroup {
    std::vector<std::pair<std::uint64_t, ui::TextLayout>> parts;
    void clear() { parts.clear(); }
    // Adds a piece for this frame. A frame that reuses the owner's last render (another view
    // asked for it) prepaints the pieces again: the first of them starts the list afresh.
    void add(const ui::Window& window, std::uint64_t key, ui::TextLayout layout);

private:
    const ui::Window* window_ = nullptr;
    std::uint64_t frame_ = 0;
};

struct Selection {
    std::optional<SelectionPoint> press;  // where the left button went down, until it comes up
    std::shared_ptr<SelectionGroup> group = std::make_shared<SelectionGroup>();
    SelectionPoint start;  // the anchored end
    SelectionPoint end;    // the moving end
    bool dragging = false;

    bool empty() const { return start == end; }
    // The two ends in text order (by key, then offset).
    std::pair<SelectionPoint, SelectionPoint> ordered() const { return start <= end ? std::pair{start, end} : std::pair{end, start}; }
    // Collapses to (0, 0) and forgets the press and the drag; the group stays.
    void reset();
};

// The byte range of piece `part` (whose text is `length` bytes) inside the selection, if any.
std::optional<std::pair<std::size_t, std::size_t>> selected_range(const Selection& s, std::uint64_t part, std::size_t length);

// The place under or nearest to a point in window coordinates; nothing with no piece registered.
std::optional<SelectionPoint> part_at(const SelectionGroup& group, ui::Point p);
// The run of word characters around the character at `index` (the one before it at the end of
// the text), or that character alone when it is no word character; (0, 0) for an empty text.
std::pair<std::size_t, std::size_t> word_at(std::string_view text, std::size_t index);

// The mouse steps on the record itself; each says whether the owner must re-render.
bool selection_mouse_down(Selection& s, const ui::MouseDownEvent& e);
bool selection_mouse_move(Selection& s, const ui::MouseMoveEvent& e);
struct Release {
    bool changed = false;
    std::optional<SelectionPoint> click;  // a release that selected nothing: the press point
};
Release selection_mouse_up(Selection& s, const ui::MouseUpEvent& e);

using ClickHandler = std::function<void(SelectionPoint, ui::Window&, ui::App&)>;

// The owner's left-press handler: focus to `focus`, then the press on `V::*member`.
template <class V>
auto selection_press(ui::WeakEntity<V> self, Selection V::*member, ui::FocusHandle focus) {
    return [self, member, focus](const ui::MouseDownEvent& e, ui::Window& window, ui::App& app) {
        focus.focus(window);
        self.update(app, [&](V& v, ui::Context<V>& cx) {
            if (selection_mouse_down(v.*member, e)) cx.notify();
        });
    };
}

// A canvas over the owner's whole area (absolutely positioned, placed last) whose paint attaches
// the window-wide move and release listeners afresh in every frame, so a drag goes on when the
// pointer leaves the text. `on_click` gets a plain click, after the owner's update.
template <class V>
ui::Canvas selection_overlay(ui::WeakEntity<V> self, Selection V::*member, ClickHandler on_click) {
    return ui::canvas([self, member, on_click = std::move(on_click)](ui::Bounds, ui::Window& window, ui::PaintContext&) {
               window.on_window_mouse_move([self, member](const ui::MouseMoveEvent& e, ui::Window&, ui::App& app) {
                   self.update(app, [&](V& v, ui::Context<V>& cx) {
                       if (selection_mouse_move(v.*member, e)) cx.notify();
                   });
               });
               window.on_window_mouse_up([self, member, on_click](const ui::MouseUpEvent& e, ui::Window& w, ui::App& app) {
                   std::optional<SelectionPoint> click;
                   self.update(app, [&](V& v, ui::Context<V>& cx) {
                       const Release r = selection_mouse_up(v.*member, e);
                       click = r.click;
                       if (r.changed) cx.notify();
                   });
                   if (click && on_click) on_click(*click, w, app);
               });
           })
        .absolute()
        .inset(ui::px(0));
}

// One selectable piece: styled text that lays out and paints like `ui::highlighted_text` in the
// inherited style, registers (key, layout) in the group while prepainted, and over a `links`
// range (start inclusive, end exclusive) shows the pointing hand.
class SelectableText : public ui::Element, public ui::HitboxOwner {
public:
    SelectableText(std::string text, std::vector<ui::HighlightRun> runs, std::vector<ui::FontFamilyRun> families,
                   std::vector<std::pair<std::size_t, std::size_t>> links, std::shared_ptr<SelectionGroup> group, std::uint64_t key);

    ui::LayoutId request_layout(ui::Window& window, ui::App& app) override;
    void prepaint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;
    void paint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;

    const ui::TextLayout& layout() const { return layout_; }

private:
    ui::Text text_;
    ui::TextLayout layout_;
    std::vector<std::pair<std::size_t, std::size_t>> links_;
    std::shared_ptr<SelectionGroup> group_;
    std::uint64_t key_ = 0;
    std::uint32_t hitbox_ = UINT32_MAX;
};

}  // namespace selection
