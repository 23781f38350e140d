#include "bees/driver.hpp"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <unistd.h>

#include "hive/hook.hpp"
#include "base/json.hpp"

namespace bees {

namespace {

struct Row {
    const char* synopsis;
    const char* description;
};

constexpr Row kUsage[] = {
    {"bees fly <name> <brief.md> [--turns N]", "fly one worker bee and wait for it to land"},
    {"bees swarm <dir> [-p N] [--turns N]", "fly every brief in <dir> in parallel"},
    {"bees merge <name>...", "merge bee branches with --no-ff, then clean up"},
    {"bees drop <name>...", "delete bee worktrees and branches unmerged"},
    {"bees status", "print this terminal's hive"},
    {"bees queen", "print the queen's manual (the swarm method)"},
    {"bees skill", "install the manual as a Claude Code skill"},
    {"bees hook [--cli <id>]", "(pre-tool hook of a coding CLI) trace the main agent"},
    {"bees wire", "install the skill and hook every coding CLI found"},
    {"bees key [<provider>] <api-key>", "save a provider's key (default: the active provider)"},
    {"bees gateway [<provider>]", "(started by fly) serve the local model gateway on 127.0.0.1"},
};

// Decimal digits with an optional "+", read left to right like the system's integer parser.
template <class T>
base::Result<T> parse_number(const std::string& text) {
    if (text.empty()) return base::fail("cannot parse integer from empty string");
    std::string_view digits = text;
    if (digits[0] == '+') digits.remove_prefix(1);
    if (digits.empty()) return base::fail("invalid digit found in string");
    T value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return base::fail("invalid digit found in string");
        T d = static_cast<T>(c - '0');
        if (value > (static_cast<T>(-1) - d) / 10) return base::fail("number too large to fit in target type");
        value = static_cast<T>(value * 10 + d);
    }
    return value;
}

void print_out(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

int hook(std::span<const std::string> args) {
    // The CLI may close its end early; that must not kill the hook.
    std::signal(SIGPIPE, SIG_IGN);
    const hive::HookInput input = hive::read_hook_input(STDIN_FILENO);
    std::string cli = "claude";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--cli") {
            if (i + 1 < args.size()) cli = args[i + 1];
            break;
        }
    }
    hive::run_hook(cli, input);
    return 0;
}

base::Result<> need_args(const Invocation& inv, std::size_t min, std::size_t max, const char* usage) {
    if (inv.args.size() < min || inv.args.size() > max) return base::fail("usage: bees {}", usage);
    return {};
}

// The usage row of `command` ("key" finds "bees key ..."); every command with free-text
// arguments has one.
const Row& usage_row(std::string_view command) {
    for (const Row& r : kUsage) {
        std::string_view s = r.synopsis;
        s.remove_prefix(5);  // "bees "
        if (s.starts_with(command) && (s.size() == command.size() || s[command.size()] == ' ')) return r;
    }
    return kUsage[0];
}

// Names, paths, keys and provider ids never start with "-": such an argument is an option the
// command does not know, and taking it as text would fly, drop or save the wrong thing. "--help"
// and "-h" print the command's usage instead. Returns whether the command may go on.
base::Result<bool> refuse_options(const Invocation& inv) {
    const std::string* unknown = nullptr;
    for (const std::string& a : inv.args) {
        if (a == "--help" || a == "-h") {
            const Row& r = usage_row(inv.command);
            print_out(fmt::format("usage: {}\n\n{}\n", r.synopsis, r.description));
            return false;
        }
        if (!unknown && a.starts_with('-')) unknown = &a;
    }
    if (unknown) return base::fail("unknown option `{}`\n\nusage: {}", *unknown, usage_row(inv.command).synopsis);
    return true;
}

base::Result<> dispatch(const Invocation& inv) {
    const std::string& c = inv.command;
    constexpr std::size_t any = static_cast<std::size_t>(-1);
    if (c == "fly" || c == "swarm" || c == "merge" || c == "drop" || c == "key" || c == "gateway") {
        if (!NB_TRY(refuse_options(inv))) return {};
    }
    if (c == "fly") {
        if (auto r = need_args(inv, 2, 2, "fly <name> <brief.md>"); !r) return r;
        return cmd_fly(inv);
    }
    if (c == "swarm") {
        if (auto r = need_args(inv, 1, 1, "swarm <dir>"); !r) return r;
        return cmd_swarm(inv);
    }
    if (c == "merge") {
        if (auto r = need_args(inv, 1, any, "merge <name>..."); !r) return r;
        return cmd_merge(inv);
    }
    if (c == "drop") {
        if (auto r = need_args(inv, 1, any, "drop <name>..."); !r) return r;
        return cmd_drop(inv);
    }
    if (c == "key") {
        if (auto r = need_args(inv, 1, 2, "key [<provider>] <api-key>"); !r) return r;
        return cmd_key(inv);
    }
    if (c == "status") return cmd_status(inv);
    if (c == "queen") return cmd_queen(inv);
    if (c == "skill") return cmd_skill(inv);
    if (c == "wire") return cmd_wire(inv);
    if (c == "gateway") return cmd_gateway(inv);
    if (c == "help" || c == "-h" || c == "--help") {
        print_out(usage_text() + "\n");
        return {};
    }
    return base::fail("unknown command `{}`\n\n{}", c, usage_text());
}

}  // namespace

std::string usage_text() {
    std::string out = "bees \u2014 the swarm of NuvrinCode\n";
    for (const Row& r : kUsage) out += fmt::format("\n  {:<43}{}", r.synopsis, r.description);
    return out;
}

base::Result<Invocation> scan_options(std::string command, std::span<const std::string> rest) {
    Invocation inv;
    inv.command = std::move(command);
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const std::string& a = rest[i];
        if (a == "--turns") {
            if (i + 1 == rest.size()) return base::fail("--turns needs a number");
            auto n = NB_TRY(parse_number<std::uint32_t>(rest[++i]));
            inv.turns = n;
        } else if (a == "-p" || a == "--parallel") {
            if (i + 1 == rest.size()) return base::fail("-p needs a number");
            auto n = NB_TRY(parse_number<std::uint64_t>(rest[++i]));
            inv.parallel = n;
        } else {
            inv.args.push_back(a);
        }
    }
    return inv;
}

int run(std::span<const std::string> args) {
    if (args.empty()) {
        print_out(usage_text() + "\n");
        return 0;
    }
    auto inv = scan_options(args[0], args.subspan(1));
    base::Result<> result;
    if (!inv) result = std::unexpected(inv.error());
    else if (inv->command == "hook") return hook(args);
    else result = dispatch(*inv);
    if (result) return 0;
    std::fflush(stdout);
    std::string message = "bees: " + result.error().to_string() + "\n";
    std::fwrite(message.data(), 1, message.size(), stderr);
    return 1;
}

std::uint64_t now_secs() {
    timespec ts{};
    if (::clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(ts.tv_sec);
}

}  // namespace bees
