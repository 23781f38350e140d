#pragma once
// For whole-program tests only: in a build configured with NB_TEST_ENDPOINTS, what the endpoints
// file (BEES_TEST_ENDPOINTS) asks for is kept in files while the window lives, so a test can wait
// for what the window shows instead of for a fixed time:
// - "prompt_file": the title of the window's open question (empty while none is open);
// - "element_file" with "elements" (names, "name:index" for an indexed id): one line
//   "name x y width height" in window pixels per listed element the last frame drew, so clicks go
//   where the element is.
// In any other build, or without the keys, nothing happens.
namespace ui {
class App;
class Window;
}  // namespace ui

namespace shell {

void report_prompts(ui::App& app, ui::Window& window);

}  // namespace shell
