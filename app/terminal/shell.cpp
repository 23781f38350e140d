/*
 * Works out which program a terminal runs, with what arguments and environment, and packs them
 * into the options for starting it. The environment is built first, because its PATH, with the bin
 * folder in front, is also the one a bare shell name is looked up on. The shell comes from the
 * setting or, when that is blank, from a chain of fallbacks. A setting that cannot be split into
 * words comes back as an error rather than falling back to another shell.
 */
#include "app/terminal/shell.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "hive/paths.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"

namespace terminal {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Relative paths are refused, and the regular file test keeps out directories, which usually pass
// the X_OK check too.
bool executable_file(const std::string& path) {
    struct stat st{};
    return !path.empty() && path.front() == '/' && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> account_shell() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no size, hence the fallback.
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    // A missing account also returns 0, with `found` left null. The fields of `pw` point into
    // `buf`, so the shell is copied out before the buffer goes.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !pw.pw_shell)
        return std::nullopt;
    return std::string(pw.pw_shell);
}

std::string system_search_path() {
    std::size_t n = ::confstr(_CS_PATH, nullptr, 0);
    if (n == 0) return "/bin:/usr/bin";
    std::string out(n, '\0');
    ::confstr(_CS_PATH, out.data(), n);
    // confstr counts the terminating NUL: "/bin:/usr/bin" reports 14, and 13 characters are kept.
    out.resize(n - 1);
    return out;
}

}  // namespace

// Splits by shell quoting rules without expanding variables or globs. Touching pieces join into
// one word: a'b c'"d" gives the single word ab cd.
base::Result<std::vector<std::string>> split_shell_words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (is_blank(c)) {
            if (in_word) words.push_back(std::exchange(word, {}));
            in_word = false;
            ++i;
            continue;
        }
        // Kept apart from `word` being non-empty, so that '' still yields an empty argument.
        in_word = true;
        if (c == '\'') {
            std::size_t end = text.find('\'', i + 1);
            if (end == std::string_view::npos) return base::fail("unmatched single quote");
            word.append(text.substr(i + 1, end - i - 1));
            i = end + 1;
        } else if (c == '"') {
            ++i;
            bool closed = false;
            while (i < text.size()) {
                char d = text[i];
                if (d == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                // Inside double quotes a backslash escapes only these characters; before any
                // other, as in "\d", both it and the character stay. A backslash before a newline
                // removes both.
                if (d == '\\' && i + 1 < text.size() && std::string_view("$`\"\\\n").find(text[i + 1]) != std::string_view::npos) {
                    if (text[i + 1] != '\n') word.push_back(text[i + 1]);
                    i += 2;
                    continue;
                }
                word.push_back(d);
                ++i;
            }
            if (!closed) return base::fail("unmatched double quote");
        } else if (c == '\\') {
            if (i + 1 >= text.size()) return base::fail("a backslash at the end");
            if (text[i + 1] != '\n') word.push_back(text[i + 1]);
            i += 2;
        } else {
            word.push_back(c);
            ++i;
        }
    }
    if (in_word) words.push_back(std::move(word));
    return words;
}

// A setting naming an executable, by absolute path or by bare name on `path`, is taken whole, so a
// path with spaces needs no quotes. Otherwise it is split: "bash -l" becomes the program bash with
// the argument -l. The program of a split setting is not checked here.
base::Result<ShellCommand> choose_shell(const std::optional<std::string>& setting, std::string_view path) {
    std::string_view text = setting ? std::string_view(*setting) : std::string_view();
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    if (text.empty()) {
        // SHELL comes first, then the account's entry, each only if executable, and /bin/sh last
        // without a check.
        if (const char* sh = std::getenv("SHELL"); sh && executable_file(sh)) return ShellCommand{sh, {}};
        if (auto sh = account_shell(); sh && executable_file(*sh)) return ShellCommand{*sh, {}};
        return ShellCommand{"/bin/sh", {}};
    }
    std::string whole(text);
    if (executable_file(whole)) return ShellCommand{whole, {}};
    if (whole.find('/') == std::string::npos && platform::find_on_path(whole, path)) return ShellCommand{whole, {}};
    auto words = split_shell_words(text);
    if (!words) return base::fail("the shell setting {}: {}", whole, words.error().message());
    if (words->empty()) return base::fail("the shell setting is blank");
    ShellCommand out{std::move(words->front()), {}};
    out.args.assign(std::make_move_iterator(words->begin() + 1), std::make_move_iterator(words->end()));
    return out;
}

// An empty PATH counts as unset, since appending it would leave a trailing colon, which means the
// current directory. A folder with a colon in its name would read as two entries, so it is left
// out.
std::string shell_path_value(const std::filesystem::path& bin, std::optional<std::string_view> inherited) {
    bool empty = !inherited || inherited->empty();
    const std::string& b = bin.native();
    if (b.find(':') != std::string::npos || b.empty()) return empty ? system_search_path() : std::string(*inherited);
    return b + ":" + (empty ? system_search_path() : std::string(*inherited));
}

std::vector<std::string> child_environment(const std::filesystem::path& hive, const std::filesystem::path& bin,
                                           std::vector<std::string> inherited) {
    std::optional<std::string> path;
    // Copied before the list is edited, as the value found may point into it.
    if (auto p = platform::get_env(inherited, "PATH")) path = std::string(*p);
    platform::set_env(inherited, "BEES_HIVE", hive.native());
    platform::set_env(inherited, "TERM_PROGRAM", "NuvrinBees");
    platform::set_env(inherited, "COLORTERM", "truecolor");
    platform::set_env(inherited, "PATH", shell_path_value(bin, path));
    return inherited;
}

base::Result<platform::PtyOptions> shell_pty_options(const ShellOptions& options) {
    auto env = child_environment(options.hive, hive::bin_dir(), platform::current_environment());
    // An owned copy, so it does not depend on `env`, which is moved into the options below.
    std::string path(platform::get_env(env, "PATH").value_or(""));
    auto shell = choose_shell(options.setting, path);
    if (!shell) return std::unexpected(std::move(shell.error()));
    platform::PtyOptions out;
    out.command.program = std::move(shell->program);
    out.command.args = std::move(shell->args);
    out.command.cwd = options.folder;
    out.command.env = std::move(env);
    out.size = {24, 80, 10, 20};
    return out;
}

}  // namespace terminal
