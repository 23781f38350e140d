#include "hive/bee_writer.hpp"

#include "base/fs.hpp"
#include "base/json.hpp"

namespace hive {
namespace {

base::Result<std::string> path_text(const std::filesystem::path& p) {
    const std::string& s = p.native();
    if (base::utf8_lossy(s) != s) return base::fail("path {} is not valid Unicode", base::utf8_lossy(s));
    return s;
}

std::string json_string(const std::string& s) { return base::to_json(base::Json(s)); }

template <class T>
std::string number_or_null(const std::optional<T>& v) {
    return v ? std::to_string(*v) : std::string("null");
}

}  // namespace

base::Result<std::string> meta_text(const Meta& m) {
    auto repo = NB_TRY(path_text(m.repo));
    auto worktree = NB_TRY(path_text(m.worktree));
    std::string out = "{\n";
    auto add = [&](const char* key, const std::string& value, bool last = false) {
        out += "  \"";
        out += key;
        out += "\": ";
        out += value;
        out += last ? "\n" : ",\n";
    };
    add("name", json_string(m.name));
    add("repo", json_string(repo));
    add("worktree", json_string(worktree));
    add("branch", json_string(m.branch));
    add("base", json_string(m.base));
    add("model", json_string(m.model));
    add("max_turns", std::to_string(m.max_turns));
    add("started_at", std::to_string(m.started_at));
    add("finished_at", number_or_null(m.finished_at));
    add("exit_code", number_or_null(m.exit_code));
    add("pid", number_or_null(m.pid), true);
    out += "}";
    return out;
}

base::Result<> write_meta(const std::filesystem::path& bee_dir, const Meta& meta) {
    auto text = NB_TRY(meta_text(meta));
    base::WriteOptions options;
    options.temp_name = ".meta.json.tmp";
    options.mode = 0600;
    return base::write_file_atomic(bee_dir / "meta.json", text, options);
}

}  // namespace hive
