#include "app/terminal/search.hpp"

#include <algorithm>
#include <cstdint>

#include "app/terminal/terminal.hpp"
#include "app/widgets/search.hpp"
#include "ui/window/window.hpp"

namespace terminal {

namespace {

void reveal(Terminal& t, const term::Match& m, ui::Context<Terminal>& cx) {
    int by = 0;
    {
        // The match's line was numbered when its scan ended: read against the grid of this hold.
        auto e = t.emulator()->lock();
        const std::int64_t history = std::int64_t(e->history_size()), line = m.start.line;
        if (line < -history || line >= std::int64_t(e->screen_lines())) return;
        const std::int64_t d = std::int64_t(e->display_offset()), rows = std::int64_t(t.rows());
        if (line >= -d && line <= -d + rows - 1) return;
        by = int(std::clamp<std::int64_t>(rows / 2 - line, 0, history) - d);
    }
    t.scroll_viewport(ScrollKind::by(by), cx);
}

}  // namespace

std::string escape_search_query(std::string_view query) {
    static constexpr std::string_view kSpecial = "\\.+*?()|[]{}^$#&-~";
    std::string out;
    out.reserve(query.size() * 2);
    for (char c : query) {
        if (kSpecial.find(c) != std::string_view::npos) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::vector<term::Match> find_matches(const std::string& pattern, const term::SharedEmulator& emulator,
                                      std::int32_t slice_rows, const std::function<void()>& between) {
    std::vector<term::Match> out;
    auto search = term::RegexSearch::build(pattern);
    if (!search) return out;
    // History rows never change while they move up, so the history is scanned a slice per lock
    // and its matches kept by absolute row (rows pushed + line): output can go on between slices.
    // The screen, which can change at any time, is scanned with the last slice.
    struct Found {
        std::int64_t start_row, end_row;
        std::uint16_t start_column, end_column;
    };
    std::vector<Found> found;
    bool begun = false;
    std::uint64_t renumbered = 0;
    // Absolute rows: where the next slice starts; the top and the rows pushed at the last slice.
    std::int64_t next = 0, last_top = 0, last_pushed = 0;
    int restarts = 0;
    for (;;) {
        {
            auto e = emulator->lock();
            const auto pushed = std::int64_t(e->history_pushed());
            const auto history = std::int64_t(e->history_size());
            const std::int32_t rows = e->screen_lines();
            const auto last = std::uint16_t(e->columns() - 1);
            const std::int64_t top = pushed - history;
            // The rows pushed since the last slice are added to this one, so the scan keeps ahead
            // of output however fast it comes.
            const std::int64_t slice = slice_rows + (begun ? pushed - last_pushed : 0);
            if (!begun || e->history_renumbered() != renumbered) {
                // Cleared, resized or switched screens: start again, then a few times at most.
                if (begun) ++restarts;
                begun = true;
                found.clear();
                renumbered = e->history_renumbered();
                next = last_top = top;
                last_pushed = pushed;
            }
            // Rows that dropped off the top take their matches with them, and the line they
            // began is matched again from its new start: the matches of a query that overlaps
            // itself ("aba" in "ababa") may fall elsewhere.
            if (top > last_top && next > top) {
                const std::int32_t head = std::int32_t(top - pushed);
                std::int32_t tail = head;
                while (tail < rows - 1 && e->line(tail).wrapped()) ++tail;
                if (tail + pushed < next) {
                    std::vector<Found> again;
                    auto it = search->matches(*e, {head, 0}, {tail, last});
                    while (auto m = it.next())
                        again.push_back({m->start.line + pushed, m->end.line + pushed, m->start.column, m->end.column});
                    found.erase(found.begin(), std::ranges::find_if(found, [&](const Found& f) { return f.start_row > tail + pushed; }));
                    found.insert(found.begin(), again.begin(), again.end());
                    if (found.size() > kMatchLimit) found.resize(kMatchLimit);
                }
            }
            found.erase(found.begin(), std::ranges::find_if(found, [&](const Found& f) { return f.start_row >= top; }));
            last_top = top;
            last_pushed = pushed;
            next = std::max(next, top);
            const std::int32_t from = std::int32_t(next - pushed);
            std::int32_t to = rows - 1;
            const bool whole = restarts >= 2 || slice_rows <= 0 || from + slice - 1 >= -1;
            if (!whole) {
                // A slice ends with a logical line: none loads its neighbour's, and a match in it
                // ends in it, off the screen.
                to = std::int32_t(from + slice - 1);
                while (to < -1 && e->line(to).wrapped()) ++to;
            }
            const bool final = whole || to >= -1;
            if (final) to = rows - 1;
            auto it = search->matches(*e, {from, 0}, {to, last});
            bool done = final;
            for (;;) {
                if (found.size() >= kMatchLimit) {
                    done = true;
                    break;
                }
                auto m = it.next();
                if (!m) {
                    next = std::int64_t(to) + 1 + pushed;
                    break;
                }
                found.push_back({m->start.line + pushed, m->end.line + pushed, m->start.column, m->end.column});
            }
            if (done) {
                out.reserve(found.size());
                for (const Found& f : found)
                    out.push_back({{std::int32_t(f.start_row - pushed), f.start_column},
                                   {std::int32_t(f.end_row - pushed), f.end_column}});
                return out;
            }
        }
        if (between) between();
    }
}

void open_search(Terminal& t, ui::Window& window, ui::Context<Terminal>& cx) {
    if (!t.search()) t.search().emplace();
    // Opened again over a query: the query is selected, so what is typed next replaces it.
    t.search()->query_selected = !t.search()->query.empty();
    window.focus(t.search()->field_focus);
    cx.notify();
}

void close_search(Terminal& t, ui::Window& window, ui::Context<Terminal>& cx) {
    t.search().reset();
    window.focus(t.focus_handle());
    cx.notify();
}

void run_search(Terminal& t, ui::Context<Terminal>& cx) {
    auto& s = t.search();
    if (!s) return;
    if (s->query.empty()) {
        s->matches.clear();
        s->focused_match.reset();
        s->rerun = false;
        s->task = {};
        return;
    }
    if (s->task.valid()) {
        s->rerun = true;
        return;
    }
    s->task = cx.spawn_background(
        [pattern = escape_search_query(s->query), emulator = t.emulator()] { return find_matches(pattern, emulator); },
        [query = s->query](Terminal& self, std::vector<term::Match> list, ui::Context<Terminal>& c) {
            apply_matches(self, std::move(list), c, query);
        });
}

void apply_matches(Terminal& t, std::vector<term::Match> matches, ui::Context<Terminal>& cx, const std::string& scanned) {
    auto& s = t.search();
    if (!s) return;
    s->task = {};
    s->matches = std::move(matches);
    // An answer to a query typed over since moves nothing: the scan of the latest one follows.
    const bool latest = scanned == s->query;
    const bool changed = latest && std::exchange(s->query_changed, false);
    const std::size_t n = s->matches.size();
    if (n > 0 && changed) {
        s->focused_match = n - 1;
        reveal(t, s->matches.back(), cx);
    } else if (n > 0) {
        if (s->focused_match) s->focused_match = std::min(*s->focused_match, n - 1);
    } else {
        s->focused_match.reset();
    }
    if (std::exchange(s->rerun, false)) run_search(t, cx);
    cx.notify();
}

void step_match(Terminal& t, bool earlier, ui::Context<Terminal>& cx) {
    auto& s = t.search();
    if (!s || s->matches.empty()) return;
    const std::size_t n = s->matches.size();
    if (!s->focused_match)
        s->focused_match = n - 1;
    else
        s->focused_match = earlier ? (*s->focused_match + n - 1) % n : (*s->focused_match + 1) % n;
    reveal(t, s->matches[*s->focused_match], cx);
    cx.notify();
}

void handle_search_key(Terminal& t, const ui::KeyDownEvent& event, ui::Window& window, ui::Context<Terminal>& cx) {
    auto& s = t.search();
    if (!s) return;
    const std::string before = s->query;
    switch (widgets::query_key(s->query, s->query_selected, event.keystroke, cx.app())) {
    case widgets::QueryKey::Handled:
        cx.notify();
        if (s->query == before) break;  // a selection only
        s->query_changed = true;
        s->focused_match.reset();
        run_search(t, cx);
        cx.notify();
        break;
    case widgets::QueryKey::Up: step_match(t, true, cx); break;
    case widgets::QueryKey::Down: step_match(t, false, cx); break;
    case widgets::QueryKey::Enter: step_match(t, !event.keystroke.modifiers.shift, cx); break;
    case widgets::QueryKey::Escape: close_search(t, window, cx); break;
    case widgets::QueryKey::Ignored: return;
    }
    window.stop_propagation();
}

}  // namespace terminal
