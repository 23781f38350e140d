/*
 * Runs the gateway as a real child process for tests, inside a home directory of its own. A test
 * writes the config and keys into the home first, then constructs the process, which spawns the
 * program with a filtered environment and waits until the state file names the new child. The log
 * is kept in that home as well, so the home has to outlive any reading of it. Exit status is
 * collected in one place and remembered, and both the startup wait and the final kill rely on
 * that.
 */
#include "gateway/tests/support/gateway_process.hpp"

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <thread>

#include <fmt/format.h>

#include "base/fs.hpp"
#include "base/json.hpp"

namespace gateway::testing {

Route ProviderSpec::route() const {
    return Route{id, *hive::parse_wire(wire), base_url, model, small_model, effort, max_output};
}

GatewayHome::GatewayHome() = default;

// Optional settings that aren't set are left out of the file, not written as null. An empty active
// selects the first provider, so a list of a and b gives "a"; with no providers it stays empty.
void GatewayHome::write_config(const std::vector<ProviderSpec>& providers, std::string active) {
    base::Json list = base::Json::array();
    for (const auto& p : providers) {
        base::Json o = base::Json::object();
        o["id"] = p.id;
        o["name"] = p.id;
        o["wire"] = p.wire;
        o["base_url"] = p.base_url;
        o["model"] = p.model;
        if (p.small_model) o["small_model"] = *p.small_model;
        if (p.effort) o["effort"] = *p.effort;
        if (p.max_output) o["max_output"] = *p.max_output;
        list.push_back(std::move(o));
    }
    base::Json doc = base::Json::object();
    doc["active"] = active.empty() && !providers.empty() ? providers.front().id : active;
    doc["providers"] = std::move(list);
    if (!base::write_file_atomic(home() / "config.json", base::to_json_pretty(doc))) std::abort();
}

void GatewayHome::write_key(const std::string& id, const std::string& key) {
    std::filesystem::create_directories(home() / "keys");
    if (!base::write_file_atomic(home() / "keys" / (id + ".key"), key + "\n", {.temp_name = "", .mode = 0600, .exact_mode = true})) std::abort();
}

// Proxy variables in either letter case, such as HTTP_PROXY or no_proxy, and inherited BEES_
// settings are dropped so the developer's shell can't steer the child. The extras are added after
// the filter, so a test can still set any of these itself.
std::vector<std::string> GatewayHome::child_env(const EnvList& extra) const {
    std::vector<std::string> env;
    for (const std::string& entry : platform::current_environment()) {
        std::string_view kv(entry);
        std::string name(kv.substr(0, kv.find('=')));
        std::string lower;
        for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.ends_with("_proxy") || name.starts_with("BEES_")) continue;
        env.emplace_back(kv);
    }
    env.push_back("BEES_HOME=" + home().string());
    for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
    return env;
}

platform::SysResult<platform::Child> spawn_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                                                   const std::vector<std::string>& env, const std::filesystem::path& log) {
    // Output and errors open the same file separately, each with its own offset. Appending keeps
    // one from overwriting the other.
    const int flags = O_WRONLY | O_APPEND | O_CREAT;
    return platform::spawn({.program = program.string(), .args = args, .env = env},
                           {.out = platform::Stdio::open(log, flags), .err = platform::Stdio::open(log, flags)});
}

GatewayProcess::GatewayProcess(const std::filesystem::path& program, const GatewayHome& home, const std::string& provider,
                               const EnvList& env) {
    // Numbers the logs across the test binary, so two gateways started in one home don't share a
    // file.
    static std::atomic<int> counter{0};
    log_ = home.home() / fmt::format("gateway-{}.stderr", counter++);
    auto child = spawn_process(program, {"gateway", provider}, home.child_env(env), log_);
    if (!child) return;
    child_ = std::move(*child);
    pid_ = child_.pid();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        auto s = read_state(home.gateway_dir());
        // A state file left by an earlier gateway in the same home carries another pid and is
        // ignored.
        if (s && s->pid == static_cast<std::uint32_t>(pid_)) {
            state_ = s;
            return;
        }
        // A child that dies during startup ends the wait at once instead of using up the 20
        // seconds; state_ stays empty.
        if (wait_exit(std::chrono::milliseconds(0))) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

GatewayProcess::~GatewayProcess() { kill_hard(); }

void GatewayProcess::kill_hard() {
    if (child_.running() && !status_) {
        child_.kill(SIGKILL);
        // Collects the killed child and stores its status, which makes later calls, including the
        // destructor's, do nothing.
        wait_exit(std::chrono::seconds(10));
    }
}

std::string GatewayProcess::log_text() const { return base::read_file_opt(log_).value_or(""); }

// An empty result can mean still running, never started or a failed wait. The deadline is checked
// after the poll, so a timeout of 0 still polls once.
std::optional<platform::ExitStatus> GatewayProcess::wait_exit(std::chrono::milliseconds timeout) {
    if (status_ || !child_.running()) return status_;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto r = child_.try_wait();
        if (!r) return std::nullopt;
        if (*r) {
            status_ = **r;
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Extra headers are pasted in as they are, so each must end with its own CRLF. Connection: close
// lets a client read the reply until the socket closes.
std::string authed_request(const std::string& method, const std::string& path, const std::string& token,
                           const std::string& body, const std::string& extra_headers) {
    return fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {}\r\nConnection: close\r\n{}Content-Length: {}\r\n\r\n{}",
                       method, path, token, extra_headers, body.size(), body);
}

}  // namespace gateway::testing
