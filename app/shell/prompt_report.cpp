#include "app/shell/prompt_report.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "ui/app/app.hpp"
#include "ui/window/window.hpp"

namespace shell {

#if defined(NB_TEST_ENDPOINTS)
namespace {

// Looks again every 20 ms while the window lives and writes the file when the title changed.
void watch(ui::App& app, ui::Window* window, std::filesystem::path file, std::string last, bool first) {
    if (std::ranges::find(app.windows(), window) == app.windows().end()) return;
    const ui::Window::Prompt* p = window->open_prompt();
    std::string now = p ? p->title : std::string();
    if (first || now != last) {
        (void)base::write_file_atomic(file, now);
        last = std::move(now);
    }
    app.foreground().post_after(std::chrono::milliseconds(20), [&app, window, file = std::move(file), last = std::move(last)]() mutable {
        watch(app, window, std::move(file), std::move(last), false);
    });
}

}  // namespace

void report_prompts(ui::App& app, ui::Window& window) {
    const char* path = std::getenv("BEES_TEST_ENDPOINTS");
    if (!path || !*path) return;
    auto text = base::read_file(path);
    auto json = text ? base::parse_json(*text, base::DuplicateKeys::Refuse) : base::Result<base::Json>();
    if (!json || !json->is_object()) return;
    auto file = base::get_string(*json, "prompt_file");
    if (!file || file->empty()) return;
    watch(app, &window, std::filesystem::path(*file), {}, true);
}
#else
void report_prompts(ui::App&, ui::Window&) {}
#endif

}  // namespace shell
