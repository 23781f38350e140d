#include "app/shell/hook_trust.hpp"

#include <set>
#include <string>

namespace shell {
namespace {

std::set<std::string, std::less<>>& awaiting() {
    static std::set<std::string, std::less<>> ids;
    return ids;
}

}  // namespace

bool hook_awaits_trust(std::string_view cli_id) { return awaiting().contains(cli_id); }

void set_hook_awaits_trust(ui::App& app, std::string_view cli_id, bool awaits) {
    auto& ids = awaiting();
    const auto it = ids.find(cli_id);
    if (awaits == (it != ids.end())) return;
    if (awaits) ids.emplace(cli_id);
    else ids.erase(it);
    app.refresh_windows();
}

}  // namespace shell
