/*
 * Prepares a git worktree for a named bee, runs `claude` in it and turns the outcome into a
 * report. fly_bee carries the sequence: it takes the name's lock, picks an endpoint, reads the
 * brief, adds the worktree, spawns the child and waits for it. Steps that must hold return errors
 * through base::Result, while a failed exclude entry or unusable house rules lead to a warning.
 * The record is written twice, once with the pid and once with the finish time and exit code. The
 * lock and any gateway lease are held while the child runs, and flight_report later asks git again
 * what the branch gained.
 */
#include "bees/flight.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "bees/driver.hpp"
#include "hive/bee_writer.hpp"
#include "base/fs.hpp"
#include "hive/hive.hpp"
#include "base/json.hpp"
#include "base/lines.hpp"
#include "hive/keys.hpp"
#include "hive/paths.hpp"
#include "platform/fd.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"

namespace bees {

namespace fs = std::filesystem;
using base::Result;

// Opens the system prompt that fly_bee appends. Its length is taken off what house_rules may read,
// so a longer text here leaves less room for the repository's rules.
const std::string_view WORKER_PROMPT =
    "You are a worker bee in a swarm. A queen agent wrote your brief and will merge your branch.\n"
    "Work only inside the current git worktree, and change only the files your brief names.\n"
    "Before editing, read the nearest CLAUDE.md or AGENTS.md and the header comments of the files you touch. "
    "Follow the patterns already in the code.\n"
    "Do not write tests unless the brief asks. Do not deploy. Do not push. Do not touch any other branch.\n"
    "If the brief names a self-check command, run it and fix what it reports.\n"
    "When done, `git add` explicit paths and commit on the current branch. The message says what you did and "
    "ends with the line:\n"
    "Co-Authored-By: DeepSeek <bees@nuvrin.dev>\n"
    "Your final reply is at most ten lines: what changed, what is unfinished, the risks.";

namespace {

// The kernel refuses any single argument of this many bytes or more (MAX_ARG_STRLEN).
constexpr std::size_t kMaxArgBytes = 32 * 4096;
// Git ties a pattern with an inner slash to the top of the checkout, so this matches the same
// folder as the form with a leading slash. The final slash limits it to directories.
constexpr std::string_view kWorktreesPattern = ".claude/worktrees/";
// Its length counts in the cap of house_rules too, so the heading can change without touching that
// sum.
constexpr std::string_view kRulesHeading = "\n\n# House rules\n";

// Returns an owned string, so a caller may pass a temporary, as bee_git does with the converted
// output.
std::string trim(std::string_view s) { return std::string(hive::trim_unicode(s)); }

// The inherited environment without the named variables.
std::vector<std::string> environment_without(std::initializer_list<std::string_view> drop) {
    std::vector<std::string> env = platform::current_environment();
    for (auto name : drop) platform::unset_env(env, name);
    return env;
}

// For error messages: nothing is quoted, so an argument holding a space cannot be told from two.
std::string join_args(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) {
        if (!out.empty()) out += ' ';
        out += a;
    }
    return out;
}

std::string path_text(const fs::path& p) { return base::utf8_lossy(p.native()); }

// The views point into `text`, which must outlive them. Empty text gives no lines, while "a\n"
// gives "a" and an empty last line.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> out;
    if (text.empty()) return out;
    std::size_t start = 0;
    while (true) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

// Takes the half-open range [from, to), where `to` must not exceed lines.size(). No line feed
// follows the last line, so callers add their own.
std::string join_lines(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) out += '\n';
        out += lines[i];
    }
    return out;
}

// The added 1 is the terminating NUL, which counts towards the kernel's limit: 131071 bytes pass,
// 131072 are refused.
base::Result<> check_arg_size(std::string_view what, std::string_view text) {
    if (text.size() + 1 > kMaxArgBytes)
        return base::fail("the {} is {} bytes; a command-line argument holds at most {}", what, text.size(),
                          kMaxArgBytes - 1);
    return {};
}

// The brief, read with the size cap applied while reading: a device or FIFO named as the brief
// is refused before anything is read, and so is text that an argument cannot carry.
base::Result<std::string> read_brief(const fs::path& path) {
    auto context = [&](base::Error e) {
        e.with_context(fmt::format("cannot read brief {}", path_text(path)));
        return std::unexpected(std::move(e));
    };
    auto opened = base::open_regular(path);
    if (!opened) return context(opened.error());
    struct stat st{};
    // An early refusal that can name the exact size. If fstat fails, the loop below still enforces
    // the same limit.
    if (::fstat(opened->get(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) + 1 > kMaxArgBytes)
        return base::fail("the brief is {} bytes; a command-line argument holds at most {}", st.st_size, kMaxArgBytes - 1);
    std::string text;
    char buf[65536];
    for (;;) {
        // The request never exceeds the room left. That room is never 0 here, because a full
        // buffer returns below; a request for 0 bytes would look like the end of the file.
        ssize_t n = ::read(opened->get(), buf, std::min(sizeof buf, kMaxArgBytes - text.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            return context(base::os_error(errno));
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        if (text.size() >= kMaxArgBytes)  // it grew while we read
            return base::fail("the brief is more than {} bytes; a command-line argument holds at most {}",
                              kMaxArgBytes - 1, kMaxArgBytes - 1);
    }
    // utf8_lossy replaces invalid bytes, so any difference from the input means the text was not
    // valid UTF-8.
    if (base::utf8_lossy(text) != text) return context(base::Error("stream did not contain valid UTF-8"));
    // An argument ends at its first NUL: the bee would get only the part before it.
    if (auto nul = text.find('\0'); nul != std::string::npos)
        return context(base::Error(fmt::format("it holds a NUL byte (at byte {}); a brief is text", nul)));
    return text;
}

// One live flight per bee name in a hive: the lock goes with the flight's process, however it ends.
base::Result<platform::Fd> lock_bee(const fs::path& hive_dir, std::string_view name) {
    NB_TRY(base::create_dirs(hive_dir, 0700));
    // A bee name cannot start with a dot, so this file never shares a name with a bee's own folder
    // in the hive. That relies on check_bee_name having run first.
    const fs::path lock = hive_dir / fmt::format(".{}.lock", name);
    auto fd = NB_TRY(platform::Fd::open(lock, O_RDWR | O_CREAT | O_NOFOLLOW, 0600));
    // LOCK_NB makes a second flight fail at once instead of queueing behind a run that may take
    // long.
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK)
            return base::fail("bee `{}` is already flying in {}; wait for it to land or give this one another name",
                              name, path_text(hive_dir));
        return base::fail_os(errno);
    }
    // The descriptor is the lock: the caller has to keep it for as long as the name must stay
    // taken. The file stays behind and means nothing by itself.
    return fd;
}

// Compares device and inode, so two spellings of one folder match, also through links. A path that
// cannot be looked up matches nothing.
bool same_file(const fs::path& a, const fs::path& b) {
    struct stat sa{}, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A step the flight goes on without, named on standard error (one write, so the bees of a swarm
// never mix their lines).
void warn(std::string_view bee, std::string_view what, const base::Error& why) {
    const std::string line = fmt::format("bees: {}: {}: {}\n", bee, what, why.to_string());
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// A bee runs with its permissions skipped, so its checkout must lie inside the repository: git
// follows a committed link at `.claude` or `.claude/worktrees` wherever it points.
base::Result<> check_worktree_place(const fs::path& root, const fs::path& worktree) {
    std::error_code ec;
    // symlink_status looks at the entry itself instead of following it. A folder that does not
    // exist yet is no link and passes.
    for (const fs::path& p : {root / ".claude", root / ".claude" / "worktrees"}) {
        if (fs::symlink_status(p, ec).type() == fs::file_type::symlink)
            return base::fail("{} is a link; a bee's worktree must lie inside the repository", path_text(p));
    }
    const fs::path real_root = fs::canonical(root, ec);
    if (ec) return base::fail_os(ec.value());
    // weakly_canonical resolves the part that exists and keeps the rest, so the check works both
    // before git creates the worktree and after. The root has to exist, hence plain canonical
    // above.
    const fs::path real = fs::weakly_canonical(worktree, ec);
    if (ec) return base::fail_os(ec.value());
    // The root itself is refused as well: a bee there would work in the user's own checkout.
    if (!base::path_within(real_root, real) || real == real_root)
        return base::fail("{} leads to {}, outside the repository {}", path_text(worktree), path_text(real),
                          path_text(real_root));
    return {};
}

}  // namespace

// The times are unsigned, so a clock set back during the flight would wrap to a huge number
// without the comparison: start 100 and end 90 give 0.
std::uint64_t flight_secs(const hive::Meta& meta) {
    std::uint64_t end = meta.finished_at ? *meta.finished_at : now_secs();
    return end > meta.started_at ? end - meta.started_at : 0;
}

// Without slashes or a leading dot, the name stays a single path component and cannot be `.` or
// `..`. So `fix-1.b` passes, while an empty name, `.x` and `a/b` fail.
base::Result<> check_bee_name(std::string_view name) {
    bool ok = !name.empty() && name.front() != '.';
    for (char c : name) {
        // isalnum is undefined for negative values, hence the cast. The test against 0x80 keeps
        // out letters that a locale might add beyond ASCII.
        unsigned char u = static_cast<unsigned char>(c);
        ok = ok && (std::isalnum(u) || c == '-' || c == '_' || c == '.') && u < 0x80;
    }
    if (!ok) return base::fail("bee name `{}` must be letters, digits, `-`, `_` or `.`", name);
    return {};
}

std::string bee_branch(std::string_view name) { return fmt::format("bee/{}", name); }

// Only builds the path; `name` must have passed check_bee_name, or it could lead to another
// folder.
fs::path worktree_path(const fs::path& root, std::string_view name) {
    return root / ".claude" / "worktrees" / fmt::format("bee-{}", name);
}

// Fails in two ways: git could not be started, or it ended with a nonzero code, in which case its
// error output becomes the message. Some callers read a failure as an answer, such as add_worktree
// asking whether a branch exists.
base::Result<std::string> bee_git(const fs::path& dir, const std::vector<std::string>& args) {
    auto run = platform::run(
        {.program = "git", .args = args, .cwd = dir, .env = environment_without({"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE"})});
    if (!run) {
        base::Error e = base::os_error(run.error().code);
        e.with_context("cannot run git");
        return std::unexpected(e);
    }
    if (run->status.shell_code() != 0) return base::fail("git {}: {}", join_args(args), trim(base::utf8_lossy(run->err)));
    return trim(base::utf8_lossy(run->out));
}

// The common git directory is the main repository's even when `dir` lies in a linked worktree, so
// its parent is the main root: `/r/.git` gives `/r`.
base::Result<fs::path> repo_root(const fs::path& dir) {
    auto common = bee_git(dir, {"rev-parse", "--path-format=absolute", "--git-common-dir"});
    if (!common) return base::context(base::Result<fs::path>(std::unexpected(common.error())), "not inside a git repository");
    fs::path p(*common);
    if (p.has_relative_path() && p.has_parent_path()) {
        // "/r/.git/" style paths end in a separator; drop it before taking the parent.
        if (p.filename().empty()) p = p.parent_path();
        return p.parent_path();
    }
    return p;
}

base::Result<> add_worktree(const fs::path& root, const fs::path& worktree, const std::string& branch) {
    // A swarm's bees take off together, and `git worktree add` reads the other worktrees' admin
    // folders, which fails on one another add has only half written: one add at a time.
    static std::mutex adding;
    // Held until return, so the existence test, git's work and the second place check run as one
    // step among the threads of a swarm.
    const std::lock_guard hold(adding);
    NB_TRY(check_worktree_place(root, worktree));
    std::error_code ec;
    // The entry itself is examined, so a dangling link counts as something in the way and not as a
    // free place.
    if (fs::symlink_status(worktree, ec).type() != fs::file_type::not_found && !ec) {
        // Reuse a worktree of ours; never run a bee in some other folder that sits there.
        auto list = NB_TRY(bee_git(root, {"worktree", "list", "--porcelain"}));
        for (auto line : split_lines(list)) {
            // Nine characters is the length of "worktree ". A matching worktree is taken as it
            // stands, including changes an earlier flight left in it.
            if (line.starts_with("worktree ") && same_file(fs::path(std::string(line.substr(9))), worktree)) return {};
        }
        return base::fail("{} exists but is not a worktree of {}", path_text(worktree), path_text(root));
    }
    // With --verify --quiet, git fails when the ref is missing, which here means the branch must
    // be made. The full `refs/heads/` form keeps a tag of the same name from counting as the
    // branch.
    auto exists = bee_git(root, {"rev-parse", "--verify", "--quiet", fmt::format("refs/heads/{}", branch)});
    // An existing branch keeps its commits, so a repeated flight continues from them instead of
    // starting at HEAD.
    if (exists) NB_TRY(bee_git(root, {"worktree", "add", "-q", path_text(worktree), branch}));
    else NB_TRY(bee_git(root, {"worktree", "add", "-q", "-b", branch, path_text(worktree), "HEAD"}));
    // A link put in place while git ran: the bee must not start out there.
    return check_worktree_place(root, worktree);
}

base::Result<std::optional<std::string>> house_rules(const fs::path& root) {
    const fs::path path = root / ".bees" / "rules.md";
    std::error_code ec;
    // Absence is judged without following links: a dangling link is not taken for "no rules" but
    // goes on to the reader.
    if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return std::nullopt;
    // Whatever the system prompt can still carry after the worker prompt and the heading.
    const std::size_t cap = kMaxArgBytes - 1 - WORKER_PROMPT.size() - kRulesHeading.size();
    // A file that fills the cap brings worker prompt, heading and rules to 131071 bytes, the most
    // check_arg_size lets through.
    auto text = NB_TRY(base::read_regular_file_in(root, path, cap));
    if (base::utf8_lossy(text) != text) return base::fail("{}: not UTF-8 text", path_text(path));
    // Trimming serves this test alone; the rules are returned with their white space intact.
    if (hive::trim_unicode(text).empty()) return std::nullopt;
    return text;
}

base::Result<> exclude_worktrees(const fs::path& root) {
    const fs::path common = NB_TRY(bee_git(root, {"rev-parse", "--path-format=absolute", "--git-common-dir"}));
    const fs::path path = common / "info" / "exclude";
    // Wrapped in a lambda so that each early return inside gets the file's path added in one
    // place.
    auto done = [&]() -> base::Result<> {
        NB_TRY(base::create_dirs(path.parent_path()));
        // O_APPEND puts the new line at the end wherever reading left the offset, and O_NOFOLLOW
        // refuses a link in place of the file.
        auto fd = NB_TRY(platform::Fd::open(path, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0644));
        // Bees of a swarm, and other flights, add it at once: one line however many race.
        while (::flock(fd.get(), LOCK_EX) != 0)
            if (errno != EINTR) return base::fail_os(errno);
        // Read after the lock is held: two flights reading before it could both miss the line and
        // both add it.
        const std::string text = NB_TRY(base::read_open_file(fd.get(), base::kSmallFileLimit));
        bool listed = false;
        base::each_line(text, [&](std::string_view line) {
            // `listed` is overwritten for each line, so the result depends on the walk ending once
            // this returns true.
            listed = line == kWorktreesPattern || line == "/" + std::string(kWorktreesPattern);
            return listed;
        });
        if (listed) return {};
        // If the last line has no line feed, one goes first; otherwise `*.o` would become
        // `*.o.claude/worktrees/` and both patterns would be lost.
        std::string add = text.empty() || text.back() == '\n' ? "" : "\n";
        add += kWorktreesPattern;
        add += '\n';
        // write may take fewer bytes than offered, so the loop goes on with the remainder while
        // the lock is still held.
        for (std::string_view rest = add; !rest.empty();) {
            const ssize_t n = ::write(fd.get(), rest.data(), rest.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return base::fail_os(errno);
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        return {};
    };
    return base::context(done(), path_text(path));
}

base::Result<BeeEndpoint> bee_endpoint(const hive::Provider& provider) {
    auto key = NB_TRY(hive::read_key(provider.id));
    BeeEndpoint endpoint;
    // A provider that speaks the Anthropic wire is reached directly, so the endpoint carries its
    // key and no lease.
    if (provider.wire == hive::Wire::Anthropic) {
        endpoint.base_url = provider.base_url;
        endpoint.token = key;
        return endpoint;
    }
    // The gateway reads the key itself; it was read here only to fail before starting one.
    auto exe = platform::self_exe();
    if (!exe) {
        base::Error e = base::os_error(ENOENT);
        e.with_context("cannot locate the bees binary to start the gateway");
        return std::unexpected(e);
    }
    auto gw = NB_TRY(gateway::start_gateway(hive::gateway_dir(), gateway::route_from_provider(provider), *exe));
    auto lease = NB_TRY(gateway::take_lease(gw));
    endpoint.base_url = fmt::format("http://127.0.0.1:{}", gw.port);
    // The bee gets the gateway's token here, not the provider's key.
    endpoint.token = gw.token;
    endpoint.lease = std::move(lease);
    return endpoint;
}

base::Result<hive::Bee> fly_bee(const Flight& flight, const fs::path& hive_dir) {
    // Must precede the lock, whose path is built from the name.
    NB_TRY(check_bee_name(flight.name));
    // Never used again by name, yet it must live to the end of the function: it covers the log,
    // both records and the final scan.
    const platform::Fd lock = NB_TRY(lock_bee(hive_dir, flight.name));
    const hive::Config config = NB_TRY(hive::read_config());
    const hive::Provider* provider = config.find(config.active);
    if (!provider) return base::fail("no active provider in config.json");
    // Comes before any work on the repository, so a missing key or a gateway that will not start
    // leaves no new worktree or branch behind.
    auto endpoint = NB_TRY(bee_endpoint(*provider));

    auto brief = NB_TRY(read_brief(flight.brief));
    const std::string prompt = flight.note ? fmt::format("{}\n\n{}", *flight.note, brief) : brief;
    // The brief fitted alone, but the note may push it over: 131000 bytes plus a 100-byte note and
    // two line feeds make 131102, which is refused.
    NB_TRY(check_arg_size("brief", prompt));

    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return base::fail_os(ec.value());
    auto root = NB_TRY(repo_root(cwd));
    const fs::path worktree = worktree_path(root, flight.name);
    const std::string branch = bee_branch(flight.name);
    // The main checkout's HEAD, even when the command was started in a linked worktree. The report
    // measures the bee's commits from here.
    auto base = NB_TRY(bee_git(root, {"rev-parse", "HEAD"}));
    NB_TRY(add_worktree(root, worktree, branch));
    if (auto r = exclude_worktrees(root); !r) warn(flight.name, "the worktrees are not excluded from git status", r.error());

    const fs::path bee_dir = hive_dir / flight.name;
    // The hive holds the agent's briefs, commands and output: for the user only.
    NB_TRY(base::create_dirs(bee_dir, 0700));
    // Stores the prompt as sent, with any note in front, not a plain copy of the brief file.
    NB_TRY(base::write_file_atomic(bee_dir / "brief.md", prompt, {.temp_name = {}, .mode = 0600}));
    // O_TRUNC drops the log of an earlier flight of this name; the lock ensures that no other live
    // flight is still writing to it.
    auto log = platform::Fd::open(bee_dir / "log.jsonl", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!log) return base::fail_os(log.error().code);

    hive::Meta meta;
    meta.name = flight.name;
    meta.repo = root;
    meta.worktree = worktree;
    meta.branch = branch;
    meta.base = base;
    meta.model = provider->model;
    // The flight's own turn limit wins over the configured one.
    meta.max_turns = flight.turns.value_or(config.max_turns);
    meta.started_at = now_secs();

    std::string system_prompt(WORKER_PROMPT);
    if (auto rules = house_rules(root); !rules) {
        warn(flight.name, "house rules left out", rules.error());
    } else if (*rules) {
        system_prompt += kRulesHeading;
        system_prompt += **rules;
    }
    NB_TRY(check_arg_size("system prompt", system_prompt));

    const fs::path home = hive::worker_home();
    NB_TRY(base::create_dirs(home, 0700));

    // An inherited API key must not compete with the token set below, which belongs to the chosen
    // endpoint.
    std::vector<std::string> env = environment_without({"ANTHROPIC_API_KEY"});
    using platform::set_env;
    set_env(env, "CLAUDE_CONFIG_DIR", home.native());
    set_env(env, "ANTHROPIC_BASE_URL", endpoint.base_url);
    set_env(env, "ANTHROPIC_AUTH_TOKEN", endpoint.token);
    set_env(env, "ANTHROPIC_MODEL", provider->model);
    // Each model alias is mapped to a model of this provider, so a request by alias does not ask
    // it for one it lacks. Without a small model, the main one serves for haiku too.
    set_env(env, "ANTHROPIC_DEFAULT_OPUS_MODEL", provider->model);
    set_env(env, "ANTHROPIC_DEFAULT_SONNET_MODEL", provider->model);
    set_env(env, "ANTHROPIC_DEFAULT_HAIKU_MODEL", provider->small_model.value_or(provider->model));
    set_env(env, "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
    // Ten minutes, for both the default and the ceiling, so long builds can finish.
    set_env(env, "BASH_DEFAULT_TIMEOUT_MS", "600000");
    set_env(env, "BASH_MAX_TIMEOUT_MS", "600000");

    // Both streams need a descriptor of their own, and the duplicate has to be made before `log`
    // is moved away. The two share one file offset, so output and errors do not overwrite each
    // other.
    auto log_out = log->dup();
    if (!log_out) return base::fail_os(log_out.error().code);
    platform::SpawnOptions streams;
    streams.out = platform::Stdio::from(std::move(*log_out));
    streams.err = platform::Stdio::from(std::move(*log));
    // Nobody is there to answer a permission question, so those are skipped. The worktree is the
    // working directory, and PATH decides which `claude` runs.
    auto child = platform::spawn({.program = "claude",
                                  .args = {"-p", prompt, "--append-system-prompt", system_prompt, "--dangerously-skip-permissions",
                                           "--max-turns", std::to_string(meta.max_turns), "--output-format", "stream-json",
                                           "--verbose"},
                                  .cwd = worktree,
                                  .env = std::move(env)},
                                 std::move(streams));
    if (!child) {
        base::Error e = base::os_error(child.error().code);
        e.with_context("cannot start `claude`; install Claude Code and put it on PATH");
        return std::unexpected(e);
    }

    // The pid exists only after the spawn, so this is the flight's first record. It has no finish
    // time or exit code yet, and flight_secs counts up to now for such a record.
    meta.pid = static_cast<std::uint32_t>(child->pid());
    if (auto r = hive::write_meta(bee_dir, meta); !r) {
        // Nobody would ever record how this run ends: stop it rather than leave it unwatched.
        child->stop();
        return std::unexpected(r.error());
    }
    auto status = child->wait();
    // The bee sends no more requests, so the gateway may go idle. Earlier error returns drop the
    // lease together with `endpoint`.
    endpoint.lease.reset();
    if (!status) return base::fail_os(status.error().code);
    meta.finished_at = now_secs();
    // A bee that ends with a nonzero code is no error of this function: the code is recorded and
    // the caller gets the bee as usual.
    meta.exit_code = status->shell_code();
    NB_TRY(hive::write_meta(bee_dir, meta));

    // Turns, tokens and result are not in `meta`, so the hive is scanned afresh. The bee is
    // returned as a copy because `listing` ends with this function.
    hive::Hive listing = hive::open_hive(hive_dir);
    hive::scan_hive(listing);
    const hive::Bee* bee = hive::find_bee(listing, flight.name);
    if (!bee) return base::fail("bee vanished from its hive");
    return *bee;
}

std::string flight_report(const hive::Bee& bee) {
    std::string out = fmt::format("{} · {} · turns {} · {}s · in {} out {} · tools {}\n", bee.meta.name,
                                  hive::state_word(bee.state), bee.turns, flight_secs(bee.meta), bee.input_tokens,
                                  bee.output_tokens, bee.tools);
    if (bee.result) {
        std::size_t i = 0, chars = 0;
        const std::string& r = *bee.result;
        while (i < r.size()) {
            // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and
            // are skipped. `é` is C3 A9, and only C3 counts. Breaking at the start of character
            // 1501 leaves `i` just past the 1500th, so none is cut in half.
            if ((static_cast<unsigned char>(r[i]) & 0xC0) != 0x80) {
                if (chars == 1500) break;
                ++chars;
            }
            ++i;
        }
        out.append(r, 0, i);
        out += '\n';
    }
    const auto& m = bee.meta;
    // Two dots list the commits on the branch that the base lacks. When git fails, for example
    // because the branch is gone, the part is left out and the report goes on.
    if (auto log = bee_git(m.repo, {"log", "--oneline", fmt::format("{}..{}", m.base, m.branch)})) out += *log + "\n";
    // Three dots compare the branch with its merge base, so changes made only on the base side do
    // not show up as the bee's.
    if (auto stat = bee_git(m.repo, {"diff", "--stat", fmt::format("{}...{}", m.base, m.branch)})) {
        auto lines = split_lines(*stat);
        // The end is kept because git puts the totals in the last line: of 20 lines, 8 to 19
        // counted from 0 are shown.
        std::size_t from = lines.size() > 12 ? lines.size() - 12 : 0;
        out += join_lines(lines, from, lines.size()) + "\n";
    }
    // Runs in the bee's worktree, since uncommitted files are not visible from the main checkout.
    // A clean or removed worktree adds nothing.
    if (auto status = bee_git(m.worktree, {"status", "--short"}); status && !status->empty()) {
        auto lines = split_lines(*status);
        out += "uncommitted in worktree:\n" + join_lines(lines, 0, std::min<std::size_t>(lines.size(), 8)) + "\n";
    }
    return out;
}

void print_report(const hive::Bee& bee) {
    std::string text = flight_report(bee);
    // A single write keeps reports printed by several threads from mixing, and the flush shows
    // each one at once even when the output is a pipe.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace bees
