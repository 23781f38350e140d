#pragma once
// The real nuvrin_bees against a fake auth service and hosted API on loopback TLS, driven by a
// shell script on an Xvfb of the test's own: the endpoints file, a fake browser (an `xdg-open`
// first on PATH that notes each address and fetches it with curl, following the redirect to the
// callback), Claude Code transcripts under a temp HOME, one run of the program and the script
// steps that sign in, wait for the usage upload and log out.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "account/tests/support/fake_auth.hpp"
#include "app/launch/tests/support/program_shell.hpp"
#include "base/json.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "platform/system.hpp"

namespace launchtest {
namespace fs = std::filesystem;

// Two days of Claude Code replies in the fixture's transcripts.
inline void write_transcripts(const fs::path& home) {
    const fs::path dir = home / ".claude" / "projects" / "-work-demo";
    fs::create_directories(dir);
    std::ofstream f(dir / "conv.jsonl");
    int n = 0;
    for (const char* day : {"2026-12-20", "2026-12-21"})
        for (int i = 0; i < 2; ++i)
            f << fmt::format(R"({{"type":"assistant","timestamp":"{}T10:0{}:00Z","requestId":"r{}","message":{{"id":"m{}","model":"claude-sonnet-4-5","usage":{{"input_tokens":100,"output_tokens":20}},"content":[{{"type":"text","text":"ok"}}]}}}})",
                             day, i, n, n)
              << "\n", ++n;
}

// The script's "no…" lines: each a step whose awaited state never came.
inline std::string missed(const std::string& out) {
    std::istringstream in(out);
    std::string line, all;
    while (std::getline(in, line))
        if (line.starts_with("no")) all += line + "\n";
    return all;
}

class SignInProgramFixture : public ::testing::Test {
protected:
    void SetUp() override {
#if !defined(NB_TEST_ENDPOINTS)
        // Such a program never reads the endpoints file, so it would wait for the fake services in vain.
        GTEST_SKIP() << "needs a build with test endpoints";
#endif
        if (!have_private_display_tools()) GTEST_SKIP() << "needs Xvfb and xdotool";
        if (!platform::find_on_path("curl")) GTEST_SKIP() << "needs curl";
        auth.set_user(R"({"id":"u-1","email":"ada@example.org","user_metadata":{"full_name":"Ada Lovelace"}})");
        auth.script_api({nbtest::ScriptedReply::json(200, R"({"code":200,"data":{"accepted":2}})")});
        account::AccountEndpoints e = auth.endpoints();
        base::Json j = base::Json::object();
        j["auth_base_url"] = e.auth_base_url;
        j["auth_api_key"] = e.auth_api_key;
        j["api_base_url"] = e.api_base_url;
        j["web_base_url"] = e.web_base_url;
        j["credential_service"] = service;
        j["credential_account"] = e.credential_account;
        j["ca_file"] = e.ca_file;
        j["sign_in_port"] = free_port();
        j["profile_file"] = profile_file().string();
        j["element_file"] = elements().string();
        // The rail's "Log in", the login card's "Continue with Google", the signed-in chip and
        // its menu's last row, "Log out".
        j["elements"] = base::Json::array({"account-log-in", "login-provider:0", "user-button", "user-menu:5"});
        for (const std::string& e : more_elements) j["elements"].push_back(e);
        nbtest::write_text(endpoints(), j.dump());
        // The fake browser: notes each address, then fetches it as a browser would.
        fs::create_directories(env.root() / "bin");
        nbtest::write_text(env.root() / "bin" / "xdg-open",
                           "#!/bin/sh\necho \"$1\" >> " + shell_quote(opened().string()) + "\nexec curl --cacert " +
                               shell_quote(e.ca_file) + " -sSL --max-time 20 -o /dev/null \"$1\"\n");
        ::chmod((env.root() / "bin" / "xdg-open").c_str(), 0755);
        fs::create_directories(env.root() / "run");
        ::chmod((env.root() / "run").c_str(), 0700);
        write_transcripts(env.home());
    }

    static int free_port() {
        const std::string p = run("python3 -c 'import socket; s=socket.socket(); s.bind((\"127.0.0.1\",0)); print(s.getsockname()[1])'");
        return std::atoi(p.c_str());
    }
    fs::path endpoints() const { return env.root() / "endpoints.json"; }
    fs::path opened() const { return env.root() / "opened.txt"; }
    // What the profile modal shows, kept there by the program.
    fs::path profile_file() const { return env.root() / "profile.json"; }
    fs::path elements() const { return env.root() / "elements.txt"; }
    fs::path err_file(int run_no) const { return env.root() / fmt::format("stderr{}.txt", run_no); }
    fs::path account_dir() const { return env.bees_home() / "account"; }

    // One run of the program: starts it, waits for its window and for `ready` (an element the
    // first frames draw), runs `steps` (script lines with the window in $w), presses Ctrl+Q and
    // waits for it to end. Gives the exit status.
    std::string program_run(int run_no, const std::string& ready, const std::string& steps) {
        return "rm -f \"$elements\"; export BEES_TEST_ENDPOINTS=" + shell_quote(endpoints().string()) + " PATH=" +
               shell_quote((env.root() / "bin").string()) + ":$PATH XDG_RUNTIME_DIR=" + shell_quote((env.root() / "run").string()) +
               "; " + shell_quote(fs::path(NB_BIN_DIR "/nuvrin_bees").string()) + " >/dev/null 2>" +
               shell_quote(err_file(run_no).string()) + " & pid=$!; " + kFindWindow +
               "[ -n \"$w\" ] || { echo nowindow; kill $pid; exit 1; }; "
               "wait_for 'at " + ready + "' || echo no" + ready + "; " +
               steps +
               // A key sent while the program is busy still waits in its queue; once more if it
               // never came.
               "for i in 1 2 3; do timeout 10 xdotool key --window $w ctrl+q 2>/dev/null; "
               "wait_for '! kill -0 $pid 2>/dev/null' && break; done; kill -9 $pid 2>/dev/null; "
               "wait $pid; echo status=$?; pid=; ";
    }
    // Clicks "Log in" at the foot of the rail, then "Continue with Google" on the login card,
    // and waits for the fake browser's visit and the profile it leads to. `nth` counts the
    // browser openings of the whole test.
    std::string sign_in_steps(int nth = 1) const {
        const std::string o = shell_quote(opened().string());
        return "click_on account-log-in; click_on login-provider:0; "
               "wait_for '[ $(grep -c provider=google " + o + " 2>/dev/null) -ge " + std::to_string(nth) + " ]' || echo nobrowser; "
               "wait_for '[ -f " + shell_quote((account_dir() / "profile.json").string()) + " ]' || echo noprofile; "
               "wait_for 'at user-button' || echo nochip; ";
    }
    std::string wait_usage_steps() const {
        return "wait_for 'grep -q u-1 " + shell_quote((account_dir() / "ledger.json").string()) +
               " 2>/dev/null' || echo nousage; ";
    }
    // Waits until standard error of run `run_no` says the credential store's failure `n` times.
    std::string wait_store_said(int run_no, int n) const {
        return "wait_for '[ $(grep -c \"credential store: \" " + shell_quote(err_file(run_no).string()) + " 2>/dev/null) -ge " +
               std::to_string(n) + " ]' || echo nostoreline; ";
    }
    // The chip at the foot of the rail, then its menu's last row: "Log out".
    std::string log_out_steps() const {
        const std::string p = shell_quote((account_dir() / "profile.json").string());
        return "click_on user-button; click_on user-menu:5; wait_for '[ ! -f " + p + " ]' || echo nologout; "
               "wait_for 'at account-log-in' || echo nologin; ";
    }

    // Runs `script` after the element helpers. It has 240 s in all, well inside the test's own
    // limit, so an overrun still shows its output ("nofinish") and leaves no program running.
    std::string run_script(const std::string& script, bool with_bus) {
        const fs::path file = env.root() / "drive.sh";
        nbtest::write_text(file, "export DISPLAY=" + display.name() + " elements=" + shell_quote(elements().string()) + "; " +
                                     "trap '[ -n \"$pid\" ] && kill -9 $pid 2>/dev/null' EXIT; trap 'echo nofinish; exit 1' TERM; " +
                                     kElementClicks + script);
        const std::string inner = "cd " + shell_quote(env.root().string()) + " && timeout -k 10 240 bash " + shell_quote(file.string());
        if (with_bus)
            return run("env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR=" + shell_quote((env.root() / "run").string()) +
                       " dbus-run-session -- sh -c " +
                       shell_quote("printf 'test password' | gnome-keyring-daemon --unlock --components=secrets >/dev/null && " +
                                   inner) +
                       " 2>&1");
        return run("env -u DBUS_SESSION_BUS_ADDRESS sh -c " + shell_quote(inner) + " 2>&1");
    }

    std::vector<nbtest::RecordedRequest> usage_posts() const {
        std::vector<nbtest::RecordedRequest> out;
        for (auto& r : auth.api_requests())
            if (r.method == "POST" && r.target == "/api/v1/bees/usage") out.push_back(r);
        return out;
    }
    // Further elements whose places the program reports, set before SetUp.
    std::vector<std::string> more_elements;
    nbtest::TempEnv env;
    launchtest::PrivateDisplay display{env.root()};
    account::testing::FakeAuth auth;
    std::string service = fmt::format("dev.nuvrin.bees.test{}.auth", ::getpid());
};

}  // namespace launchtest
