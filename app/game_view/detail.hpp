#pragma once
// One section of the Game View's detail panel at full length (every call of the ring, every
// file, every tool, the rate with its figures), and the opening and closing of the overlay that
// shows it. The body is rebuilt each render; only its rows in view are built.
//
//     ui::Div body = game_view::detail_body(game_view::DetailSection::Files, log, now_ms, window);
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "ui/executor/executor.hpp"
#include "ui/element/element.hpp"
#include "world/mind.hpp"

namespace ui {
class Window;
}

namespace game_view {

enum class DetailSection : std::uint8_t { Stream = 0, Rate = 1, Files = 2, Grid = 3 };
inline constexpr std::uint8_t kNoSection = 255;

// The rows of a row section (stream newest first, files by score, tools by calls); none for the
// rate. `row(i)` builds one.
struct DetailRows {
    std::size_t count = 0;
    std::function<ui::Div(std::size_t)> row;
};
DetailRows detail_rows(DetailSection section, std::shared_ptr<const world::Mind> log, std::uint64_t now_ms);

// The body of one section: id "detail-body", taking the height left to it and scrolling.
ui::Div detail_body(DetailSection section, std::shared_ptr<const world::Mind> log, std::uint64_t now_ms, ui::Window& window);

// How far the overlay is open, and where it was going when last told.
struct DetailMotion {
    ui::Instant at{};
    float from = 0;
    bool open = false;
    std::uint8_t speed = 0;  // 0.14 s, 0.182 s or 0.322 s
    std::uint8_t section = kNoSection;
};

// Seconds of a whole opening at `speed`.
double detail_duration(std::uint8_t speed);
// 0 closed to 1 open; without animations it is one of the two.
float detail_progress(const DetailMotion& motion, ui::Instant now, bool reduced);
// Shows `section`, opening from wherever the overlay is; another section switches at once.
void open_detail(DetailMotion& motion, DetailSection section, ui::Instant now, bool reduced);
// Starts closing from the progress reached; false (nothing changes) unless open on a section.
bool close_detail(DetailMotion& motion, ui::Instant now, bool reduced);
// Escape closes and is consumed, also while already closing; other keys are passed on (false).
bool detail_key_down(DetailMotion& motion, std::string_view key, ui::Instant now, bool reduced);

}  // namespace game_view
