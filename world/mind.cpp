/*
 * Builds a running picture of a project from tool calls: tools used, recent events, a map of the
 * places touched, the moves between them, and the agents at work. Each call first becomes a record
 * of labelled items, a step that needs no Mind, and the record is then applied item by item.
 * Places and tools are stored in growing lists and referred to by index, so their entries must
 * keep their positions. A call's agent may become known later, in which case its events and its
 * count pass from the main agent to that one.
 */
#include "world/mind.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/json.hpp"
#include "hive/shell.hpp"
#include "world/hash.hpp"

namespace world {

namespace {

template <class T>
void bump(T& n) {
    // Counters stop at their maximum, as wrapping to 0 would make a busy entry look unused.
    if (n < std::numeric_limits<T>::max()) ++n;
}

hive::ToolAccess access_of(std::string_view tool) {
    // An unknown tool gets access None, which later keeps its paths off the map.
    auto info = hive::lookup_tool(tool);
    return info ? info->access : hive::ToolAccess::None;
}

struct Label {
    std::string text;
    // True only when text is a path relative to the project, fit to be interned as a place.
    bool place = false;
};

// No empty, "." or ".." component: such a path is its own lexically normal form.
bool plain_path(std::string_view s) {
    // An empty part only as the leading root or after a trailing separator.
    if (s.find("//") != std::string_view::npos) return false;
    // A "." or ".." part starts after a separator (or at the start) with a dot.
    for (std::size_t dot = s.find('.'); dot != std::string_view::npos; dot = s.find('.', dot + 1)) {
        // A dot inside a name is passed over. In "a/../b" the dot at 2 follows a separator and the
        // part ends at 4 with '/', so the path is not plain; "a/.git" goes on with 'g' and stays
        // plain.
        if (dot > 0 && s[dot - 1] != '/') continue;
        std::size_t end = dot + 1;
        if (end < s.size() && s[end] == '.') ++end;
        if (end == s.size() || s[end] == '/') return false;
    }
    return true;
}

// A backslash is an ordinary file-name character here and stays in the label.
std::string relative_text(std::string_view rel) { return base::utf8_lossy(rel); }

// The path relative to the project as '/'-separated text, when it lies inside it.
std::optional<std::string> relative_inside(const std::filesystem::path& path, const std::filesystem::path& root) {
    if (root.empty()) return std::nullopt;
    // Plain paths (nearly all of them) compare as text: normalizing costs allocations per call.
    std::string_view ps = path.native(), rs = root.native();
    if (rs.size() > 1 && rs.back() == '/') rs.remove_suffix(1);
    // The root "/" takes the slower way, because the test below expects a separator after the
    // root's text, and in "/a" that position already holds the name.
    if (rs != "/" && plain_path(ps) && plain_path(root.native())) {
        // The separator test keeps "/work/app2" from counting as inside "/work/app". The root
        // itself is not inside either, having no relative text.
        if (ps.size() <= rs.size() || !ps.starts_with(rs) || ps[rs.size()] != '/') return std::nullopt;
        std::string_view rest = ps.substr(rs.size() + 1);
        if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
        if (rest.empty()) return std::nullopt;
        return relative_text(rest);
    }
    // Normalizing works on the text alone, so links on disk are not followed. Comparing whole
    // components then gives the same boundary rule as the quick way.
    std::filesystem::path p = path.lexically_normal(), r = root.lexically_normal();
    auto pi = p.begin(), ri = r.begin();
    for (; ri != r.end(); ++ri) {
        if (ri->empty()) continue;  // the trailing "" of a root with a final separator
        if (pi == p.end() || *pi != *ri) return std::nullopt;
        ++pi;
    }
    std::string out;
    for (; pi != p.end(); ++pi) {
        if (pi->empty()) continue;
        if (!out.empty()) out += '/';
        out += pi->native();
    }
    if (out.empty() || out == ".." || out.starts_with("../")) return std::nullopt;
    return relative_text(out);
}

// Takes the item's target: the caller is done with it.
Label label_of(hive::ActivityItem& item, const std::filesystem::path& root) {
    if (!item.path) return {std::move(item.target), false};
    // Paths below .git are shown by their target or full path and are not places. The prefix
    // includes the slash, so ".gitignore" is still a place.
    if (auto rel = relative_inside(*item.path, root); rel && !rel->starts_with(".git/")) return {std::move(*rel), true};
    if (!item.target.empty()) return {std::move(item.target), false};
    return {base::utf8_lossy(item.path->native()), false};
}

void note_agent(Mind& mind, const std::optional<std::string>& id, const std::optional<std::string>& kind,
                const std::string& tool, std::uint64_t at) {
    // A missing id stands for the main agent, so comparing the optionals finds that record as
    // well.
    auto it = std::find_if(mind.agents.begin(), mind.agents.end(), [&](const AgentRecord& a) { return a.id == id; });
    if (it == mind.agents.end()) {
        if (!id) {
            mind.agents.push_back(AgentRecord{.last_tool = {}, .id = std::nullopt, .agent_kind = std::nullopt, .order = 0, .first_at = at, .last_at = at, .calls = 0});
        } else {
            std::size_t subs = std::count_if(mind.agents.begin(), mind.agents.end(), [](const AgentRecord& a) { return a.id.has_value(); });
            if (subs >= kMaxSubagents) {
                // At the limit the subagent with the oldest last call makes room; the main agent
                // has no id and is never chosen. An evicted agent that calls again starts a new
                // record with a new order number and a count from zero.
                auto oldest = mind.agents.end();
                for (auto a = mind.agents.begin(); a != mind.agents.end(); ++a)
                    if (a->id && (oldest == mind.agents.end() || a->last_at < oldest->last_at)) oldest = a;
                mind.agents.erase(oldest);
            }
            bump(mind.agents_made);
            mind.agents.push_back(AgentRecord{.last_tool = {}, .id = id, .agent_kind = std::nullopt, .order = mind.agents_made, .first_at = at, .last_at = at, .calls = 0});
        }
        // The erase and push_back above invalidate iterators, so the new record is looked up again
        // from the end.
        it = std::prev(mind.agents.end());
    }
    if (!it->agent_kind) it->agent_kind = kind;
    bump(it->calls);
    it->first_at = std::min(it->first_at, at);
    // A call that arrives late may move first_at back but does not rewind last_at or replace the
    // newer tool name. On equal times the call handled last wins.
    if (at >= it->last_at) {
        it->last_at = at;
        it->last_tool = tool;
    }
}

}  // namespace

std::size_t intern_place(Mind& mind, const std::string& path, bool is_folder) {
    // A known path keeps its position and its folder flag; is_folder matters only when the place
    // is created.
    if (auto it = mind.place_index.find(path); it != mind.place_index.end()) return it->second;
    // The missing ancestors, nearest first, walked without recursion: a deep path must not
    // cost the stack one frame per component.
    std::vector<std::string> chain{path};
    std::optional<std::size_t> parent;
    for (;;) {
        const std::string& cur = chain.back();
        auto slash = cur.rfind('/');
        if (slash == std::string::npos) break;
        // The parent path is a copy because the push_back below may move the strings that cur
        // refers to. For "a/b/c.txt" with "a" known, the chain becomes "a/b/c.txt", "a/b" and
        // parent is the index of "a".
        std::string up = cur.substr(0, slash);
        if (auto it = mind.place_index.find(up); it != mind.place_index.end()) {
            parent = it->second;
            break;
        }
        chain.push_back(std::move(up));
    }
    std::size_t index = 0;
    // Going from the outermost folder inwards ensures that every parent has its index and position
    // before its child needs them.
    for (std::size_t i = chain.size(); i-- > 0;) {
        const std::string& p = chain[i];
        // The position comes only from the path's hash and its ancestors' positions, so a project
        // gets the same map whatever order its files are touched in. The second argument of
        // cell_unit separates the draws: 1 for the angle, 2 and 3 for the two kinds of radius.
        const std::uint32_t h = fnv1a32(p);
        float angle = cell_unit(h, 1, 0) * 2.0f * std::numbers::pi_v<float>;
        float x, y;
        if (parent) {
            // A child lies 0.12 to 0.54 from its parent's position scaled by 0.72, while a
            // top-level place lies 0.55 to 0.9 from the centre.
            float r = cell_unit(h, 3, 0) * 0.42f + 0.12f;
            x = r * std::cos(angle) + mind.places[*parent].x * 0.72f;
            y = r * std::sin(angle) + mind.places[*parent].y * 0.72f;
        } else {
            float r = cell_unit(h, 2, 0) * 0.35f + 0.55f;
            x = r * std::cos(angle);
            y = r * std::sin(angle);
        }
        float len = std::sqrt(x * x + y * y);
        // A place beyond the disc is pulled back to its rim in the same direction.
        if (len > kDiscRadius) {
            x *= kDiscRadius / len;
            y *= kDiscRadius / len;
        }
        index = mind.places.size();
        mind.places.push_back({.path = p, .x = x, .y = y, .is_folder = i == 0 ? is_folder : true});
        mind.place_index.emplace(p, index);
        // Links between parent and child carry kind 0 and no time; the moves recorded during
        // ingest carry kind 1.
        if (parent) mind.links.push_back({.from = *parent, .to = index, .at = 0, .kind = 0});
        parent = index;
    }
    return index;
}

ActivityRecord prepare_activity(const hive::Trace& trace, const std::filesystem::path& project_root) {
    ActivityRecord record;
    if (trace.tool.empty()) return record;
    std::vector<hive::ActivityItem> items = hive::summarize_tool_call(trace);
    record.items.reserve(items.size());
    for (hive::ActivityItem& item : items) {
        // label_of may empty item.target but leaves verb and kind alone, so both can still be used
        // after it.
        Label label = label_of(item, project_root);
        record.items.push_back({.verb = std::move(item.verb), .kind = item.kind, .label = std::move(label.text), .place = label.place});
    }
    return record;
}

bool ingest_activity(Mind& mind, const hive::Trace& trace, const std::filesystem::path& project_root) {
    return ingest_activity(mind, trace, prepare_activity(trace, project_root));
}

bool ingest_activity(Mind& mind, const hive::Trace& trace, ActivityRecord record) {
    if (trace.tool.empty()) return false;
    std::vector<ActivityRecord::Item>& items = record.items;
    bump(mind.calls);
    // All items of one call share this number, and assign_agent depends on it to find them again.
    // events_total counts items instead, so a call with three items adds 1 to calls and 3 to
    // events_total.
    std::uint64_t c = mind.calls;
    for (ActivityRecord::Item& item : items) {
        Label label{std::move(item.label), item.place};
        // The list's size is the index a new tool will get, so the push_back must follow at once
        // for a fresh verb.
        auto [slot, fresh] = mind.tool_index.try_emplace(item.verb, mind.tools.size());
        if (fresh)
            mind.tools.push_back({.name = item.verb, .recent = {}, .first_at = trace.at, .last_at = trace.at, .calls = 0,
                                  .kind = item.kind, .access = access_of(item.verb)});
        ToolStats& tool = mind.tools[slot->second];
        bump(tool.calls);
        tool.last_at = trace.at;
        if (!label.text.empty()) {
            tool.recent.push_front(label.text);
            if (tool.recent.size() > kMaxRecentLabels) tool.recent.pop_back();
        }
        mind.last_tool = slot->second;
        bump(mind.events_total);
        const hive::ToolAccess access = tool.access;
        const bool place = label.place && access != hive::ToolAccess::None && label.text.size() <= kMaxPlacePath;
        std::optional<std::size_t> k;
        // This must come before the event is stored, as the label text is moved into it there.
        if (place) k = intern_place(mind, label.text, false);
        if (mind.events.size() == kMaxEvents) mind.events.pop_front();
        mind.events.push_back({.tool = item.verb, .label = std::move(label.text), .agent = trace.agent, .at = trace.at,
                               .call = c, .edits = access == hive::ToolAccess::Write, .kind = item.kind});
        if (k) {
            Place& at = mind.places[*k];
            at.last_at = trace.at;
            // Tools without access were ruled out above, and whatever is not Read counts as a
            // write.
            bump(access == hive::ToolAccess::Read ? at.reads : at.writes);
            // Repeated work on one place makes no move, and neither does the first place, which
            // has none before it.
            if (mind.current_place && *mind.current_place != *k) {
                mind.moves.push_back({.from = *mind.current_place, .to = *k, .at = trace.at, .kind = 1});
                if (mind.moves.size() > kMaxMoves) mind.moves.pop_front();
            }
            mind.current_place = *k;
        }
    }
    // The agent is credited once per call, however many items it had, under the verb of the last
    // item or the tool's own name when there are none.
    note_agent(mind, trace.agent, trace.agent_kind, items.empty() ? trace.tool : items.back().verb, trace.at);
    return true;
}

void assign_agent(Mind& mind, std::uint64_t call, const std::string& id, const std::optional<std::string>& agent_kind) {
    // Calls are numbered in rising order, so the search from the newest event can stop at the
    // first number not above the wanted one. A call whose events have already left the log, or
    // that had no items, changes nothing.
    auto it = mind.events.rbegin();
    while (it != mind.events.rend() && it->call > call) ++it;
    if (it == mind.events.rend() || it->call != call) return;
    std::optional<std::pair<std::string, std::uint64_t>> newest;
    for (; it != mind.events.rend() && it->call == call; ++it) {
        // All events of a call start with the same agent, so the first one met shows whether the
        // call is already assigned. A second request therefore does not count it twice.
        if (it->agent) return;
        it->agent = id;
        // The first event met from the back is the call's last item, the same one ingest credited
        // to the main agent.
        if (!newest) newest = std::pair{it->tool, it->at};
    }
    if (!newest) return;
    auto main = std::find_if(mind.agents.begin(), mind.agents.end(), [](const AgentRecord& a) { return !a.id; });
    // The call moves from one count to the other; the main agent's times and last tool stay as
    // they were. The test for 0 keeps the count from wrapping.
    if (main != mind.agents.end() && main->calls > 0) --main->calls;
    note_agent(mind, id, agent_kind, newest->first, newest->second);
}

}  // namespace world
