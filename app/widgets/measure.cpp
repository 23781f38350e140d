/*
 * Shapes the text as a single run covering all its bytes and returns the line's width, or 0 when
 * shaping yields nothing.
 */
#include "app/widgets/measure.hpp"

#include <span>

namespace widgets {

float text_width(ui::Window& window, std::string_view text, const ui::Font& font, float size) {
    ui::TextRun run;
    run.len = text.size();
    run.font = font;
    const auto shaped = window.text_system().shape_line(text, size, std::span<const ui::TextRun>(&run, 1));
    return shaped ? shaped->width : 0.0f;
}

}  // namespace widgets
