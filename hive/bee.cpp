#include "hive/bee.hpp"
#include "base/verify.hpp"
#include "base/lines.hpp"

#include <climits>
#include <cstdlib>

#include <fmt/format.h>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "hive/keys.hpp"

namespace hive {

std::string_view state_word(BeeState state) {
    switch (state) {
        case BeeState::Flying: return "flying";
        case BeeState::Returned: return "returned";
        case BeeState::Lost: return "lost";
    }
    NB_UNREACHABLE("bee state {}", static_cast<int>(state));
}

BeeState derive_state(const Bee& bee) {
    if (bee.outcome) return *bee.outcome ? BeeState::Returned : BeeState::Lost;
    return bee.meta.finished_at ? BeeState::Lost : BeeState::Flying;
}

namespace {

// A JSON integer without sign, fraction or exponent.
std::optional<std::uint64_t> as_count(const base::Json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    return std::nullopt;
}

// Every meta.json number: an integer in [lo, hi]; "-0" counts as 0.
bool int_in(const base::Json& v, std::int64_t lo, std::uint64_t hi, std::int64_t& out) {
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > hi) return false;
        out = static_cast<std::int64_t>(u);
        return true;
    }
    if (v.is_number_integer()) {
        auto s = v.get<std::int64_t>();
        if (s < lo) return false;
        if (s >= 0 && static_cast<std::uint64_t>(s) > hi) return false;
        out = s;
        return true;
    }
    return false;
}

bool u64_of(const base::Json& v, std::uint64_t& out) {
    if (v.is_number_unsigned()) {
        out = v.get<std::uint64_t>();
        return true;
    }
    if (v.is_number_integer() && v.get<std::int64_t>() == 0) {
        out = 0;
        return true;
    }
    return false;
}

bool text_of(const base::Json& v, std::string& out) {
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
}

std::optional<Meta> meta_from(const base::Json& doc) {
    if (!doc.is_object()) return std::nullopt;
    Meta m;
    std::string text;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const std::string& key = it.key();
        const base::Json& v = it.value();
        std::int64_t n = 0;
        std::uint64_t u = 0;
        if (key == "name") {
            if (!text_of(v, m.name)) return std::nullopt;
        } else if (key == "repo") {
            if (!text_of(v, text)) return std::nullopt;
            m.repo = text;
        } else if (key == "worktree") {
            if (!text_of(v, text)) return std::nullopt;
            m.worktree = text;
        } else if (key == "branch") {
            if (!text_of(v, m.branch)) return std::nullopt;
        } else if (key == "base") {
            if (!text_of(v, m.base)) return std::nullopt;
        } else if (key == "model") {
            if (!text_of(v, m.model)) return std::nullopt;
        } else if (key == "max_turns") {
            if (!int_in(v, 0, UINT32_MAX, n)) return std::nullopt;
            m.max_turns = static_cast<std::uint32_t>(n);
        } else if (key == "started_at") {
            if (!u64_of(v, u)) return std::nullopt;
            m.started_at = u;
        } else if (key == "finished_at") {
            if (v.is_null()) m.finished_at.reset();
            else if (u64_of(v, u)) m.finished_at = u;
            else return std::nullopt;
        } else if (key == "exit_code") {
            if (v.is_null()) m.exit_code.reset();
            else if (int_in(v, INT32_MIN, INT32_MAX, n)) m.exit_code = static_cast<std::int32_t>(n);
            else return std::nullopt;
        } else if (key == "pid") {
            if (v.is_null()) m.pid.reset();
            else if (int_in(v, 0, UINT32_MAX, n)) m.pid = static_cast<std::uint32_t>(n);
            else return std::nullopt;
        }
    }
    return m;
}


std::string shorten_target(std::string_view target) {
    if (target.find('/') == std::string_view::npos || target.find(' ') != std::string_view::npos)
        return std::string(target);
    std::size_t last = target.rfind('/');
    if (last == 0) return std::string(target);
    std::size_t prev = target.rfind('/', last - 1);
    if (prev == std::string_view::npos) return std::string(target);
    return std::string(target.substr(prev + 1));
}

}  // namespace

std::optional<Meta> read_meta(const std::filesystem::path& path) {
    auto text = base::read_regular_file(path, base::kSmallFileLimit);
    if (!text) return std::nullopt;
    auto doc = base::parse_json(*text);
    if (!doc) return std::nullopt;
    return meta_from(*doc);
}

void push_activity(Bee& bee, std::string_view line) {
    bee.last = std::string(line);
    bee.recent.emplace_back(line);
    if (bee.recent.size() > kRecentLines) bee.recent.erase(bee.recent.begin());
}

void read_run_log(Bee& bee, std::string_view line) {
    auto parsed = base::parse_json(line);
    if (!parsed) return;
    const base::Json& doc = *parsed;
    const base::Json& type = base::json_member(doc, "type");
    if (type == "result") {
        const base::Json& subtype = base::json_member(doc, "subtype");
        const base::Json& is_error = base::json_member(doc, "is_error");
        bool ok = subtype == "success" && !(is_error.is_boolean() && is_error.get<bool>());
        bee.outcome = ok;
        bee.turns = static_cast<std::uint32_t>(as_count(base::json_member(doc, "num_turns")).value_or(0));
        if (auto ms = as_count(base::json_member(doc, "duration_ms"))) bee.duration_secs = *ms / 1000;
        else bee.duration_secs.reset();
        const base::Json& usage = base::json_member(doc, "usage");
        bee.input_tokens = as_count(base::json_member(usage, "input_tokens")).value_or(0) +
                           as_count(base::json_member(usage, "cache_read_input_tokens")).value_or(0);
        bee.output_tokens = as_count(base::json_member(usage, "output_tokens")).value_or(0);
        const base::Json& result = base::json_member(doc, "result");
        if (result.is_string()) bee.result = result.get<std::string>();
        else bee.result.reset();
        push_activity(bee, ok ? "returned to the hive" : "lost: run ended with an error");
    } else if (type == "assistant") {
        const base::Json& content = base::json_member(base::json_member(doc, "message"), "content");
        if (content.is_array()) {
            for (const base::Json& item : content) {
                if (!item.is_object()) continue;
                const base::Json& kind = base::json_member(item, "type");
                if (kind == "text") {
                    const base::Json& text = base::json_member(item, "text");
                    if (!text.is_string()) continue;
                    const std::string& s = text.get_ref<const std::string&>();
                    base::each_line(s, [&](std::string_view l) {
                        std::string_view t = trim_unicode(l);
                        if (t.empty()) return false;
                        push_activity(bee, clip_line(t, 72));
                        return true;
                    });
                } else if (kind == "tool_use") {
                    ++bee.tools;
                    const base::Json& name = base::json_member(item, "name");
                    std::string activity = name.is_string() ? name.get<std::string>() : "tool";
                    const base::Json& input = base::json_member(item, "input");
                    for (const char* key :
                         {"file_path", "notebook_path", "command", "pattern", "path", "url", "description", "prompt"}) {
                        const base::Json& v = base::json_member(input, key);
                        if (!v.is_string()) continue;
                        activity += ' ';
                        activity += clip_line(shorten_target(v.get_ref<const std::string&>()), 72);
                        break;
                    }
                    push_activity(bee, activity);
                }
            }
        }
    }
    bee.state = derive_state(bee);
}

std::string_view brief_title(const Bee& bee) {
    std::string_view title;
    base::each_line(bee.brief, [&](std::string_view line) {
        std::string_view t = trim_unicode(line);
        while (!t.empty() && t.front() == '#') t.remove_prefix(1);
        t = trim_unicode(t);
        if (t.empty()) return false;
        title = t;
        return true;
    });
    return title;
}

std::string clip_line(std::string_view text, std::size_t max_chars) {
    std::string flat(text);
    for (char& c : flat)
        if (c == '\n') c = ' ';
    std::size_t chars = 0;
    for (char c : flat)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
    if (chars <= max_chars) return flat;
    std::size_t keep = max_chars > 0 ? max_chars - 1 : 0;
    std::size_t i = 0, seen = 0;
    while (i < flat.size()) {
        if ((static_cast<unsigned char>(flat[i]) & 0xC0) != 0x80) {
            if (seen == keep) break;
            ++seen;
        }
        ++i;
    }
    flat.resize(i);
    flat += "\xE2\x80\xA6";
    return flat;
}

}  // namespace hive
