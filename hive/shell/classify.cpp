// The classifier of one simple command. Programs are recognised by exact name; each handler reads
// just enough of the arguments to tell what the command touches or which build step it is.
#include "hive/shell/classify.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "hive/shell/unicode.hpp"

namespace hive::shell {
namespace {

using View = std::string_view;

// A linear search; the option lists are short and are passed as plain arrays.
bool contains(Names names, View w) { return std::find(names.begin(), names.end(), w) != names.end(); }

// A lone "-" is too short to count, since by custom it stands for standard input and not for an
// option.
bool is_option(View w) { return w.size() >= 2 && w[0] == '-'; }

// "-x"-style cluster (not "--") holding the letter.
bool cluster_has(View w, char letter) {
    // Finds i in "-i", "-ni" and "-i.bak", but not in "--in-place", which callers have to test for
    // themselves.
    return w.size() >= 2 && w[0] == '-' && w[1] != '-' && w.substr(1).find(letter) != View::npos;
}

// The view points into the redirect, which must outlive it.
std::optional<View> delimiter_of(const Redirect* heredoc) {
    if (!heredoc) return std::nullopt;
    return View(heredoc->target);
}

std::string ctext(Words words, const Redirect* heredoc) { return command_text(words, delimiter_of(heredoc)); }

// Gives "test" for "test:unit" and "lint" for "lint-fix"; a name without a separator comes back
// whole.
View before_separator(View name) {
    std::size_t cut = name.find_first_of("-.:_");
    return cut == View::npos ? name : name.substr(0, cut);
}

// One value for each way of reading arguments, so programs with the same argument shape share a
// value. dispatch() has a case for each.
enum class Handler : std::uint8_t {
    ReadFiles, ReadBat, ReadHead, List, Delete, Move, WriteEach, Tee, MakeFolders, Locate, Patch, ApplyPatch,
    Fetch, GitHub, Fd, Build, Test, Lint, Installers, Make, Gradle, Xcodebuild, ShellScript, PackageRunner,
    Grep, Find, Jq, Awk, Sed, Perl, Git, NodeTool, BuildTool, Python, PythonTool,
};

// Built on the first call and kept for the life of the process. The keys are views of string
// literals, so they stay valid. emplace keeps the first entry, so listing a name a second time
// under another handler has no effect.
const std::unordered_map<View, Handler>& program_table() {
    static const std::unordered_map<View, Handler> table = [] {
        std::unordered_map<View, Handler> t;
        auto add = [&](Handler h, std::initializer_list<View> names) {
            for (View n : names) t.emplace(n, h);
        };
        add(Handler::ReadFiles, {"nl", "wc", "od", "cat", "tac", "cmp", "xxd", "md5", "less", "more", "diff", "file",
                                 "stat", "md5sum", "shasum", "hexdump", "strings", "sha256sum"});
        add(Handler::ReadBat, {"bat", "batcat"});
        add(Handler::ReadHead, {"head", "tail"});
        add(Handler::List, {"ls", "eza", "exa", "dir", "du", "tree"});
        add(Handler::Delete, {"rm", "rmdir", "trash", "shred", "unlink"});
        add(Handler::Move, {"mv", "cp", "ln", "scp", "rsync", "ditto"});
        add(Handler::WriteEach, {"touch"});
        add(Handler::Tee, {"tee"});
        add(Handler::MakeFolders, {"mkdir"});
        add(Handler::Locate, {"locate", "mdfind"});
        add(Handler::Patch, {"patch"});
        add(Handler::ApplyPatch, {"apply_patch", "applypatch"});
        add(Handler::Fetch, {"curl", "wget", "http", "https", "xh"});
        add(Handler::GitHub, {"gh"});
        add(Handler::Fd, {"fd", "fdfind"});
        add(Handler::Build, {"cc", "gcc", "g++", "c++", "tsup", "cmake", "rustc", "clang", "javac", "swiftc", "rollup",
                             "clang++", "kotlinc", "esbuild", "webpack"});
        add(Handler::Test, {"jest", "mocha", "ctest", "pytest", "vitest", "cypress", "playwright", "cargo-nextest"});
        add(Handler::Lint, {"tsc", "ruff", "mypy", "biome", "black", "isort", "eslint", "flake8", "pylint", "ktlint",
                            "oxlint", "pyright", "rustfmt", "prettier", "swiftlint", "stylelint", "cargo-fmt",
                            "shellcheck", "swiftformat", "cargo-clippy", "golangci-lint", "clippy-driver"});
        add(Handler::Installers, {"pip", "apt", "gem", "pod", "pip3", "brew", "port", "conda", "mamba", "rustup",
                                  "bundle", "apt-get"});
        add(Handler::Make, {"make", "just", "rake", "gmake", "ninja"});
        add(Handler::Gradle, {"mvn", "ant", "sbt", "mvnw", "gradle", "hvigor", "gradlew", "hvigorw"});
        add(Handler::Xcodebuild, {"xcodebuild"});
        add(Handler::ShellScript, {"sh", "zsh", "ksh", "bash", "dash", "fish"});
        add(Handler::PackageRunner, {"npx", "bunx", "pnpx"});
        add(Handler::Grep, {"rg", "ag", "ack", "grep", "egrep", "fgrep"});
        add(Handler::Find, {"find"});
        add(Handler::Jq, {"jq", "yq"});
        add(Handler::Awk, {"awk", "gawk", "mawk"});
        add(Handler::Sed, {"sed"});
        add(Handler::Perl, {"perl"});
        add(Handler::Git, {"git"});
        add(Handler::NodeTool, {"npm", "bun", "pnpm", "yarn", "deno"});
        add(Handler::BuildTool, {"go", "mix", "dart", "cargo", "swift", "bazel", "dotnet", "flutter", "bazelisk"});
        add(Handler::Python, {"py"});
        add(Handler::PythonTool, {"uv", "uvx", "pdm", "pipx", "hatch", "poetry"});
        return t;
    }();
    return table;
}

// These programs yield no item: shell builtins and keywords, and filters that tend to sit inside a
// pipeline. dispatch() asks here before it looks at the table, so a name in both places would be
// ignored.
bool is_ignored(View name) {
    static const std::unordered_set<View> ignored = {
        "cd", "pushd", "popd", "echo", "printf", "export", "set", "unset", "true", "false", ":", "sleep", "pwd",
        "clear", "source", ".", "alias", "unalias", "shopt", "trap", "wait", "exit", "return", "local", "declare",
        "typeset", "readonly", "read", "test", "[", "[[", "which", "type", "command", "hash", "eval", "for", "case",
        "esac", "select", "function", "fi", "done", "}", "history", "ulimit", "umask", "break", "continue", "shift",
        "let", "setopt", "unsetopt", "whence", "where", "yes", "seq", "basename", "dirname", "date", "whoami", "tput",
        "stty", "printenv",
        // text filters
        "tr", "cut", "fmt", "rev", "sort", "uniq", "fold", "paste", "iconv", "column", "expand", "unexpand"};
    return ignored.contains(name);
}

// ---- table-driven handlers

constexpr View kBatOpts[] = {"-r", "--line-range", "-l", "--language", "-H", "--highlight-line", "--style", "--theme"};
// The lists from here on name options whose value is the next word. Without "-n" in this one,
// "head -n 5 a.txt" would report a file called 5. A form like "--lines=5" is one word and needs no
// entry for its value, as operand_words() drops it as an option.
constexpr View kHeadOpts[] = {"-n", "-c", "--lines", "--bytes"};
constexpr View kDuOpts[] = {"-d", "--max-depth"};
constexpr View kTreeOpts[] = {"-L", "-I", "-P", "-o", "--filelimit"};
constexpr View kMoveOpts[] = {"-t", "--target-directory", "-S", "--suffix", "-e"};
constexpr View kTouchOpts[] = {"-t", "-d", "-r"};
constexpr View kMkdirOpts[] = {"-m", "--mode"};
constexpr View kPatchOpts[] = {"-p", "-i", "-d", "-o", "-r", "-B", "--input", "--directory"};
constexpr View kFdOpts[] = {"-e", "--extension", "-t", "--type", "-E", "--exclude", "-d", "--max-depth",
                            "--min-depth", "-x", "--exec", "-X", "--exec-batch", "-S", "--size", "-c", "--color",
                            "-j", "--threads", "--changed-within", "--changed-before", "--base-directory"};
constexpr View kMakeOpts[] = {"-C", "-f", "--file", "-j", "-l", "-o", "-W", "--directory", "--justfile"};
constexpr View kGradleOpts[] = {"-p", "-b", "-x", "--exclude-task", "-D", "-P"};
constexpr View kShellOpts[] = {"-o", "+o"};

// skip_plus is for the old "tail +5 a.txt" form, where +5 is a starting line and not a file.
void read_each(SummaryState& state, Words args, Names opts, bool skip_plus) {
    for (View op : operand_words(args, opts)) {
        if (skip_plus && op.starts_with('+')) continue;
        push_path_item(state, "Read", op);
    }
}

void classify_list(SummaryState& state, View program, Words args) {
    // The lists differ by program because the same letter may take a value in one and none in
    // another. For the rest of this group the list stays empty, and no option swallows a word.
    Names opts;
    if (program == "du") opts = kDuOpts;
    else if (program == "tree") opts = kTreeOpts;
    auto ops = operand_words(args, opts);
    // Without operands the listing is of the current folder, shown as ".".
    push_text_item(state, "LS", ops.empty() ? std::string(".") : clip_target(join_words(ops)));
}

void classify_move(SummaryState& state, Words args) {
    auto ops = operand_words(args, kMoveOpts);
    std::string target;
    // "mv a b dir" shows "a b → dir": the last operand is the destination and the ones before it
    // are the sources. With fewer than two operands there is no pair to draw an arrow between.
    if (ops.size() >= 2) {
        target = join_words(std::span(ops).first(ops.size() - 1));
        target += " \u2192 ";
        target += ops.back();
    } else {
        target = join_words(ops);
    }
    push_text_item(state, "Move", clip_target(target));
}

void classify_apply_patch(SummaryState& state, Words words, const Redirect* heredoc) {
    View text;
    // A here-document body comes before an argument, since that is where the patch text is when
    // the command is fed one.
    if (heredoc && heredoc->body) text = *heredoc->body;
    else if (words.size() > 1) text = words[1];
    auto files = patch_files(text);
    for (const auto& [verb, path] : files) push_path_item(state, verb, path);
    // When no file header is found, the call still leaves one "Edit" item that shows the command.
    if (files.empty()) push_text_item(state, "Edit", ctext(words, heredoc));
}

void classify_fetch(SummaryState& state, Words args) {
    View target;
    // A word with "://" is preferred because no value options are listed for these programs: after
    // "-X POST" the first operand would be POST, not the address. Without such a word the first
    // operand is taken.
    auto url = std::find_if(args.begin(), args.end(), [](const std::string& a) { return a.find("://") != View::npos; });
    if (url != args.end()) {
        target = *url;
    } else {
        auto ops = operand_words(args, {});
        if (!ops.empty()) target = ops.front();
    }
    push_text_item(state, "WebFetch", clip_target(target));
}

void classify_fd(SummaryState& state, Words args) {
    auto ops = operand_words(args, kFdOpts);
    // The first operand is the pattern and the later ones are folders: "fd -e cpp main src" gives
    // "main · src".
    View pattern = ops.empty() ? View{} : ops.front();
    std::string folders = ops.size() > 1 ? join_words(std::span(ops).subspan(1)) : std::string{};
    push_text_item(state, "Glob", join_pair(pattern, folders));
}

void classify_make(SummaryState& state, Words words, const Redirect* heredoc) {
    std::optional<View> verb;
    for (View op : operand_words(words.subspan(1), kMakeOpts)) {
        // Variable settings and bare numbers are not targets. In "make CC=clang test-unit" the
        // first word is passed over and "test-unit" gives "Test".
        if (op.empty() || op.find('=') != View::npos ||
            std::all_of(op.begin(), op.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        verb = script_step_kind(op);
        // The first real target decides alone: "make clean test" is a "Build", as "clean" has no
        // step kind.
        break;
    }
    push_text_item(state, verb.value_or("Build"), ctext(words, heredoc));
}

std::string lower_ascii(View s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The Kelvin sign lower-cases to a plain k.
        if (s.substr(i, 3) == "\u212A") {
            out += 'k';
            // The sign takes three bytes in UTF-8; the loop's own ++i passes the third.
            i += 2;
            continue;
        }
        char c = s[i];
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

// Looks for substrings, because task names run words together: "connectedAndroidTest" counts as a
// test and ":app:lintDebug" as lint. All operands are read before the verb is chosen, so a test
// task anywhere wins over a lint task, whatever their order.
void classify_gradle(SummaryState& state, Words words, const Redirect* heredoc) {
    bool test = false, lint = false;
    for (View op : operand_words(words.subspan(1), kGradleOpts)) {
        std::string l = lower_ascii(op);
        test = test || l.find("test") != std::string::npos;
        lint = lint || l.find("lint") != std::string::npos || l.find("detekt") != std::string::npos ||
               l.find("check") != std::string::npos || l.find("spotless") != std::string::npos;
    }
    push_text_item(state, test ? "Test" : lint ? "Lint" : "Build", ctext(words, heredoc));
}

void classify_xcodebuild(SummaryState& state, Words words, const Redirect* heredoc) {
    // The search starts at the second word, so words must not be empty; dispatch() has already
    // read the first one. Any "test-" action counts, for example "test-without-building".
    bool test = std::any_of(words.begin() + 1, words.end(), [](const std::string& a) {
        return a == "test" || (a.starts_with("test-") && a.size() > 4) || a == "build-for-testing";
    });
    push_text_item(state, test ? "Test" : "Build", ctext(words, heredoc));
}

// Index of the first word after a runner's own options, from `from` on.
std::size_t skip_runner_options(Words words, std::size_t from, Names value_options) {
    // In "npx -p typescript tsc" the scan starts at 1, passes -p and its value, and returns 3, the
    // index of tsc. The result equals words.size() when no command follows, so callers compare
    // before they use it.
    std::size_t k = from;
    while (k < words.size()) {
        const std::string& w = words[k];
        if (w.size() <= 1 || w[0] != '-') break;
        ++k;
        // The index has already moved on, so the "--" itself is passed and the word after it is
        // taken even if it starts with a dash.
        if (w == "--") break;
        if (contains(value_options, w) && k < words.size()) ++k;
    }
    return k;
}

constexpr View kNpxOpts[] = {"-p", "--package"};
// Shared by uvx and the "run" form of the Python tools, whose options come before the command they
// start.
constexpr View kLauncherOpts[] = {"-p", "--with", "--from", "--python", "--package", "--env-file"};

// ---- handlers of programs with a grammar of their own

constexpr View kRgOpts[] = {"-g", "--glob", "--iglob", "-t", "--type", "-T", "--type-not", "-A", "-B", "-C",
                            "--after-context", "--before-context", "--context", "-m", "--max-count", "-j",
                            "--threads", "-M", "--max-columns", "--max-depth", "-d", "--type-add", "--sort",
                            "--sortr", "-E", "--encoding", "-r", "--replace", "--color", "--colors",
                            "--max-filesize", "--path-separator", "--pre", "--pre-glob", "--ignore-file", "--engine",
                            "-f", "--file"};
// Used for each program of this group except rg, and for "git grep" as well.
constexpr View kGrepOpts[] = {"-A", "-B", "-C", "-m", "--max-count", "--include", "--exclude", "--exclude-dir",
                              "--exclude-from", "-d", "--directories", "-D", "--devices", "--color", "--colour",
                              "--label", "-f", "--file", "-G", "--ignore"};
constexpr View kRgGlobOpts[] = {"-g", "--glob", "--iglob"};

void classify_grep(SummaryState& state, View program, Words args, bool piped) {
    const bool rg = program == "rg";
    Names opts = rg ? Names(kRgOpts) : Names(kGrepOpts);
    // With --files rg lists files and searches for nothing, so no operand may be taken as a
    // pattern. The globs fill the place of the pattern, and the operands are the folders.
    if (rg && std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "--files"; })) {
        auto globs = option_values(args, kRgGlobOpts);
        auto ops = operand_words(args, opts);
        push_text_item(state, "Glob", join_pair(join_words(globs), join_words(ops)));
        return;
    }
    // The walk is done here and not by operand_words(), because the value of -e has to be kept as
    // the pattern. "grep -e foo -e bar src" keeps foo, passes over bar and shows "foo · src".
    std::optional<View> pattern;
    std::vector<View> positional;
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string& a = args[k];
        if (a == "--") {
            // After "--" each word is positional, even one with a leading dash. The inner loop
            // uses up the rest.
            for (++k; k < args.size(); ++k) positional.push_back(args[k]);
            break;
        }
        if (a == "-e" || a == "--regexp") {
            if (k + 1 < args.size()) {
                if (!pattern) pattern = View(args[k + 1]);
                ++k;
            }
            continue;
        }
        if (a.starts_with("--regexp=")) {
            // 9 is the length of "--regexp=".
            if (!pattern) pattern = View(a).substr(9);
            continue;
        }
        if (contains(opts, a)) {
            // Steps over the option's value; the loop's ++k then moves to the word after it.
            ++k;
            continue;
        }
        if (is_option(a)) continue;
        positional.push_back(a);
    }
    std::span<const View> paths(positional);
    if (!pattern && !paths.empty()) {
        // With no -e the first positional word is the pattern. "grep foo a b" gives "foo · a b".
        pattern = paths.front();
        paths = paths.subspan(1);
    }
    // A search of the input pipe touches no file.
    if (piped && paths.empty()) return;
    push_text_item(state, "Grep", join_pair(pattern.value_or(View{}), join_words(paths)));
}

constexpr View kFindPatternOpts[] = {"-name", "-iname", "-path", "-ipath", "-regex", "-iregex", "-wholename"};

void classify_find(SummaryState& state, Words args) {
    std::vector<View> starts;
    for (const std::string& a : args) {
        // The starting folders end where the expression begins, at the first test, "!" or "(".
        // "find src lib -name x" stops at -name with src and lib, and x comes from
        // option_values(), so the item reads "x · src lib".
        if (a.starts_with('-') || a == "!" || a == "(") break;
        starts.push_back(a);
    }
    auto patterns = option_values(args, kFindPatternOpts);
    push_text_item(state, "Glob", join_pair(join_words(patterns), join_words(starts)));
}

void classify_jq(SummaryState& state, Words args) {
    bool from_file = false;
    std::vector<View> positional;
    // Walks the words itself because some options take two values, which operand_words() cannot
    // express.
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string& a = args[k];
        if (a == "-f" || a == "--from-file") {
            from_file = true;
            k += 1;
        } else if (a == "-L" || a == "--indent") {
            k += 1;
        } else if (a == "--arg" || a == "--argjson" || a == "--rawfile" || a == "--slurpfile") {
            // These take a name and a value. In "jq --arg v 1 .x a.json" both v and 1 are passed
            // over, leaving .x and a.json.
            k += 2;
        } else if (!is_option(a)) {
            positional.push_back(a);
        }
    }
    std::span<const View> files(positional);
    // The first positional word is the filter, not a file, unless the filter came from -f. In the
    // example above a.json is then the one file read.
    if (!from_file && !files.empty()) files = files.subspan(1);
    for (View f : files) push_path_item(state, "Read", f);
}

constexpr View kAwkOpts[] = {"-F", "-v", "-f", "--field-separator", "--assign", "--file"};

void classify_awk(SummaryState& state, Words args) {
    bool from_file = std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "-f" || a == "--file"; });
    auto ops = operand_words(args, kAwkOpts);
    std::span<const View> files(ops);
    if (!from_file) {
        // subspan(1) on an empty span is undefined, so a call with no program text has to leave
        // first.
        if (files.empty()) return;
        files = files.subspan(1);
    }
    for (View f : files) {
        std::size_t eq = f.find('=');
        // An operand of the form name=value sets a variable and is no file. In "awk '{print}' n=1
        // data.txt" the program text goes first, n=1 is passed over and data.txt is read. "1=x"
        // and "./a=b" are not valid names before the "=", so they stay files.
        bool assignment = eq != View::npos && eq > 0 && !(f[0] >= '0' && f[0] <= '9') &&
                          std::all_of(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(eq), [](char c) {
                              return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                     c == '_';
                          });
        if (!assignment) push_path_item(state, "Read", f);
    }
}

constexpr View kSedOpts[] = {"-e", "-f", "--expression", "--file", "-l"};

void classify_sed(SummaryState& state, Words words, const Redirect* heredoc) {
    Words args = words.subspan(1);
    // The short form may sit in a cluster or carry a suffix, as in "-ni" or "-i.bak"; the long
    // form may carry "=suffix".
    bool in_place = std::any_of(args.begin(), args.end(), [](const std::string& a) {
        return a.starts_with("--in-place") || cluster_has(a, 'i');
    });
    bool script_option = std::any_of(args.begin(), args.end(), [](const std::string& a) {
        return a == "-e" || a == "-f" || a == "--expression" || a == "--file" || a.starts_with("--expression=");
    });
    // operand_words() drops empty words, so the empty suffix in "sed -i '' s/a/b/ f.txt" is not
    // mistaken for the script.
    auto ops = operand_words(args, kSedOpts);
    std::span<const View> files(ops);
    // Without a script option the first operand is the script: "sed -n 5p f.txt" leaves f.txt,
    // reported as "Read".
    if (!script_option && !files.empty()) files = files.subspan(1);
    if (in_place) {
        for (View f : files) push_path_item(state, "Edit", f);
        // An edit in place is worth an item even when no file word is there, so the whole command
        // is shown. A plain sed without files merely filters its input and adds nothing.
        if (files.empty()) push_text_item(state, "Edit", ctext(words, heredoc));
    } else {
        for (View f : files) push_path_item(state, "Read", f);
    }
}

void classify_perl(SummaryState& state, Words words, const Redirect* heredoc) {
    Words args = words.subspan(1);
    // Without -i nothing shows which files a script touches, so the command is shown whole under
    // the program's name.
    if (std::none_of(args.begin(), args.end(), [](const std::string& a) { return cluster_has(a, 'i'); })) {
        classify_generic(state, words, heredoc);
        return;
    }
    bool script = false;
    std::vector<View> positional;
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string& a = args[k];
        if (is_option(a)) {
            // A cluster that ends in e takes the next word as script text. "perl -pi -e s/a/b/
            // f.txt" passes over the substitution and leaves f.txt.
            if (a.back() == 'e' || a.back() == 'E') {
                script = true;
                ++k;
            }
        } else {
            positional.push_back(a);
        }
    }
    std::span<const View> files(positional);
    // With no -e the first positional word is the script's own file, which is run and not edited.
    if (!script && !files.empty()) files = files.subspan(1);
    for (View f : files) push_path_item(state, "Edit", f);
    if (files.empty()) push_text_item(state, "Edit", ctext(words, heredoc));
}

void classify_git(SummaryState& state, Words words) {
    std::size_t k = 1;
    while (k < words.size()) {
        const std::string& w = words[k];
        if (w.empty() || w[0] != '-') break;
        // These global options take a value, so "git -C repo status" moves k from 1 to 3 and the
        // subcommand is status.
        if (w == "-C" || w == "-c" || w == "--git-dir" || w == "--work-tree" || w == "--namespace") ++k;
        ++k;
    }
    // A value option as the last word pushes k past the end: for "git -C" it is 3 with two words.
    // A subspan from there would be undefined, hence the min.
    Words rest = words.subspan(std::min(k, words.size()));
    if (!rest.empty() && rest[0] == "grep") {
        // The search covers the repository and not the input pipe, so piped is false and an item
        // is made even without paths.
        classify_grep(state, "grep", rest.subspan(1), false);
    } else if (!rest.empty() && (rest[0] == "ls-files" || rest[0] == "ls-tree")) {
        push_text_item(state, "Glob", command_text(rest));
    } else {
        // The target starts at the subcommand; the program name and the global options are left
        // out, as the verb already says "Git".
        push_text_item(state, "Git", command_text(rest));
    }
}

bool is_script_file(View w) {
    // Lets a call such as "bun server.ts" count as a run, although the file name is no known
    // subcommand.
    for (View ext : {".ts", ".js", ".tsx", ".jsx", ".mjs", ".cjs"})
        if (w.ends_with(ext)) return true;
    return false;
}

// Returns where to dispatch again, for the package-runner forms.
std::optional<std::size_t> classify_node_tool(SummaryState& state, View program, Words words, const Redirect* heredoc) {
    // Index of the subcommand, the first word that does not start with a dash.
    std::size_t sub = 1;
    while (sub < words.size() && !words[sub].empty() && words[sub][0] == '-') ++sub;
    if (sub == words.size()) {
        // A bare yarn installs.
        if (program == "yarn") push_text_item(state, "Install", ctext(words, heredoc));
        else classify_generic(state, words, heredoc);
        return std::nullopt;
    }
    View s = words[sub];
    std::optional<View> verb;
    // Has to come before the step table, where "exec" stands for "Run". For "npm exec -- tsc" the
    // scan starts at 2, passes "--" and returns 3, so tsc is dispatched by itself and becomes
    // "Lint".
    if (s == "x" || s == "dlx" || s == "exec") {
        std::size_t k = skip_runner_options(words, sub + 1, {});
        if (k < words.size()) return k;
        return std::nullopt;
    }
    if (s == "run" || s == "task" || s == "run-script") {
        // The script name tells more than "run" does: "npm run test:unit" gives "Test", "npm run
        // deploy" gives "Run". Options between the two are passed over.
        auto name = std::find_if(words.begin() + static_cast<std::ptrdiff_t>(sub) + 1, words.end(),
                                 [](const std::string& w) { return !w.starts_with('-'); });
        if (name != words.end()) verb = script_step_kind(*name);
        verb = verb.value_or("Run");
    } else if (is_script_file(s)) {
        verb = "Run";
    } else {
        verb = build_step_kind(s);
        // npm starts package scripts through "run", so an unknown subcommand such as "publish" is
        // no script name and is shown as "Npm".
        if (!verb && program == "npm") {
            classify_generic(state, words, heredoc);
            return std::nullopt;
        }
        // These tools run package scripts by name.
        if (!verb) verb = build_step_kind(before_separator(s)).value_or("Run");
    }
    push_text_item(state, *verb, ctext(words, heredoc));
    return std::nullopt;
}

void classify_build_tool(SummaryState& state, Words words, const Redirect* heredoc) {
    // A word with a plus sign picks a toolchain, so "cargo +nightly test" finds test and gives
    // "Test".
    auto sub = std::find_if(words.begin() + 1, words.end(),
                            [](const std::string& w) { return !w.starts_with('-') && !w.starts_with('+'); });
    std::optional<View> verb;
    if (sub != words.end()) verb = build_step_kind(*sub);
    // A subcommand without a step kind, as in "cargo clean", is shown under the program's name.
    if (!verb) {
        classify_generic(state, words, heredoc);
        return;
    }
    push_text_item(state, *verb, ctext(words, heredoc));
}

void classify_python(SummaryState& state, Words words, const Redirect* heredoc) {
    View verb = "Python";
    // The bound k + 1 keeps the module name in range, so a trailing -m is ignored. The first -m
    // with a module ends the search, as what follows belongs to the module.
    for (std::size_t k = 1; k + 1 < words.size(); ++k) {
        if (words[k] != "-m") continue;
        View module = words[k + 1];
        if (module == "pip") {
            // pip has many subcommands, and just those that change packages count: "python3 -m pip
            // install x" is "Install", while "python3 -m pip list" stays "Python".
            bool install = std::any_of(words.begin() + 1, words.end(),
                                       [](const std::string& w) { return build_step_kind(w) == "Install"; });
            if (install) verb = "Install";
        } else if (module == "mypy" || module == "ruff" || module == "black" || module == "isort" ||
                   module == "flake8" || module == "pylint" || module == "pyright") {
            verb = "Lint";
        } else if (module == "nose2" || module == "pytest" || module == "unittest") {
            verb = "Test";
        } else if (module == "build") {
            verb = "Build";
        }
        break;
    }
    push_text_item(state, verb, ctext(words, heredoc));
}

std::optional<std::size_t> classify_python_tool(SummaryState& state, View program, Words words,
                                                const Redirect* heredoc) {
    // uvx has no subcommand: its command follows its options directly, so the scan starts at word
    // 1.
    if (program == "uvx") {
        std::size_t k = skip_runner_options(words, 1, kLauncherOpts);
        if (k < words.size()) return k;
        return std::nullopt;
    }
    auto sub = std::find_if(words.begin() + 1, words.end(), [](const std::string& w) { return !w.starts_with('-'); });
    if (sub == words.end()) {
        classify_generic(state, words, heredoc);
        return std::nullopt;
    }
    std::size_t at = static_cast<std::size_t>(sub - words.begin());
    // Tested before the step table, which would turn "run" into "Run" and hide the real command.
    // In "uv run --with x pytest" the scan starts at 2, passes --with and x, and returns 4; pytest
    // is then dispatched and gives "Test".
    if (*sub == "run") {
        std::size_t k = skip_runner_options(words, at + 1, kLauncherOpts);
        if (k < words.size()) return k;
        return std::nullopt;
    }
    // "uv pip install x" is an install. "uv pip list" goes on to the lookup of "pip", which has no
    // step kind, and ends as a generic "Uv" item.
    if (*sub == "pip" && at + 1 < words.size() && build_step_kind(words[at + 1]) == "Install") {
        push_text_item(state, "Install", ctext(words, heredoc));
        return std::nullopt;
    }
    if (auto verb = build_step_kind(*sub)) push_text_item(state, *verb, ctext(words, heredoc));
    else classify_generic(state, words, heredoc);
    return std::nullopt;
}

// One round of dispatch; returns the offset of the words to dispatch again, when a launcher was
// stripped.
std::optional<std::size_t> dispatch(SummaryState& state, Words words, const Redirect* heredoc, bool piped) {
    // Takes the first word without a check, so words must not be empty; classify_command() sees to
    // that. The folder is cut off, so "/usr/bin/grep" is handled like "grep".
    View program = program_name(words[0]);
    if (is_ignored(program)) return std::nullopt;
    Words args = words.subspan(1);
    auto found = program_table().find(program);
    std::optional<Handler> handler;
    if (found != program_table().end()) handler = found->second;
    else if (program.size() >= 6 && program.starts_with("python")) handler = Handler::Python;
    if (!handler) {
        classify_generic(state, words, heredoc);
        return std::nullopt;
    }
    // There is no default case, so a compiler can warn when a new Handler value is left out here.
    switch (*handler) {
        case Handler::ReadFiles: read_each(state, args, {}, false); break;
        case Handler::ReadBat: read_each(state, args, kBatOpts, false); break;
        case Handler::ReadHead: read_each(state, args, kHeadOpts, true); break;
        case Handler::List: classify_list(state, program, args); break;
        case Handler::Delete: push_text_item(state, "Delete", clip_target(join_words(operand_words(args, {})))); break;
        case Handler::Move: classify_move(state, args); break;
        case Handler::WriteEach:
            for (View op : operand_words(args, kTouchOpts)) push_path_item(state, "Write", op);
            break;
        case Handler::Tee: {
            // Appending changes a file and counts as "Edit"; without -a the content is replaced,
            // hence "Write".
            bool append = std::any_of(args.begin(), args.end(),
                                      [](const std::string& a) { return a == "-a" || a == "--append"; });
            for (View op : operand_words(args, {})) push_path_item(state, append ? "Edit" : "Write", op);
            break;
        }
        case Handler::MakeFolders:
            // All folders go into one text item: "mkdir -p a b" shows "a b". No path is attached,
            // as no file is written.
            push_text_item(state, "Write", clip_target(join_words(operand_words(args, kMkdirOpts))));
            break;
        case Handler::Locate: push_text_item(state, "Glob", clip_target(join_words(operand_words(args, {})))); break;
        case Handler::Patch: {
            // The first operand is the file to be patched. When it is missing, the names are in
            // the patch itself, so the command is shown.
            auto ops = operand_words(args, kPatchOpts);
            if (!ops.empty()) push_path_item(state, "Edit", ops.front());
            else push_text_item(state, "Edit", ctext(words, heredoc));
            break;
        }
        case Handler::ApplyPatch: classify_apply_patch(state, words, heredoc); break;
        case Handler::Fetch: classify_fetch(state, args); break;
        case Handler::GitHub: push_text_item(state, "GitHub", command_text(args)); break;
        case Handler::Fd: classify_fd(state, args); break;
        case Handler::Build: push_text_item(state, "Build", ctext(words, heredoc)); break;
        case Handler::Test: push_text_item(state, "Test", ctext(words, heredoc)); break;
        case Handler::Lint: push_text_item(state, "Lint", ctext(words, heredoc)); break;
        case Handler::Installers: {
            // The first operand is the subcommand: "brew install jq" gives "Install", while "brew
            // list" is shown as "Brew".
            auto ops = operand_words(args, {});
            if (!ops.empty() && build_step_kind(ops.front()) == "Install")
                push_text_item(state, "Install", ctext(words, heredoc));
            else classify_generic(state, words, heredoc);
            break;
        }
        case Handler::Make: classify_make(state, words, heredoc); break;
        case Handler::Gradle: classify_gradle(state, words, heredoc); break;
        case Handler::Xcodebuild: classify_xcodebuild(state, words, heredoc); break;
        case Handler::ShellScript: {
            auto ops = operand_words(args, kShellOpts);
            // The script's file name becomes the verb, so "bash -e scripts/deploy.sh" is shown as
            // "deploy.sh".
            if (!ops.empty()) push_text_item(state, program_name(ops.front()), ctext(words, heredoc));
            else classify_generic(state, words, heredoc);
            break;
        }
        case Handler::PackageRunner: {
            // "npx --yes eslint ." returns 2, and the next round sees eslint as the program. With
            // nothing after the options no item is made.
            std::size_t k = skip_runner_options(words, 1, kNpxOpts);
            if (k < words.size()) return k;
            break;
        }
        case Handler::Grep: classify_grep(state, program, args, piped); break;
        case Handler::Find: classify_find(state, args); break;
        case Handler::Jq: classify_jq(state, args); break;
        case Handler::Awk: classify_awk(state, args); break;
        case Handler::Sed: classify_sed(state, words, heredoc); break;
        case Handler::Perl: classify_perl(state, words, heredoc); break;
        case Handler::Git: classify_git(state, words); break;
        case Handler::NodeTool: return classify_node_tool(state, program, words, heredoc);
        case Handler::BuildTool: classify_build_tool(state, words, heredoc); break;
        case Handler::Python: classify_python(state, words, heredoc); break;
        case Handler::PythonTool: return classify_python_tool(state, program, words, heredoc);
    }
    return std::nullopt;
}

}  // namespace

// Each offset handed back is at least 1 and below words.size(), so the list shrinks each round and
// the loop ends. "npx uvx ruff check" takes three rounds and leaves one "Lint" item with the
// target "ruff check". The here-document and the pipe flag stay with the command that remains.
void classify_command(SummaryState& state, Words words, const Redirect* heredoc, bool piped) {
    // Launchers hand the rest of their words back; a loop, so a chain of them costs no stack.
    while (!words.empty()) {
        auto next = dispatch(state, words, heredoc, piped);
        if (!next) return;
        words = words.subspan(*next);
    }
}

// The fallback for a program or subcommand that no handler can place. It makes the verb from the
// program's name, and make_item() gives a verb outside the tool table the command kind.
void classify_generic(SummaryState& state, Words words, const Redirect* heredoc) {
    if (words.empty()) return;
    View first = words[0];
    std::string verb;
    // A program named by a variable or a substitution is not known before the shell runs it, so
    // the plain verb "Bash" stands in.
    if (first.empty() || first[0] == '$' || first[0] == '`') {
        verb = "Bash";
    } else if (std::size_t slash = first.rfind('/'); slash != View::npos) {
        // A program called by path keeps its file name as written: "./scripts/deploy.sh" becomes
        // "deploy.sh".
        verb = first.substr(slash + 1);
    } else {
        std::size_t i = 0;
        char32_t c = next_scalar(first, i);
        // The upper-case form may be more than one character, hence the loop. "docker" becomes
        // "Docker", and the rest of the name is copied as it is.
        for (char32_t u : upper_case(c)) append_utf8(verb, u);
        verb += first.substr(i);
    }
    push_text_item(state, verb, ctext(words, heredoc));
}

// Collects the words that are neither options nor values of the listed options. An option missing
// from value_options is dropped alone, so its value would stay as an operand; each handler's list
// guards against that. The views point into words, which must outlive the result.
std::vector<View> operand_words(Words words, Names value_options) {
    std::vector<View> out;
    for (std::size_t k = 0; k < words.size(); ++k) {
        const std::string& w = words[k];
        if (w == "--") {
            // After "--" a leading dash has no meaning, so each remaining word counts unless it is
            // empty.
            for (++k; k < words.size(); ++k)
                if (!words[k].empty()) out.push_back(words[k]);
            break;
        }
        if (contains(value_options, w)) {
            ++k;
            continue;
        }
        // A lone "-" passes as one character; an empty word fails both tests and is left out.
        if (w.size() == 1 || (w.size() >= 2 && w[0] != '-')) out.push_back(w);
    }
    return out;
}

// Reads both spellings: "--glob x" and "--glob=x" each give x. An option at the very end has no
// value and adds nothing. Values keep the order of the command line.
std::vector<View> option_values(Words words, Names names) {
    std::vector<View> out;
    for (std::size_t k = 0; k < words.size(); ++k) {
        View w = words[k];
        if (contains(names, w)) {
            if (k + 1 < words.size()) out.push_back(words[k + 1]);
            continue;
        }
        std::size_t eq = w.find('=');
        if (eq != View::npos && contains(names, w.substr(0, eq))) out.push_back(w.substr(eq + 1));
    }
    return out;
}

View program_name(View word) {
    std::size_t slash = word.rfind('/');
    return slash == View::npos ? word : word.substr(slash + 1);
}

// Maps a subcommand to a verb by exact name. The verbs returned are all entries of the tool table,
// so their items get a proper kind. Both keys and verbs are views of literals, so a caller may
// keep the result.
std::optional<View> build_step_kind(View word) {
    static const std::unordered_map<View, View> table = [] {
        std::unordered_map<View, View> t;
        auto add = [&](View verb, std::initializer_list<View> words) {
            for (View w : words) t.emplace(w, verb);
        };
        // Removing and updating count here too, as they change the same set of dependencies.
        add("Install", {"i", "ci", "rm", "up", "add", "get", "mod", "sync", "tidy", "lock", "fetch", "remove", "update",
                        "install", "upgrade", "restore", "uninstall"});
        add("Build", {"b", "doc", "dist", "build", "rustc", "bundle", "export", "compile", "archive", "package",
                      "release", "assemble"});
        add("Test", {"t", "e2e", "test", "spec", "bench", "nextest", "coverage"});
        add("Lint", {"c", "fmt", "vet", "tsc", "lint", "check", "audit", "clippy", "format", "analyze", "typecheck"});
        add("Run", {"r", "run", "dev", "exec", "task", "start", "serve", "watch", "xtask", "preview"});
        return t;
    }();
    auto it = table.find(word);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

std::optional<View> script_step_kind(View name) {
    // The whole name is tried before its first part, so an entry with a separator would win over
    // its prefix. "build-docs" falls back to "build" and gives "Build"; "my-test" falls back to
    // "my" and gives none.
    if (auto verb = build_step_kind(name)) return verb;
    return build_step_kind(before_separator(name));
}

// Joins without quotes, unlike command_text(): the result is a list for display and not a command
// line.
std::string join_words(std::span<const View> words) {
    std::string out;
    for (std::size_t k = 0; k < words.size(); ++k) {
        if (k) out += ' ';
        out += words[k];
    }
    return out;
}

}  // namespace hive::shell
