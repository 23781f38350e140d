#include "gateway/tests/support/gateway_process.hpp"

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>

#include "base/fs.hpp"
#include "base/json.hpp"

extern char** environ;

namespace gateway::testing {

Route ProviderSpec::route() const {
    return Route{id, *hive::parse_wire(wire), base_url, model, small_model, effort, max_output};
}

GatewayHome::GatewayHome() = default;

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

std::vector<std::string> GatewayHome::child_env(const EnvList& extra) const {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view kv(*e);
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

pid_t spawn_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::vector<std::string>& env, const std::filesystem::path& log) {
    int log_fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (log_fd < 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, log_fd, 1);
    posix_spawn_file_actions_adddup2(&fa, log_fd, 2);
    std::vector<std::string> argv_s{program.string()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_copy = env;
    for (auto& e : env_copy) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, argv_s[0].c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(log_fd);
    return rc == 0 ? pid : -1;
}

GatewayProcess::GatewayProcess(const std::filesystem::path& program, const GatewayHome& home, const std::string& provider,
                               const EnvList& env) {
    static std::atomic<int> counter{0};
    log_ = home.home() / fmt::format("gateway-{}.stderr", counter++);
    pid_ = spawn_process(program, {"gateway", provider}, home.child_env(env), log_);
    if (pid_ < 0) return;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        auto s = read_state(home.gateway_dir());
        if (s && s->pid == static_cast<std::uint32_t>(pid_)) {
            state_ = s;
            return;
        }
        if (wait_exit(std::chrono::milliseconds(0))) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

GatewayProcess::~GatewayProcess() { kill_hard(); }

void GatewayProcess::kill_hard() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        wait_exit(std::chrono::seconds(10));
    }
}

std::string GatewayProcess::log_text() const { return base::read_file_opt(log_).value_or(""); }

std::optional<int> GatewayProcess::wait_exit(std::chrono::milliseconds timeout) {
    if (reaped_) return status_;
    if (pid_ <= 0) return std::nullopt;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            status_ = status;
            return status;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string authed_request(const std::string& method, const std::string& path, const std::string& token,
                           const std::string& body, const std::string& extra_headers) {
    return fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {}\r\nConnection: close\r\n{}Content-Length: {}\r\n\r\n{}",
                       method, path, token, extra_headers, body.size(), body);
}

}  // namespace gateway::testing
