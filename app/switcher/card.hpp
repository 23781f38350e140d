#pragma once
// The terminal card over the floor's pages: a header with the agent's icon, the program's name
// and the maximize, fold and close buttons, the active terminal below it, and resize handles on
// its left edge, bottom edge and bottom-left corner. It grows out of the header's Terminal
// toggle when it opens and replays a short entrance of its content when it shows another
// terminal. Built by the floor in each frame the card is present; UI thread only.
#include <optional>
#include <string>

#include "app/terminal/terminal.hpp"
#include "app/workspace/workspace.hpp"
#include "ui/element/element.hpp"
#include "ui/window/window.hpp"

namespace workspace {

inline constexpr float kCardMargin = 12;
inline constexpr float kCardMinWidth = 360;
inline constexpr float kCardMinHeight = 220;
inline constexpr float kCardHeaderHeight = 36;

// Where the card stands in floor coordinates for one frame, and how it looks.
struct CardPlacement {
    float x = 0, y = 0, width = 0, height = 0;
    // The size the card has once it rests: the whole floor when maximized, else its corner size.
    float final_width = 0, final_height = 0;
    float radius = 0;        // design radius (the box gets it ÷ 0.565)
    float border_scale = 0;  // multiplies token 23's alpha
    float opacity = 1;
    float drop = 0;   // drawn this far below its place
    float morph = 0;  // k: 1 − shown while it grows out of the toggle, else 0
};

struct CardInput {
    Size2 floor;
    shell::CardRect card;
    bool maximized = false;   // the flag
    float maximize = 0;       // e, the spring's value
    float shown = 1;          // d, the spring's value
    ui::Bounds toggle;        // the header's toggle in floor coordinates (width 0: not laid out)
    bool reduced = false;
};
// Steps 2, 3 and 6 of the card: the resting rectangle moved by the maximize value, then the
// entrance out of the toggle (or a fade while rising 24 px), radius and border.
CardPlacement place_card(const CardInput& in);

ui::AnyElement render_terminal_card(Workspace& ws, const ui::Entity<terminal::Terminal>& terminal,
                                    const std::optional<std::string>& program, float shown, float maximized,
                                    ui::Window& window, ui::Context<Workspace>& cx);
// A drag handle with this id and cursor carrying `edge`; the caller places it.
ui::Div resize_handle(const char* id, CardEdge edge, ui::Cursor cursor);

}  // namespace workspace
