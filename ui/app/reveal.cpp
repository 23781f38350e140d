#include "ui/app/reveal.hpp"

#include "ui/app/app.hpp"

namespace ui {
namespace {

struct RevealSlot {
    RevealService service;
    std::vector<std::string> recorded;
};

RevealSlot& slot(App& app) {
    if (!app.has_global<RevealSlot>()) app.set_global(RevealSlot{});
    return app.global<RevealSlot>();
}

}  // namespace

void reveal_path(App& app, const std::string& path, std::function<void()> failed) {
    RevealSlot& s = slot(app);
    if (!s.service) {
        s.recorded.push_back(path);
        return;
    }
    ForegroundExecutor* fg = &app.foreground();
    s.service(path, [fg, failed = std::move(failed)] {
        if (failed) fg->post(failed);
    });
}

void set_reveal_service(App& app, RevealService service) { slot(app).service = std::move(service); }

const std::vector<std::string>& recorded_reveals(App& app) { return slot(app).recorded; }

}  // namespace ui
