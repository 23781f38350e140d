#include "ui/app/reveal.hpp"

#include "ui/app/app.hpp"

namespace ui {
namespace {

struct RevealSlot {
    std::function<void(const std::string&)> service;
    std::vector<std::string> recorded;
};

RevealSlot& slot(App& app) {
    if (!app.has_global<RevealSlot>()) app.set_global(RevealSlot{});
    return app.global<RevealSlot>();
}

}  // namespace

void reveal_path(App& app, const std::string& path) {
    RevealSlot& s = slot(app);
    if (s.service) s.service(path);
    else s.recorded.push_back(path);
}

void set_reveal_service(App& app, std::function<void(const std::string&)> service) { slot(app).service = std::move(service); }

const std::vector<std::string>& recorded_reveals(App& app) { return slot(app).recorded; }

}  // namespace ui
