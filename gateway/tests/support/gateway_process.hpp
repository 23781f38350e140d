#pragma once
// Runs the real `bees gateway` program for tests: a data directory of its own with config.json
// and key files, the child's standard error captured in a file, and its state.json read back.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "gateway/route.hpp"
#include "gateway/tests/support/temp_dir.hpp"
#include "platform/process.hpp"

namespace gateway::testing {

struct ProviderSpec {
    std::string id = "mock";
    std::string wire = "anthropic";
    std::string base_url;
    std::string model = "up-model";
    std::optional<std::string> small_model = std::nullopt;
    std::optional<std::string> effort = std::nullopt;
    std::optional<std::uint64_t> max_output = std::nullopt;

    Route route() const;
};

using EnvList = std::vector<std::pair<std::string, std::string>>;

// The built console program (NB_BIN_DIR is defined for test programs only).
#ifdef NB_BIN_DIR
inline std::filesystem::path bees_program() { return std::filesystem::path(NB_BIN_DIR) / "bees"; }
#endif

class GatewayHome {
public:
    GatewayHome();
    const std::filesystem::path& home() const { return dir_.path(); }
    std::filesystem::path gateway_dir() const { return home() / "gateway"; }
    void write_config(const std::vector<ProviderSpec>& providers, std::string active = "");
    void write_key(const std::string& id, const std::string& key);
    // The environment a child of the test gets: this process's, without proxies and BEES_*
    // variables, with BEES_HOME set to this home, then `extra`.
    std::vector<std::string> child_env(const EnvList& extra = {}) const;

private:
    TempDir dir_;
};

// Runs `program args...` with the given environment; stdin from /dev/null, stdout and stderr
// appended to `log`.
platform::SysResult<platform::Child> spawn_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                                                   const std::vector<std::string>& env, const std::filesystem::path& log);

class GatewayProcess {
public:
    // Starts `bees gateway <provider>` and waits until its state.json names it (or it exits).
    GatewayProcess(const std::filesystem::path& program, const GatewayHome& home, const std::string& provider,
                   const EnvList& env = {});
#ifdef NB_BIN_DIR
    GatewayProcess(const GatewayHome& home, const std::string& provider, const EnvList& env = {})
        : GatewayProcess(bees_program(), home, provider, env) {}
#endif
    ~GatewayProcess();
    GatewayProcess(const GatewayProcess&) = delete;
    GatewayProcess& operator=(const GatewayProcess&) = delete;

    bool started() const { return state_.has_value(); }
    const State& state() const { return *state_; }
    std::uint16_t port() const { return state_->port; }
    const std::string& token() const { return state_->token; }
    pid_t pid() const { return pid_; }
    std::string log_text() const;
    // How the process ended, once it has within the time-out.
    std::optional<platform::ExitStatus> wait_exit(std::chrono::milliseconds timeout);
    void kill_hard();

private:
    platform::Child child_;
    pid_t pid_ = -1;  // kept once the child is reaped
    std::optional<platform::ExitStatus> status_;
    std::filesystem::path log_;
    std::optional<State> state_;
};

// A request with the launch token as bearer, Connection: close, and the body with its length.
std::string authed_request(const std::string& method, const std::string& path, const std::string& token,
                           const std::string& body = "", const std::string& extra_headers = "");

}  // namespace gateway::testing
