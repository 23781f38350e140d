/*
 * Counts the terminals with a foreground job across the workspace's projects and decides from that
 * whether quitting or closing goes ahead at once. With none busy the request passes straight
 * through; otherwise both paths raise the same prompt, whose first button quits the application.
 * The count is taken anew on each request.
 */
#include "app/workspace/quit.hpp"

#include <string>

#include "app/shell/texts.hpp"
#include "app/terminal/terminal.hpp"

namespace workspace {
namespace {

constexpr shell::TextRecord kQuitTitle{"Quit NuvrinCode?", "退出 NuvrinCode？", "NuvrinCodeを終了しますか？"};
constexpr shell::TextRecord kQuitDetailOne{"The program running in a terminal will be stopped.", "1 个终端中运行的程序将被停止。",
                                           "1 つのターミナルで実行中のプログラムは停止されます。"};
constexpr shell::TextRecord kQuitDetail{"Programs running in {} terminals will be stopped.", "{} 个终端中运行的程序将被停止。",
                                        "{} つのターミナルで実行中のプログラムは停止されます。"};
constexpr shell::TextRecord kQuitButton{"Quit", "退出", "終了"};
constexpr shell::TextRecord kCancelButton{"Cancel", "取消", "キャンセル"};

void ask_before_quitting(ui::Window& window, std::size_t busy) {
    // A second request while a prompt is open leaves that prompt as it is, even if the count has
    // changed.
    if (window.has_prompt()) return;
    ui::Window::Prompt p;
    p.title = std::string(shell::ui_text(kQuitTitle));
    p.detail = std::string(shell::ui_text(busy == 1 ? kQuitDetailOne : kQuitDetail));
    // Only the plural text holds a placeholder: 3 busy terminals give "Programs running in 3
    // terminals", while for 1 nothing is found and the text stays.
    if (auto at = p.detail.find("{}"); at != std::string::npos) p.detail.replace(at, 2, std::to_string(busy));
    p.buttons = {std::string(shell::ui_text(kQuitButton)), std::string(shell::ui_text(kCancelButton))};
    p.level = ui::Window::Prompt::Level::Warning;
    // Index into the buttons above: 1 is Cancel.
    p.default_button = 1;
    p.answer = [](std::size_t button, ui::Window&, ui::App& app) {
        if (button == 0) app.quit();
    };
    window.prompt(std::move(p));
}

std::size_t busy_terminals(const Workspace& ws, ui::App& app) {
    std::size_t n = 0;
    for (const auto& p : ws.projects)
        for (const TerminalSlot& slot : p.read(app).slots)
            if (terminal::foreground_job_name(slot.terminal.read(app))) ++n;
    return n;
}

}  // namespace

bool work_is_running(const Workspace& ws, ui::App& app) { return busy_terminals(ws, app) > 0; }

void request_quit(Workspace& ws, ui::Window& window, ui::Context<Workspace>& cx) {
    const std::size_t busy = busy_terminals(ws, cx.app());
    if (busy == 0) return cx.app().quit();
    ask_before_quitting(window, busy);
}

bool allow_window_close(Workspace& ws, ui::Window& window, ui::Context<Workspace>& cx) {
    const std::size_t busy = busy_terminals(ws, cx.app());
    if (busy == 0) return true;
    ask_before_quitting(window, busy);
    return false;
}

}  // namespace workspace
