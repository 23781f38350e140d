#pragma once
// The branch glyph: two strokes and three ringed nodes on a 16-unit grid, drawn in one colour at
// any size, so it stays sharp wherever a branch is named (the git page header, the branch button,
// the ref chips).
#include "ui/element/element.hpp"
#include "ui/window/window.hpp"

namespace git_ui {

// Paints the glyph scaled by the width of `bounds` (callers give square bounds).
void paint_branch_glyph(ui::Bounds bounds, ui::Hsla colour, ui::PaintContext& paint);
// The glyph as a fixed square of `size` px.
ui::Canvas branch_glyph(float size, ui::Hsla colour);

}  // namespace git_ui
