#pragma once
// A page of selectable pieces for the widget gallery: three paragraphs and a code line with a
// link, selected with the mouse across pieces (word, piece, shift, drag), the selected text and
// the last clicked link shown underneath.
#include <string>
#include <vector>

#include "app/selection/selection.hpp"

namespace selection {

inline constexpr ui::Size kSampleSize{640, 420};

struct SelectionSample : ui::View<SelectionSample> {
    SelectionSample();
    std::vector<std::string> pieces;
    std::vector<std::pair<std::size_t, std::size_t>> link;  // of piece 1
    Selection selection;
    ui::FocusHandle focus;
    std::string clicked;

    ui::AnyElement render(ui::Window& window, ui::Context<SelectionSample>& cx);
    // The selected text, one "\n" between pieces.
    std::string selected_text() const;
    void click(SelectionPoint p, ui::Context<SelectionSample>& cx);
};

}  // namespace selection
