/*
 * Turns the saved program state into JSON text and back, and keeps the current game mode and
 * preferences for the running program. Reading is forgiving by field: read_state and its helpers
 * go through read_record, which restores a field that fails, while text that is not JSON or no
 * record makes load_state copy the file aside and return defaults. Writing goes from save_state
 * through state_text and the Pretty writer into an atomic replace. A new field has to be added to
 * the reader's key list and to state_text alike.
 */
#include "app/shell/state.hpp"

#include <array>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <span>

#include <fmt/format.h>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "hive/paths.hpp"
#include "platform/files.hpp"
#include "ui/app/app.hpp"

namespace shell {
namespace {

using base::Json;

// The strings are the saved form and their order is the enum's: tab_name indexes by value and
// read_enum casts the index back. After a rename, older files lose that field unless an alias
// covers the old name.
constexpr std::array<std::string_view, 5> kTabs{"files", "game", "bees", "git", "ranks"};
constexpr std::array<std::string_view, 5> kGameModes{"westworld", "factory", "chips", "rhythm", "loom"};
constexpr std::array<std::string_view, 3> kCardStarts{"remember", "open", "folded"};
constexpr std::array<std::string_view, 3> kBackgrounds{"play", "duck", "mute"};

// ---- reading ----

// The field index of a key, or nothing for a key the record does not know.
std::optional<std::size_t> field_of(std::span<const std::string_view> keys, std::string_view key) {
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key) return i;
    return std::nullopt;
}

// A record as an object (unknown keys skipped) or as an array of its members in order. A member
// of the wrong type keeps the record's value for that member alone: one bad field must not cost
// the rest (the next save would drop it all). False only when `v` is no record at all.
template <class T, class Set>
bool read_record(const Json& v, std::span<const std::string_view> keys, T& record, Set&& set) {
    auto one = [&](std::size_t field, const Json& x) {
        // The setter may have changed the record before it fails, as when panes is cleared and its
        // third entry is no string, so the whole record is put back. This relies on the setter
        // writing into this same record.
        T before = record;
        if (!set(field, x)) record = std::move(before);
    };
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it)
            if (auto field = field_of(keys, it.key())) one(*field, it.value());
        return true;
    }
    if (v.is_array()) {
        // An array longer than the key list is no record. A shorter one leaves the remaining
        // fields as they were, so [300] for a card sets w alone.
        if (v.size() > keys.size()) return false;
        for (std::size_t i = 0; i < v.size(); ++i) one(i, v[i]);
        return true;
    }
    return false;
}

bool read_bool(const Json& v, bool& out) {
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
    return true;
}

bool read_u64(const Json& v, std::uint64_t& out) {
    if (v.is_number_unsigned()) out = v.get<std::uint64_t>();
    else if (v.is_number_integer() && v.get<std::int64_t>() >= 0) out = static_cast<std::uint64_t>(v.get<std::int64_t>());
    else return false;
    return true;
}

bool read_u32(const Json& v, std::uint32_t& out) {
    std::uint64_t n = 0;
    // 4294967296 is refused, not wrapped to 0, and out keeps its value.
    if (!read_u64(v, n) || n > std::numeric_limits<std::uint32_t>::max()) return false;
    out = static_cast<std::uint32_t>(n);
    return true;
}

bool read_float(const Json& v, float& out) {
    if (!v.is_number()) return false;
    const double d = v.get<double>();
    // Beyond float's range is infinity, spelled out: the plain conversion is undefined there.
    if (d > std::numeric_limits<float>::max()) out = std::numeric_limits<float>::infinity();
    else if (d < -std::numeric_limits<float>::max()) out = -std::numeric_limits<float>::infinity();
    else out = static_cast<float>(d);
    return true;
}

bool read_string(const Json& v, std::string& out) {
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
}

bool read_opt_string(const Json& v, std::optional<std::string>& out) {
    // null is a valid value and clears the field, while a wrong type fails and leaves it alone.
    if (v.is_null()) {
        out.reset();
        return true;
    }
    std::string s;
    if (!read_string(v, s)) return false;
    out = std::move(s);
    return true;
}

// An enumeration: its name as a string, or an object whose one key is the name and whose value is null.
template <class E, std::size_t N>
bool read_enum(const Json& v, const std::array<std::string_view, N>& names, E& out,
               std::optional<E> (*alias)(std::string_view) = nullptr) {
    // Both "git" and {"git": null} give the name git, whose position 3 in kTabs becomes the enum
    // value. Aliases are tried only after the current names.
    std::string name;
    if (v.is_string()) name = v.get<std::string>();
    else if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) name = v.begin().key();
    else return false;
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name) {
            out = static_cast<E>(i);
            return true;
        }
    if (alias)
        if (auto a = alias(name)) {
            out = *a;
            return true;
        }
    return false;
}

// These names are read but not written: a file with "map" loads as Bees, and state_text then saves
// the current name.
std::optional<Tab> old_tab_name(std::string_view name) {
    if (name == "claude" || name == "stats") return Tab::Game;
    if (name == "map") return Tab::Bees;
    return std::nullopt;
}

bool read_tab(const Json& v, Tab& out) { return read_enum(v, kTabs, out, &old_tab_name); }

bool read_levels(const Json& v, Levels& l) {
    // A key's position here is both its case number in the switch and its place in the array form,
    // so reordering the list means renumbering the cases and changes how saved arrays are read.
    static constexpr std::string_view keys[] = {"master", "music", "sfx", "mute", "music_on", "sfx_on", "background"};
    return read_record(v, keys, l, [&](std::size_t f, const Json& x) {
        switch (f) {
            case 0: return read_float(x, l.master);
            case 1: return read_float(x, l.music);
            case 2: return read_float(x, l.sfx);
            case 3: return read_bool(x, l.mute);
            case 4: return read_bool(x, l.music_on);
            case 5: return read_bool(x, l.sfx_on);
            default: return read_enum(x, kBackgrounds, l.background);
        }
    });
}

bool read_prefs(const Json& v, Prefs& p) {
    static constexpr std::string_view keys[] = {"restore_project", "start_tab", "lang", "card_start", "reduce_motion", "sound"};
    return read_record(v, keys, p, [&](std::size_t f, const Json& x) {
        switch (f) {
            case 0: return read_bool(x, p.restore_project);
            case 1: {
                // null means no start tab is chosen, which state_text expresses by leaving the key
                // out.
                if (x.is_null()) {
                    p.start_tab.reset();
                    return true;
                }
                Tab t{};
                if (!read_tab(x, t)) return false;
                p.start_tab = t;
                return true;
            }
            case 2: return read_opt_string(x, p.lang);
            case 3: return read_enum(x, kCardStarts, p.card_start);
            case 4: return read_bool(x, p.reduce_motion);
            default: return read_levels(x, p.sound);
        }
    });
}

bool read_card(const Json& v, CardRect& c) {
    static constexpr std::string_view keys[] = {"w", "h"};
    return read_record(v, keys, c, [&](std::size_t f, const Json& x) { return read_float(x, f == 0 ? c.w : c.h); });
}

// A path whose bytes are not UTF-8 is written twice: lossy under its own key, and its exact
// bytes percent-encoded under "<key>_bytes", which wins on reading when it decodes.
void apply_path_bytes(const std::optional<std::string>& encoded, std::string& path) {
    // When there are no encoded bytes, or they do not decode, the path read from the plain key
    // stays.
    if (!encoded) return;
    if (auto bytes = platform::percent_decode_path(*encoded)) path = std::move(*bytes);
}

bool read_project(const Json& v, ProjectState& p) {
    static constexpr std::string_view keys[] = {"root", "panes", "next", "names", "reading", "root_bytes", "reading_bytes"};
    // Collected first and applied once the whole record is read, because an object's members may
    // come with the _bytes key before or after the plain one.
    std::optional<std::string> root_bytes, reading_bytes;
    const bool ok = read_record(v, keys, p, [&](std::size_t f, const Json& x) {
        switch (f) {
            case 0: return read_string(x, p.root);
            case 1: {
                if (!x.is_array()) return false;
                p.panes.clear();
                for (const Json& e : x) {
                    if (!e.is_string()) return false;
                    p.panes.push_back(e.get<std::string>());
                }
                return true;
            }
            case 2: return read_u32(x, p.next);
            case 3: {
                if (!x.is_object()) return false;
                p.names.clear();
                for (auto it = x.begin(); it != x.end(); ++it) {
                    if (!it.value().is_string()) return false;
                    p.names[it.key()] = it.value().get<std::string>();
                }
                return true;
            }
            case 4: return read_opt_string(x, p.reading);
            case 5: return read_opt_string(x, root_bytes);
            default: return read_opt_string(x, reading_bytes);
        }
    });
    if (!ok) return false;
    apply_path_bytes(root_bytes, p.root);
    // Exact bytes without a plain reading path are ignored: they only replace a path that is
    // there.
    if (p.reading) apply_path_bytes(reading_bytes, *p.reading);
    return true;
}

bool read_state(const Json& v, State& s) {
    // "claude_mode" is the old name of "game_mode"; both in one object count as a repeated key.
    static constexpr std::string_view keys[] = {"projects", "active", "card_folded", "card", "card_maximized",
                                                "tab",      "game_mode", "prefs",     "claude_mode"};
    bool game_mode_seen = false;
    const bool as_array = v.is_array();
    // The ninth key is only the old alias, so the array form ends at eight members.
    if (as_array && v.size() > 8) return false;
    return read_record(v, keys, s, [&](std::size_t f, const Json& x) {
        switch (f) {
            case 0: {
                if (!x.is_array()) return false;
                // An entry that is no record is left out; the others stay.
                for (const Json& e : x) {
                    ProjectState p;
                    if (read_project(e, p)) s.projects.push_back(std::move(p));
                }
                return true;
            }
            case 1: return read_u64(x, s.active);
            case 2: return read_bool(x, s.card_folded);
            case 3: return read_card(x, s.card);
            case 4: return read_bool(x, s.card_maximized);
            case 5: return read_tab(x, s.tab);
            case 7: return read_prefs(x, s.prefs);
            default:
                // The first of the two keys met decides. The flag is set before the value is read,
                // so even an unknown mode there blocks the second key, whose failure leaves the
                // record unchanged.
                if (game_mode_seen) return false;
                game_mode_seen = true;
                return read_enum(x, kGameModes, s.game_mode);
        }
    });
}

// ---- writing ----

// serde-style pretty printing: two spaces per level, "key": value, "[]" for an empty array.
class Pretty {
public:
    // Each open bracket has one entry in first_, true until its first item is written. Calls must
    // nest as the JSON does: an open needs its close, and a key is followed by one value.
    void open(char bracket) {
        value_prefix();
        out_ += bracket;
        first_.push_back(true);
    }
    void close(char bracket) {
        const bool empty = first_.back();
        // Popped before the line break, so the closing bracket is indented like the line that
        // opened it.
        first_.pop_back();
        if (!empty) newline();
        out_ += bracket;
    }
    void key(std::string_view k) {
        item_prefix();
        out_ += base::to_json(Json(std::string(k)));
        out_ += ": ";
        // Tells the next value to stay on this line without a comma or a break, both of which the
        // key has already dealt with.
        after_key_ = true;
    }
    void raw(std::string_view text) {
        value_prefix();
        out_ += text;
    }
    void string(const std::string& s) { raw(base::to_json(Json(s))); }
    void boolean(bool b) { raw(b ? "true" : "false"); }
    void number(std::uint64_t n) { raw(fmt::format("{}", n)); }
    // The shortest text that reads back as the same float, with ".0" on whole numbers.
    void number(float f, float fallback) {
        if (!std::isfinite(f)) f = fallback;  // JSON has no infinity; a null would void the whole file
        // 320 becomes "320" and then "320.0"; 0.5 and 1e+20 already read as floats and stay as
        // they are.
        std::string t = fmt::format("{}", f);
        if (t.find_first_of(".eE") == std::string::npos) t += ".0";
        raw(t);
    }
    std::string take() { return std::move(out_); }

private:
    void newline() {
        out_ += '\n';
        out_.append(first_.size() * 2, ' ');
    }
    void item_prefix() {
        if (first_.empty()) return;
        // The comma is written before an item, not after it, so the last item has none behind it.
        if (!first_.back()) out_ += ',';
        first_.back() = false;
        newline();
    }
    void value_prefix() {
        if (after_key_) {
            after_key_ = false;
            return;
        }
        item_prefix();
    }

    std::string out_;
    std::vector<bool> first_;
    bool after_key_ = false;
};

// Lossy conversion changes only invalid text, so an equal result means the string was valid.
bool valid_utf8(const std::string& s) { return base::utf8_lossy(s) == s; }

}  // namespace

// The value must be one of the enumerators, as the index is not checked.
std::string_view tab_name(Tab t) { return kTabs[static_cast<std::size_t>(t)]; }
std::string_view game_mode_name(GameMode m) { return kGameModes[static_cast<std::size_t>(m)]; }

std::optional<State> parse_state(std::string_view text) {
    // Terminal names may repeat a key (the last wins); everywhere else a repeat is an error.
    base::ParseOptions options;
    options.keys = base::DuplicateKeys::Refuse;
    options.last_wins_under = "names";
    auto json = base::parse_json(text, options);
    if (!json) return std::nullopt;
    State s;
    if (!read_state(*json, s)) return std::nullopt;
    return s;
}

std::optional<std::string> state_text(const State& s) {
    // Its card size replaces one that is infinite, which read_float can produce from a number such
    // as 1e39.
    const State defaults;
    Pretty w;
    // Members are written in the order of the readers' key lists, and optional ones are left out
    // when unset.
    w.open('{');
    w.key("projects");
    w.open('[');
    for (const ProjectState& p : s.projects) {
        w.open('{');
        w.key("root");
        w.string(base::utf8_lossy(p.root));
        w.key("panes");
        w.open('[');
        for (const std::string& pane : p.panes) w.string(pane);
        w.close(']');
        w.key("next");
        w.number(std::uint64_t{p.next});
        if (!p.names.empty()) {
            w.key("names");
            w.open('{');
            for (const auto& [k, v] : p.names) {
                w.key(k);
                w.string(v);
            }
            w.close('}');
        }
        if (p.reading) {
            w.key("reading");
            w.string(base::utf8_lossy(*p.reading));
        }
        // The lossy root cannot be turned back into the real path, so the exact bytes go beside
        // it. For a valid path the extra key would add nothing.
        if (!valid_utf8(p.root)) {
            w.key("root_bytes");
            w.string(platform::percent_encode_path(p.root));
        }
        if (p.reading && !valid_utf8(*p.reading)) {
            w.key("reading_bytes");
            w.string(platform::percent_encode_path(*p.reading));
        }
        w.close('}');
    }
    w.close(']');
    w.key("active");
    w.number(s.active);
    w.key("card_folded");
    w.boolean(s.card_folded);
    w.key("card");
    w.open('{');
    w.key("w");
    w.number(s.card.w, defaults.card.w);
    w.key("h");
    w.number(s.card.h, defaults.card.h);
    w.close('}');
    w.key("card_maximized");
    w.boolean(s.card_maximized);
    w.key("tab");
    w.string(std::string(tab_name(s.tab)));
    w.key("game_mode");
    w.string(std::string(game_mode_name(s.game_mode)));
    w.key("prefs");
    w.open('{');
    const Prefs& p = s.prefs;
    w.key("restore_project");
    w.boolean(p.restore_project);
    if (p.start_tab) {
        w.key("start_tab");
        w.string(std::string(tab_name(*p.start_tab)));
    }
    if (p.lang) {
        w.key("lang");
        w.string(*p.lang);
    }
    w.key("card_start");
    w.string(std::string(kCardStarts[static_cast<std::size_t>(p.card_start)]));
    w.key("reduce_motion");
    w.boolean(p.reduce_motion);
    w.key("sound");
    w.open('{');
    const Levels& l = p.sound;
    const Levels dl;
    w.key("master");
    w.number(l.master, dl.master);
    w.key("music");
    w.number(l.music, dl.music);
    w.key("sfx");
    w.number(l.sfx, dl.sfx);
    w.key("mute");
    w.boolean(l.mute);
    w.key("music_on");
    w.boolean(l.music_on);
    w.key("sfx_on");
    w.boolean(l.sfx_on);
    w.key("background");
    w.string(std::string(kBackgrounds[static_cast<std::size_t>(l.background)]));
    w.close('}');
    w.close('}');
    w.close('}');
    return w.take();
}

namespace {
std::mutex g_aside_mutex;
std::optional<std::filesystem::path> g_aside;
}  // namespace

// Hands the path out once: a second call returns nothing until another load sets a file aside.
std::optional<std::filesystem::path> take_set_aside_state() {
    std::lock_guard lock(g_aside_mutex);
    return std::exchange(g_aside, std::nullopt);
}

State load_state() {
    const std::filesystem::path path = hive::state_path();
    auto text = base::read_file_opt(path);
    // With no text to read, as on a first start, the defaults are returned and no copy is made.
    if (!text) return {};
    auto state = parse_state(*text);
    if (!state) {
        // A copy kept beside before any save can write over it; the file itself stays until the
        // first change is saved, and the defaults stand in.
        std::filesystem::path bad = path;
        bad += ".bad";
        std::error_code ec;
        // Replaces a copy left by an earlier load. If copying fails, no path is recorded, so
        // take_set_aside_state reports only a copy that was made.
        std::filesystem::copy_file(path, bad, std::filesystem::copy_options::overwrite_existing, ec);
        if (!ec) {
            std::lock_guard lock(g_aside_mutex);
            g_aside = bad;
        }
        return {};
    }
    // A project whose directory is gone is left out of the result. The overload with ec does not
    // throw, so a path that cannot be checked counts as gone too.
    std::erase_if(state->projects, [](const ProjectState& p) {
        if (p.root.empty()) return true;
        std::error_code ec;
        return !std::filesystem::is_directory(p.root, ec);
    });
    return std::move(*state);
}

// Best effort: the results of both file steps are dropped, so the caller is not told when nothing
// was stored.
void save_state(const State& state) {
    auto text = state_text(state);
    if (!text) return;
    (void)base::create_dirs(hive::bees_home());
    // A temp sibling renamed over the file: a crash mid-write leaves the old file whole.
    (void)base::write_file_atomic(hive::state_path(), *text);
}

Prefs current_prefs(ui::App& app) {
    // Returns a copy, so a change takes effect only when it goes back through set_current_prefs.
    if (const Prefs* p = app.try_global<Prefs>()) return *p;
    return {};
}

void set_current_prefs(ui::App& app, Prefs prefs) { app.set_global<Prefs>(std::move(prefs)); }

void update_prefs(ui::App& app, const std::function<void(Prefs&)>& edit) {
    Prefs prefs = current_prefs(app);
    edit(prefs);
    set_current_prefs(app, prefs);
    // The state is read from disk again and only its prefs are replaced, so the other fields come
    // from the last save and callers need not hold a State.
    State state = load_state();
    state.prefs = std::move(prefs);
    save_state(state);
}

namespace {
// Relaxed order is enough because the mode stands alone: no other data is published through it.
std::atomic<std::uint8_t> g_game_mode{0};
}

GameMode current_game_mode() { return static_cast<GameMode>(g_game_mode.load(std::memory_order_relaxed)); }
// Changes the running value only; what gets saved is the game_mode of the State passed to
// save_state.
void set_current_game_mode(GameMode mode) { g_game_mode.store(static_cast<std::uint8_t>(mode), std::memory_order_relaxed); }

}  // namespace shell
