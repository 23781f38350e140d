/*
 * Turns the driver's event stream into spans per line. Both ways in pass the same gates in the
 * same order (flag, diff, registry, UTF-8), then build a LineIndex and run the driver with a sink
 * that keeps a stack of slots. A source range is painted in the slot on top of that stack. Spans
 * gather in one flat buffer, which is split into lines once a pass is done. The gates are written
 * out in both functions, so a change to one set belongs in the other too.
 */
#include "syntax/highlight.hpp"

#include <algorithm>


#include "syntax/diff.hpp"
#include "syntax/language.hpp"
#include "syntax/lines.hpp"
#include "syntax/registry.hpp"

namespace syntax {

namespace {

// Walks the text one sequence at a time: the lead byte gives the length, the second byte is held
// to a narrower range after four of the leads, and later bytes need only the continuation pattern.
// Empty text passes.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // 0xc0 and 0xc1 get length 0 along with stray continuation bytes, since they could only
        // begin overlong forms of ASCII.
        std::size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
        // Has to come before s[i + 1] is read: with e2 82 as the last two bytes, i + 3 > n ends
        // the walk here.
        if (len == 0 || c > 0xf4 || i + len > n) return false;
        unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
        if ((c1 & 0xc0) != 0x80) return false;
        if (c == 0xe0 && c1 < 0xa0) return false;             // overlong
        if (c == 0xed && c1 > 0x9f) return false;             // surrogate
        if (c == 0xf0 && c1 < 0x90) return false;             // overlong
        if (c == 0xf4 && c1 > 0x8f) return false;             // above U+10FFFF
        for (std::size_t k = 2; k < len; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
        }
        i += len;
    }
    return true;
}

}  // namespace

std::optional<HighlightedLines> highlight(std::string_view text, std::uint8_t id, const CancelFlag* cancel) {
    return highlight(text, id, cancel, Budget::from_now(Budget::for_text(text.size())));
}

std::optional<HighlightedLines> highlight(std::string_view text, std::uint8_t id, const CancelFlag* cancel,
                                          Budget budget) {
    if (cancel && cancel->load(std::memory_order_relaxed) != 0) return std::nullopt;
    // A diff leaves before the registry, the UTF-8 check and the driver, and takes neither flag
    // nor budget along.
    if (id == id_of(Language::Diff)) return highlight_diff(text);
    const LanguageConfig* config = language_registry(id);
    if (!config) return std::nullopt;
    if (!valid_utf8(text)) return std::nullopt;

    detail::LineIndex index(text);
    detail::LineIndex::Flat flat;
    std::vector<std::uint8_t> stack;
    const CaptureRow* rows = config->rows;
    const std::uint32_t size = static_cast<std::uint32_t>(text.size());
    // Slot 0 is pushed like the others, so that its End pops the right entry, but it paints
    // nothing and hides the slot below. Start 5, [0, 4), Start 0, [4, 6), End, [6, 9), End gives
    // slot 5 on [0, 4) and [6, 9) and leaves [4, 6) plain.
    auto sink = [&](const driver::Event& e) {
        switch (e.kind) {
            case driver::Event::Start: stack.push_back(rows[e.index].slot); break;
            case driver::Event::End:
                if (!stack.empty()) stack.pop_back();
                break;
            case driver::Event::Source:
                if (!stack.empty() && stack.back() != 0) {
                    index.distribute(std::min(e.start, size), std::min(e.end, size), stack.back(), flat);
                }
                break;
        }
    };
    auto r = driver::run(*config->driver, text, cancel, injection_config, sink, budget);
    if (!r) {
        // The job's body is empty on purpose: destroying the captured buffer is the work.
        driver::free_later([dropped = std::move(flat)] {});
        return std::nullopt;
    }
    return index.split(flat);
}

std::optional<HighlightedLines> highlight_visible_first(std::string_view text, std::uint8_t id, const CancelFlag* cancel,
                                                        Budget budget, std::size_t first_line, std::size_t end_line,
                                                        const std::function<void(HighlightedLines)>& visible) {
    if (cancel && cancel->load(std::memory_order_relaxed) != 0) return std::nullopt;
    if (id == id_of(Language::Diff)) return highlight_diff(text);
    const LanguageConfig* config = language_registry(id);
    if (!config) return std::nullopt;
    if (!valid_utf8(text)) return std::nullopt;

    detail::LineIndex index(text);
    const std::uint32_t size = static_cast<std::uint32_t>(text.size());
    const CaptureRow* rows = config->rows;
    // One sink per pass: each lays its sources over the lines in the slot of the innermost highlight.
    struct Pass {
        detail::LineIndex::Flat flat;
        std::vector<std::uint8_t> stack;
    };
    // The returned lambda refers to `pass` and `index`, so it must not outlive them; `lo` and `hi`
    // are copied because they end with this call. A line number past the last line stands for the
    // end of the text.
    auto sink_of = [&](Pass& pass, std::size_t from, std::size_t to) {
        const std::uint32_t lo = from < index.size() ? index.start(from) : size;
        const std::uint32_t hi = to < index.size() ? index.start(to) : size;
        return [&pass, &index, rows, size, lo, hi](const driver::Event& e) {
            switch (e.kind) {
                case driver::Event::Start: pass.stack.push_back(rows[e.index].slot); break;
                case driver::Event::End:
                    if (!pass.stack.empty()) pass.stack.pop_back();
                    break;
                case driver::Event::Source: {
                    if (pass.stack.empty() || pass.stack.back() == 0) break;
                    // Cuts a source that crosses the window's edge: with the window [100, 200), a
                    // source [90, 120) paints [100, 120), and one that lies outside gives a >= b
                    // and is dropped.
                    const std::uint32_t a = std::max(std::min(e.start, size), lo), b = std::min(std::min(e.end, size), hi);
                    if (a < b) index.distribute(a, b, pass.stack.back(), pass.flat);
                    break;
                }
            }
        };
    };
    // Limited first, because std::clamp needs its lower bound no greater than its upper. With 10
    // lines, a request for 12 to 5 becomes 10 to 10, an empty window at the end of the text.
    first_line = std::min(first_line, index.size());
    end_line = std::clamp(end_line, first_line, index.size());
    Pass first, whole;
    const driver::EventSink first_sink = sink_of(first, first_line, end_line);
    const driver::EventSink whole_sink = sink_of(whole, 0, index.size());
    const std::uint32_t from = first_line < index.size() ? index.start(first_line) : size;
    const std::uint32_t to = end_line < index.size() ? index.start(end_line) : size;
    auto r = driver::run_range_first(*config->driver, text, cancel, injection_config, from, to, first_sink,
                                     [&] {
                                         // Runs between the passes, so a caller may get its
                                         // visible lines and still receive nullopt when the second
                                         // pass fails.
                                         if (visible) visible(index.split(first.flat));
                                     },
                                     whole_sink, budget);
    if (!r) {
        driver::free_later([a = std::move(first.flat), b = std::move(whole.flat)] {});
        return std::nullopt;
    }
    return index.split(whole.flat);
}

}  // namespace syntax
