#include "app/terminal/search.hpp"

#include <algorithm>

#include "app/terminal/terminal.hpp"
#include "app/widgets/search.hpp"
#include "ui/window/window.hpp"

namespace terminal {

namespace {

void reveal(Terminal& t, const term::Match& m, ui::Context<Terminal>& cx) {
    const auto [history, offset] = viewport_metrics(t.emulator());
    const std::int64_t line = m.start.line, d = std::int64_t(offset), rows = std::int64_t(t.rows());
    if (line >= -d && line <= -d + rows - 1) return;
    const std::int64_t target = std::clamp<std::int64_t>(rows / 2 - line, 0, std::int64_t(history));
    t.scroll_viewport(ScrollKind::by(int(target - d)), cx);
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

std::vector<term::Match> find_matches(const std::string& pattern, const term::SharedEmulator& emulator) {
    std::vector<term::Match> out;
    auto search = term::RegexSearch::build(pattern);
    if (!search) return out;
    auto e = emulator->lock();
    const std::int32_t rows = e->screen_lines();
    const auto history = std::int32_t(e->history_size());
    const auto last = std::uint16_t(e->columns() - 1);
    auto it = search->matches(*e, {-history, 0}, {rows - 1, last});
    while (out.size() < kMatchLimit)
        if (auto m = it.next())
            out.push_back(*m);
        else
            break;
    return out;
}

void open_search(Terminal& t, ui::Window& window, ui::Context<Terminal>& cx) {
    if (!t.search()) t.search().emplace();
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
        [](Terminal& self, std::vector<term::Match> list, ui::Context<Terminal>& c) { apply_matches(self, std::move(list), c); });
}

void apply_matches(Terminal& t, std::vector<term::Match> matches, ui::Context<Terminal>& cx) {
    auto& s = t.search();
    if (!s) return;
    s->task = {};
    s->matches = std::move(matches);
    const bool changed = std::exchange(s->query_changed, false);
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
    switch (widgets::query_key(s->query, event.keystroke, cx.app())) {
    case widgets::QueryKey::Handled:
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
