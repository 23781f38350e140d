#pragma once
// Test helpers: an emulator with a recording listener, and dumps of its screen as text.
#include <memory>
#include <string>
#include <vector>

#include "term/emulator.hpp"

namespace term::testing {

struct Recorder : Listener {
    std::vector<Event> events;
    void send(Event e) override { events.push_back(std::move(e)); }
    // All PtyWrite bytes joined.
    std::string writes() const;
    std::vector<std::string> titles() const;
};

// One text line per screen line (or grid line from `first`), trailing blanks cut; spacers skipped,
// marks kept with their cell.
std::vector<std::string> screen_text(const Emulator& e);
std::string line_text(const Emulator& e, int line);
std::vector<std::string> history_text(const Emulator& e);
// One character per cell describing its attributes: '.' plain, else a letter per flag set
// (b bold, d dim, i italic, u underline, v inverse, h hidden, s strike, k blink, w wide, _ spacer).
std::string attr_line(const Emulator& e, int line);
std::string utf8(std::u32string_view s);

}  // namespace term::testing
