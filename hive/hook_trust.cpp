#include "hive/hook_trust.hpp"

#include "base/fs.hpp"
#include "base/json.hpp"
#include "hive/paths.hpp"

namespace hive {

std::filesystem::path hook_trust_path() { return join(bees_home(), "hook-trust.json"); }

bool hook_needs_trust(std::string_view cli_id) { return cli_id == "codex"; }

CliIds read_hook_trust() {
    CliIds ids;
    auto text = base::read_regular_file(hook_trust_path(), base::kSmallFileLimit);
    if (!text) return ids;
    auto doc = base::parse_json(*text);
    if (!doc || !doc->is_array()) return ids;
    for (const base::Json& v : *doc)
        if (v.is_string()) ids.insert(v.get<std::string>());
    return ids;
}

base::Result<> mark_hook_trust(std::string_view cli_id, bool awaits) {
    CliIds ids = read_hook_trust();
    const auto it = ids.find(cli_id);
    if (awaits == (it != ids.end())) return {};
    if (awaits) ids.emplace(cli_id);
    else ids.erase(it);
    base::Json out = base::Json::array();
    for (const std::string& id : ids) out.push_back(id);
    if (const auto home = bees_home(); !home.empty()) NB_TRY(base::create_dirs(home));
    return base::write_file_atomic(hook_trust_path(), base::to_json(out) + "\n");
}

}  // namespace hive
