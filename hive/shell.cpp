// The tool table, the item and target helpers, and the two summaries built on the lexer.
#include "hive/shell.hpp"

#include <algorithm>

#include "hive/shell/lex.hpp"
#include "hive/shell/unicode.hpp"
#include "platform/system.hpp"

namespace hive {
namespace {

// Holds both the tool names that traces carry and the verbs that the command classifier produces,
// such as "Git" or "Lint". A verb missing here still works, but make_item() then gives it the
// command kind.
constexpr ToolInfo kTools[] = {
    {"Read", kNoKind, ToolAccess::Read},   {"Edit", kNoKind, ToolAccess::Write},
    {"MultiEdit", kNoKind, ToolAccess::Write}, {"NotebookEdit", kNoKind, ToolAccess::Write},
    {"Write", kNoKind, ToolAccess::Write}, {"Grep", 3, ToolAccess::None},
    {"Glob", 3, ToolAccess::None},         {"LS", 3, ToolAccess::None},
    {"Task", 4, ToolAccess::None},         {"Agent", 4, ToolAccess::None},
    {"WebFetch", 5, ToolAccess::None},     {"WebSearch", 5, ToolAccess::None},
    {"TodoWrite", kNoKind, ToolAccess::None}, {"Bash", 6, ToolAccess::None},
    {"Git", 2, ToolAccess::None},          {"GitHub", 2, ToolAccess::None},
    {"Build", 0, ToolAccess::None},        {"Install", 0, ToolAccess::None},
    {"Test", 1, ToolAccess::None},         {"Lint", 1, ToolAccess::None},
    {"Run", 6, ToolAccess::None},          {"Delete", 6, ToolAccess::None},
    {"Move", 6, ToolAccess::None},
};

// Trims Unicode white space at both ends.
std::string_view trim_white(std::string_view s) {
    // first stays at s.size() until a visible character is met, and last is the byte just past the
    // latest one. The walk goes by whole characters because some white space takes more than one
    // byte in UTF-8.
    std::size_t i = 0, first = s.size(), last = 0;
    while (i < s.size()) {
        std::size_t at = i;
        char32_t c = shell::next_scalar(s, i);
        if (!shell::is_white_space(c)) {
            if (first == s.size()) first = at;
            last = i;
        }
    }
    if (first == s.size()) return {};
    return s.substr(first, last - first);
}

bool has_white_space(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size())
        if (shell::is_white_space(shell::next_scalar(s, i))) return true;
    return false;
}

// "/"-separated components rebuilt without "." and with ".." removing its predecessor.
std::string normalise(std::string_view p) {
    // "/a/./b//../c" keeps a, skips ".", adds b, skips the empty part, drops b again and adds c,
    // giving "/a/c". A ".." with nothing before it is dropped, so the result cannot climb above
    // the root. The work is on text alone, so links on disk are not followed.
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    // The bound includes p.size() so that the part after a final slash is visited too; it is empty
    // and adds nothing.
    while (i <= p.size()) {
        std::size_t j = p.find('/', i);
        if (j == std::string_view::npos) j = p.size();
        std::string_view part = p.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (std::string_view part : parts) {
        out += '/';
        out += part;
    }
    return out.empty() ? std::string("/") : out;
}

std::optional<std::filesystem::path> join_resolved(const std::filesystem::path& base, std::string_view rest) {
    std::string joined;
    // An absolute rest replaces the base, as it would in a shell.
    if (!rest.empty() && rest.front() == '/') {
        joined = rest;
    } else {
        joined = base.native();
        joined += '/';
        joined += rest;
    }
    // Callers rely on item paths being absolute; a relative base makes none.
    if (joined.empty() || joined.front() != '/') return std::nullopt;
    return std::filesystem::path(normalise(joined));
}

std::optional<std::filesystem::path> system_home() {
    std::filesystem::path home = platform::home_dir();
    // An empty or relative home would make "~" name a place in the working folder, so it counts as
    // absent.
    if (!home.is_absolute()) return std::nullopt;
    return home;
}

}  // namespace

const std::optional<std::filesystem::path>& home_folder(SummaryState& state) {
    // The flag, not the optional, tells whether the lookup was done, so an absent home is
    // remembered too and not looked up for each word.
    if (!state.home_known) {
        state.home = system_home();
        state.home_known = true;
    }
    return state.home;
}

std::optional<ToolInfo> lookup_tool(std::string_view name) {
    for (const ToolInfo& t : kTools)
        if (t.name == name) return t;
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> patch_files(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = text.find('\n', i);
        std::string_view line = text.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
        // The carriage return goes when a line feed followed it; on an unterminated last line
        // trim_white() removes it from the path.
        if (j != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        i = j == std::string_view::npos ? text.size() : j + 1;
        constexpr std::string_view kAdd = "*** Add File: ", kUpdate = "*** Update File: ",
                                   kDelete = "*** Delete File: ";
        if (line.starts_with(kAdd)) {
            out.emplace_back("Write", trim_white(line.substr(kAdd.size())));
        } else if (line.starts_with(kUpdate) || line.starts_with(kDelete)) {
            // The update and delete headers have the same length, 17 bytes, so one size serves
            // both. Changing either text breaks this.
            out.emplace_back("Edit", trim_white(line.substr(kUpdate.size())));
        }
    }
    return out;
}

ActivityItem make_item(std::string_view verb, std::optional<std::filesystem::path> path, std::string target) {
    auto info = lookup_tool(verb);
    // An unknown verb such as "Docker" gets kind 6, while a listed one keeps its table kind even
    // when that is 255.
    return ActivityItem{std::string(verb), std::move(target), std::move(path), info ? info->kind : kCommandKind};
}

void push_path_item(SummaryState& state, std::string_view verb, std::string_view word) {
    // A full list returns before the word is resolved or clipped. Below the limit the item is
    // added even when no path can be worked out; it then has the target alone.
    if (state.items.size() >= state.keep) return;
    auto path = resolve_word_path(state, word);
    state.items.push_back(make_item(verb, std::move(path), clip_target(word)));
}

void push_text_item(SummaryState& state, std::string_view verb, std::string target) {
    if (state.items.size() >= state.keep) return;
    state.items.push_back(make_item(verb, std::nullopt, std::move(target)));
}

// Counts characters, not bytes. A text of 121 letters sets cut after the 119th, stops at 121, is
// shortened to 119 and gets the ellipsis, 120 in all. A text of exactly 120 stays whole, which is
// why the loop has to read one character further before it decides.
std::string clip_target(std::string_view text) {
    std::string out;
    std::size_t count = 0, cut = 0;
    bool pending_space = false;
    std::size_t i = 0;
    auto emit = [&](char32_t c) {
        shell::append_utf8(out, c);
        if (++count == kMaxTargetChars - 1) cut = out.size();
    };
    while (i < text.size() && count <= kMaxTargetChars) {
        char32_t c = shell::next_scalar(text, i);
        if (shell::is_white_space(c)) {
            // The space is held back until another visible character comes, so runs become one
            // space and none is left at either end.
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) {
            emit(U' ');
            pending_space = false;
            if (count > kMaxTargetChars) break;
        }
        emit(c);
    }
    if (count > kMaxTargetChars) {
        out.resize(cut);
        out += "\u2026";
    }
    return out;
}

std::string join_pair(std::string_view first, std::string_view second) {
    if (first.empty()) return clip_target(second);
    if (second.empty()) return clip_target(first);
    std::string joined(first);
    joined += " \u00B7 ";
    joined += second;
    return clip_target(joined);
}

std::string command_text(std::span<const std::string> words, std::optional<std::string_view> heredoc) {
    std::string out;
    for (const std::string& w : words) {
        // The words lie side by side in the span, so comparing addresses finds the first one, even
        // when a later word has the same text.
        if (&w != words.data()) out += ' ';
        if (!w.empty() && !has_white_space(w)) {
            out += w;
        } else {
            out += '\'';
            out += w;
            out += '\'';
        }
    }
    if (heredoc) {
        out += " <<";
        out += *heredoc;
    }
    return clip_target(out);
}

std::optional<std::filesystem::path> resolve_word_path(SummaryState& state, std::string_view word) {
    if (word.empty() || word.front() == '-') return std::nullopt;
    // The text of such a word is not yet the name of one file: the shell would still expand it or
    // treat it as syntax.
    if (word.find_first_of("<>$*?[`{|}") != std::string_view::npos) return std::nullopt;
    if (word == "~" || word.starts_with("~/")) {
        const auto& home = home_folder(state);
        if (!home) return std::nullopt;
        // For "~" and "~/" the rest is empty; join_resolved() then adds a slash that normalise()
        // takes away again.
        return join_resolved(*home, word.size() > 2 ? word.substr(2) : std::string_view{});
    }
    if (word.front() == '/') return std::filesystem::path(normalise(word));
    if (!state.cwd) return std::nullopt;
    return join_resolved(*state.cwd, word);
}

std::vector<ActivityItem> summarize_command(std::string_view command,
                                            const std::optional<std::filesystem::path>& cwd) {
    SummaryState state;
    state.cwd = cwd;
    state.keep = kMaxItems;
    shell::lex_command(state, command, 0);
    if (state.items.size() > kMaxItems) state.items.resize(kMaxItems);
    // A member is not moved by a plain return, so without std::move the whole list would be
    // copied.
    return std::move(state.items);
}

std::vector<ActivityItem> summarize_command(std::string_view command,
                                            const std::optional<std::filesystem::path>& cwd,
                                            const std::optional<std::filesystem::path>& home) {
    SummaryState state;
    state.cwd = cwd;
    state.home = home;
    // Marks even an absent home as final: with none given, "~" resolves to nothing and the system
    // is not asked.
    state.home_known = true;
    state.keep = kMaxItems;
    shell::lex_command(state, command, 0);
    if (state.items.size() > kMaxItems) state.items.resize(kMaxItems);
    return std::move(state.items);
}

std::vector<ActivityItem> summarize_tool_call(const Trace& trace) {
    if (trace.tool == "Bash" && trace.command) {
        auto items = summarize_command(*trace.command, trace.cwd);
        // A command made up of ignored programs gives no items; it falls through to one "Bash"
        // item that shows the command as written, without clipping.
        if (!items.empty()) return items;
    }
    auto info = lookup_tool(trace.tool);
    // Built in place: a braced list would copy the item, and its path, once more.
    std::vector<ActivityItem> out;
    // Unlike make_item(), an unknown tool gets no kind here, as its name says nothing about a
    // shell command.
    out.push_back({trace.tool, trace.command.value_or(std::string{}), trace.path, info ? info->kind : kNoKind});
    return out;
}

}  // namespace hive
