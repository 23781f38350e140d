#pragma once
// The floor beside the rail: the dashboard header over one page of the active terminal (files,
// game, bees, git or ranks), the pages sliding 24 px sideways as they cross-fade on a tab change,
// and the terminal card floating over them. While it renders it tells the pages how much of the
// floor the card covers. UI thread only; built once per frame by the root view.
//
//     body.child(workspace::render_floor(ws, window, cx));
#include <utility>
#include <vector>

#include "app/shell/motion.hpp"
#include "app/shell/state.hpp"
#include "app/workspace/workspace.hpp"
#include "ui/element/element.hpp"
#include "ui/window/window.hpp"

namespace workspace {

// A page slides this far per unit of shift.
inline constexpr float kPageSlide = 24;

// The fraction of a floor `floor_width` wide that the card covers, its right margin included,
// times its presence `shown`.
float card_cover_for(float floor_width, shell::CardRect card, float shown);
// Files 0, game 1, bees 2, git 3, ranks 4.
int tab_index(shell::Tab tab);
// +1 when the tab moved right in that order (or stayed), else −1.
float slide_direction(shell::Tab tab, shell::Tab previous);

using PageFrame = shell::VisiblePage<shell::Tab>;
// Steps the page list once: a page for the current tab is added when missing, pages that have
// faded out are dropped; the frames come leaving pages first, the current one last.
std::vector<PageFrame> step_pages(std::vector<shell::Page<shell::Tab>>& pages, shell::Tab current, float direction,
                                  ui::Window& window, bool reduced);

ui::AnyElement render_floor(Workspace& ws, ui::Window& window, ui::Context<Workspace>& cx);
// The four corners between `bounds` and its 14-px rounded rectangle in token 0, one path each,
// then the rounded hairline in token 22 in pieces cut on whole device pixels at `scale`.
void paint_floor_corners(ui::Bounds bounds, float scale, ui::PaintContext& paint);

}  // namespace workspace
