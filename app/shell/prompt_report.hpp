#pragma once
// For whole-program tests only: in a build configured with NB_TEST_ENDPOINTS, what the endpoints
// file (BEES_TEST_ENDPOINTS) asks for is kept in files while the window lives, so a test can wait
// for what the window shows instead of for a fixed time:
// - "prompt_file": the title of the window's open question (empty while none is open);
// - "element_file" with "elements" (names, "name:index" for an indexed id): one line
//   "name x y width height" in window pixels per listed element the last frame drew, so clicks go
//   where the element is.
// In any other build, or without the keys, nothing happens.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ui {
class App;
class Window;
}  // namespace ui

namespace shell {

void report_prompts(ui::App& app, ui::Window& window);

// The other reports' shared steps (test-endpoint builds only): the file the endpoints file names
// under `key`, and a loop that every 20 ms while `window` lives writes that file when what
// `snapshot` gives changed, until `snapshot` gives none.
std::optional<std::filesystem::path> test_endpoint_file(std::string_view key);
void keep_reported(ui::App& app, ui::Window& window, std::filesystem::path file,
                   std::function<std::optional<std::string>()> snapshot);

}  // namespace shell
