/*
 * Mirrors what a window shows into files for whole-program tests, or does nothing when
 * NB_TEST_ENDPOINTS is not defined. Two loops do the work: watch for the open prompt and listed
 * elements, keep for snapshots handed in by other reports. Each turn checks that the window is
 * still listed by the app, writes what changed, and posts the next turn to the foreground
 * executor. The loop's state travels from turn to turn in a shared_ptr.
 */
#include "app/shell/prompt_report.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "ui/app/app.hpp"
#include "ui/window/window.hpp"

namespace shell {

#if defined(NB_TEST_ENDPOINTS)
namespace {

// An empty path means that this report was not asked for, and watch skips it.
struct Watched {
    std::filesystem::path prompt_file;
    std::filesystem::path element_file;
    // "name" or "name:index", as the endpoints file lists them.
    std::vector<std::pair<std::string, ui::ElementId>> elements;
    std::string last_prompt, last_elements;
};

// One line per listed element the last frame drew: its name, then x, y, width and height in the
// window's pixels (what xdotool takes), so a test clicks where the element really is.
std::string element_lines(const ui::Window& window, const Watched& w) {
    std::string out;
    const float s = window.scale_factor();
    for (const auto& [name, id] : w.elements) {
        const std::optional<ui::Bounds> b = window.element_bounds(id);
        // An element that is not drawn or has no area gets no line, so a test can also wait for
        // one to go away.
        if (!b || b->is_empty()) continue;
        // Bounds are scaled first and rounded after: a left edge of 10.4 at scale 2 becomes 20.8,
        // written as 21.
        out += fmt::format("{} {} {} {} {}\n", name, std::lround(b->left() * s), std::lround(b->top() * s),
                           std::lround(b->size.width * s), std::lround(b->size.height * s));
    }
    return out;
}

// Looks again every 20 ms while the window lives and writes a file when what it holds changed.
void watch(ui::App& app, ui::Window* window, std::shared_ptr<Watched> w, bool first) {
    // The window may have been closed since the last turn. The pointer is compared with the app's
    // list before it is dereferenced, so this check has to stay first.
    if (std::ranges::find(app.windows(), window) == app.windows().end()) return;
    if (!w->prompt_file.empty()) {
        const ui::Window::Prompt* p = window->open_prompt();
        std::string now = p ? p->title : std::string();
        // `first` forces a write even of empty text, which would otherwise equal the initial
        // last_prompt and leave no file to read.
        if (first || now != w->last_prompt) {
            (void)base::write_file_atomic(w->prompt_file, now);
            w->last_prompt = std::move(now);
        }
    }
    if (!w->element_file.empty()) {
        std::string now = element_lines(*window, *w);
        if (first || now != w->last_elements) {
            (void)base::write_file_atomic(w->element_file, now);
            w->last_elements = std::move(now);
        }
    }
    // The delay is counted from the end of this turn, so turns do not overlap. `app` is captured
    // by reference and must outlive the pending call.
    app.foreground().post_after(std::chrono::milliseconds(20),
                                [&app, window, w = std::move(w)]() mutable { watch(app, window, std::move(w), false); });
}

// "row:12" becomes ("row", 12). The last colon counts, so "a:b:3" becomes ("a:b", 3); with nothing
// or a non-digit after it, as in "row:" or "a:b", the whole name is the id.
ui::ElementId element_id(const std::string& name) {
    const auto colon = name.rfind(':');
    if (colon == std::string::npos || colon + 1 == name.size()) return ui::ElementId(name);
    std::uint64_t index = 0;
    for (std::size_t i = colon + 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return ui::ElementId(name);
        index = index * 10 + std::uint64_t(name[i] - '0');
    }
    return ui::ElementId(name.substr(0, colon), index);
}

// Reads the file anew on each call. An unset or empty variable, an unreadable file, bad JSON, a
// repeated key and a top level that is not an object all give nothing.
std::optional<base::Json> endpoints() {
    const char* path = std::getenv("BEES_TEST_ENDPOINTS");
    if (!path || !*path) return std::nullopt;
    auto text = base::read_file(path);
    auto json = text ? base::parse_json(*text, base::DuplicateKeys::Refuse) : base::Result<base::Json>();
    if (!json || !json->is_object()) return std::nullopt;
    return std::move(*json);
}

struct Report {
    std::filesystem::path file;
    std::function<std::optional<std::string>()> snapshot;
    std::string last;
};

// The window is checked before `snapshot` runs, as the snapshot may look at it. A snapshot without
// a value ends the loop for good, since no further turn is posted. `last` starts empty, so empty
// text at the start writes no file.
void keep(ui::App& app, ui::Window* window, std::shared_ptr<Report> r) {
    if (std::ranges::find(app.windows(), window) == app.windows().end()) return;
    std::optional<std::string> now = r->snapshot();
    if (!now) return;
    if (*now != r->last) {
        (void)base::write_file_atomic(r->file, *now);
        r->last = std::move(*now);
    }
    app.foreground().post_after(std::chrono::milliseconds(20),
                                [&app, window, r = std::move(r)]() mutable { keep(app, window, std::move(r)); });
}

}  // namespace

std::optional<std::filesystem::path> test_endpoint_file(std::string_view key) {
    const std::optional<base::Json> json = endpoints();
    if (!json) return std::nullopt;
    auto file = base::nonempty_string(*json, key);
    if (!file) return std::nullopt;
    return std::filesystem::path(*file);
}

// The first snapshot is taken inside this call, before it returns, so whatever it reads must
// already be set up.
void keep_reported(ui::App& app, ui::Window& window, std::filesystem::path file,
                   std::function<std::optional<std::string>()> snapshot) {
    keep(app, &window, std::make_shared<Report>(Report{std::move(file), std::move(snapshot), {}}));
}

void report_prompts(ui::App& app, ui::Window& window) {
    const std::optional<base::Json> json = endpoints();
    if (!json) return;
    auto w = std::make_shared<Watched>();
    if (auto file = base::nonempty_string(*json, "prompt_file")) w->prompt_file = *file;
    const base::Json* names = base::find_key(*json, "elements");
    // Needs both the file name and an array of names; with either missing element_file stays
    // empty. Entries that are not strings are skipped.
    if (auto file = base::nonempty_string(*json, "element_file"); file && names && names->is_array()) {
        w->element_file = *file;
        for (const auto& e : *names)
            if (e.is_string()) w->elements.emplace_back(e.get<std::string>(), element_id(e.get<std::string>()));
    }
    if (w->prompt_file.empty() && w->element_file.empty()) return;
    watch(app, &window, std::move(w), true);
}
#else
void report_prompts(ui::App&, ui::Window&) {}
std::optional<std::filesystem::path> test_endpoint_file(std::string_view) { return std::nullopt; }
void keep_reported(ui::App&, ui::Window&, std::filesystem::path, std::function<std::optional<std::string>()>) {}
#endif

}  // namespace shell
