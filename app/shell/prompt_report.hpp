#pragma once
// For whole-program tests only: in a build configured with NB_TEST_ENDPOINTS, when the endpoints
// file (BEES_TEST_ENDPOINTS) names a "prompt_file", the title of the window's open question is
// kept in that file (empty while none is open), so a test can wait for the question instead of
// for a fixed time. In any other build, or without the key, nothing happens.
namespace ui {
class App;
class Window;
}  // namespace ui

namespace shell {

void report_prompts(ui::App& app, ui::Window& window);

}  // namespace shell
