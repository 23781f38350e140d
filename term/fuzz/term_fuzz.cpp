// Any bytes, mixed with resizes and display scrolls: the core must keep its cursor on the grid,
// its display offset within the history and every wide character paired with its spacer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "term/emulator.hpp"

namespace {

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "term_fuzz: %s\n", what);
        std::abort();
    }
}

struct Sink : term::Listener {
    void send(term::Event) override {}
};

void check(const term::Emulator& e) {
    auto p = e.cursor_point();
    require(p.line >= 0 && p.line < e.screen_lines(), "cursor line off the grid");
    require(p.column < e.columns(), "cursor column off the grid");
    require(e.display_offset() <= e.history_size(), "display offset past the history");
    for (int l = -int(e.history_size()); l < e.screen_lines(); ++l) {
        const term::Row& r = e.line(l);
        if (l >= 0) require(r.size() >= e.columns(), "screen row shorter than the grid");
        for (std::size_t c = 0; c < r.size(); ++c) {
            if (r[c].has(term::kWide))
                require(c + 1 < r.size() && r[c + 1].has(term::kSpacer), "wide character without its spacer");
            if (r[c].has(term::kSpacer)) require(c > 0 && r[c - 1].has(term::kWide), "spacer without its wide character");
            require(r.marks(c).size() <= term::kMaxMarks, "too many marks");
            if (auto h = r.link(c)) require(e.hyperlink(h) != nullptr, "cell names a dropped link");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Sink sink;
    term::Emulator e(term::Config{20, 6, 30}, &sink);
    std::size_t i = 0;
    while (i < size) {
        std::uint8_t op = data[i++];
        if (op < 0xF0) {
            std::size_t n = std::min<std::size_t>(size - i, std::size_t(op % 64) + 1);
            e.feed(std::string_view(reinterpret_cast<const char*>(data + i), n));
            i += n;
        } else if (op < 0xF8 && i + 2 <= size) {
            e.resize(std::uint16_t(data[i] % 40), std::uint16_t(data[i + 1] % 12));
            i += 2;
        } else if (i < size) {
            int lines = int(std::int8_t(data[i++]));
            switch (op & 7) {
            case 0: e.scroll_display(term::Scroll::by(lines)); break;
            case 1: e.scroll_display(term::Scroll::page_up()); break;
            case 2: e.scroll_display(term::Scroll::page_down()); break;
            case 3: e.scroll_display(term::Scroll::top()); break;
            case 4: e.clear_history(); break;
            default: e.scroll_display(term::Scroll::bottom()); break;
            }
        }
        check(e);
    }
    return 0;
}
