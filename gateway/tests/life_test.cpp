// The client side (start, probe, lease) and the gateway's idle exit, with real processes.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <fmt/format.h>

#include "gateway/life.hpp"
#include "gateway/tests/support/gateway_process.hpp"
#include "gateway/tests/support/mock_upstream.hpp"
#include "gateway/tests/support/net.hpp"
#include "base/fs.hpp"

using namespace gateway;
using namespace gateway::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Signal 0 delivers nothing and only reports whether the pid can be signalled. The pid > 0 guard
// matters because kill treats 0 and negative values as process groups or as everything, and
// track() returns -1 when there is no state. An exited child that nobody has reaped yet still
// counts as alive.
bool alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// Polls every 20 ms and looks once more after the deadline, so an exit during the last sleep still
// counts as gone. A zero timeout amounts to a single check.
bool wait_gone(pid_t pid, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!alive(pid)) return true;
        std::this_thread::sleep_for(20ms);
    }
    return !alive(pid);
}

// Advances by one character after each hit, so overlapping matches count too: "aa" in "aaa" gives
// 2.
std::size_t count_of(const std::string& text, std::string_view needle) {
    std::size_t n = 0;
    for (auto p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
}

// The mask drops the file type bits stat mixes in, so a directory with st_mode 040700 compares
// equal to 0700. If stat fails the test is marked failed and the zeroed struct yields 0.
mode_t mode_of(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

// Gateways started by start_gateway run with this process's environment: point it at a home of
// the test's own and kill whatever it started at the end.
class Client : public ::testing::Test {
protected:
    void SetUp() override {
        // A started gateway inherits this environment, so proxy settings from the developer's
        // shell must go before the first start, or they could redirect its loopback traffic.
        for (const char* n : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) ::unsetenv(n);
        ::setenv("BEES_HOME", home_.home().c_str(), 1);
        ::setenv("BEES_GATEWAY_IDLE_MS", "60000", 1);
        // A second provider makes the config hold more than the one under test, so the gateway has
        // to pick its provider by id.
        home_.write_config({spec_, ProviderSpec{.id = "other", .base_url = "http://127.0.0.1:9"}});
    }
    void TearDown() override {
        // All are killed before any is waited for, so the exits overlap. A pid may be listed
        // twice, since every track() call appends. The value -1 must not get in here: kill(-1)
        // would signal every process this user may signal.
        for (pid_t pid : started_) ::kill(pid, SIGKILL);
        for (pid_t pid : started_) wait_gone(pid, 5s);
    }
    // The pid in state.json, remembered for clean-up.
    pid_t track() {
        // Returns before the push when there is no readable state, which keeps -1 out of started_.
        // Call it right after a start, since a later start overwrites the file and the earlier pid
        // would be lost to clean-up.
        auto s = read_state(home_.gateway_dir());
        if (!s) return -1;
        started_.push_back(static_cast<pid_t>(s->pid));
        return static_cast<pid_t>(s->pid);
    }
    fs::path dir() const { return home_.gateway_dir(); }
    Route route() const { return spec_.route(); }

    // No wire is set, and the default is what the log banner shows as Anthropic. The tests on this
    // fixture send no messages, so nothing needs to answer at the base URL.
    ProviderSpec spec_{.id = "mock", .base_url = "http://127.0.0.1:9", .model = "m"};
    GatewayHome home_;
    std::vector<pid_t> started_;
};

}  // namespace

// The version and the code must both match, while the reason phrase is free and the line end may
// be missing. HTTP/1.0 and a code cut to "20" both count as not ok.
TEST(ReadStatusOk, FirstLine) {
    struct Case {
        std::string reply;
        bool ok;
    };
    for (auto& c : std::vector<Case>{{"HTTP/1.1 200 OK\r\n", true},
                                     {"HTTP/1.1 200 Anything at all\r\nX: y\r\n\r\n", true},
                                     {"HTTP/1.1 200", true},
                                     {"HTTP/1.0 200 OK\r\n", false},
                                     {"HTTP/1.1 401 Unauthorized\r\n", false},
                                     {"HTTP/1.1 20", false},
                                     {"", false}}) {
        int sv[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        // The replies are short enough for the socket buffer, so one thread can write first and
        // read later. Closing the writing end gives the reader an end of stream, without which the
        // cut-off and empty replies would leave it waiting.
        send_bytes(sv[1], c.reply);
        ::close(sv[1]);
        EXPECT_EQ(read_status_ok(sv[0]), c.ok) << c.reply;
        ::close(sv[0]);
    }
}

TEST_F(Client, StartsOnceThenReuses) {
    auto first = start_gateway(dir(), route(), bees_program());
    ASSERT_TRUE(first) << first.error().to_string();
    pid_t pid = track();
    EXPECT_EQ(first->token.size(), 64u);
    EXPECT_EQ(mode_of(dir()), 0700u);
    EXPECT_EQ(mode_of(dir() / "state.json"), 0600u);
    EXPECT_EQ(mode_of(dir() / "gateway.log"), 0600u);
    auto again = start_gateway(dir(), route(), bees_program());
    ASSERT_TRUE(again);
    // Same port and token, and below the same pid: the second call found the running gateway
    // through state.json.
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(track(), pid);
    std::string log = base::read_file(dir() / "gateway.log").value();
    // Compares the whole log, so it proves two things: there was one start, and the requests both
    // calls made to check the gateway left no line.
    EXPECT_EQ(log, fmt::format("gateway {} on 127.0.0.1:{} → mock (Anthropic)\n", pid, first->port));
}

TEST_F(Client, ConcurrentStartsShareOneGateway) {
    std::vector<std::thread> flights;
    // Each slot starts as a failure, so a thread that stored nothing would show up as "unset". The
    // vector has its full size before the threads run and each writes its own slot, so no lock is
    // needed.
    std::vector<base::Result<GatewayEndpoint>> got(4, base::fail("unset"));
    for (int i = 0; i < 4; ++i) {
        // The index is captured by value because the loop goes on changing i while the threads
        // run.
        flights.emplace_back([&, i] { got[i] = start_gateway(dir(), route(), bees_program()); });
    }
    for (auto& f : flights) f.join();
    // Comes before the assertions, which return from the test on failure and would leave the
    // gateway out of clean-up.
    track();
    for (auto& g : got) {
        ASSERT_TRUE(g) << g.error().to_string();
        EXPECT_EQ(*g, *got[0]);
    }
    EXPECT_EQ(count_of(base::read_file(dir() / "gateway.log").value(), " on 127.0.0.1:"), 1u);
}

TEST_F(Client, StaleStateLeadsToFreshStart) {
    auto first = start_gateway(dir(), route(), bees_program());
    ASSERT_TRUE(first);
    pid_t old = track();
    ::kill(old, SIGKILL);
    // SIGKILL gives the gateway no chance to remove state.json, so once the pid is gone the file
    // names a dead process. Starting earlier could still reach the old one.
    ASSERT_TRUE(wait_gone(old, 5s));
    ASSERT_TRUE(read_state(dir())) << "a killed gateway leaves its file";
    auto fresh = start_gateway(dir(), route(), bees_program());
    ASSERT_TRUE(fresh) << fresh.error().to_string();
    EXPECT_NE(track(), old);
    EXPECT_NE(fresh->token, first->token);
}

TEST_F(Client, StateThatDoesNotCheckOutIsNotUsed) {
    auto live = start_gateway(dir(), route(), bees_program());
    ASSERT_TRUE(live);
    pid_t pid = track();
    State s = *read_state(dir());

    struct Case {
        const char* name;
        State state;
    };
    State wrong_token = s;
    wrong_token.token = std::string(64, 'f');
    State nobody = s;
    {
        // The mock claims a free port and gives it up at the end of the block, which yields a port
        // number where nothing listens.
        MockUpstream closed(MockReply::json(200, "{}"));
        nobody.port = closed.port();
    }
    State other_route = s;
    other_route.route.model = "different";
    for (auto& c : std::vector<Case>{{"token not the live gateway's", wrong_token}, {"nothing listens", nobody}, {"another route", other_route}}) {
        ASSERT_TRUE(write_state(dir(), c.state));
        EXPECT_FALSE(probe_gateway(dir(), route())) << c.name;
    }
    // The control case: with the true state back the probe succeeds, so the failures above came
    // from the changed field and not from a gateway that had died.
    ASSERT_TRUE(write_state(dir(), s));
    EXPECT_TRUE(probe_gateway(dir(), route()));

    // Something else on the port that answers 200 is no gateway of ours unless it names the provider.
    MockUpstream impostor(MockReply::json(200, R"({"ok":true,"provider":"someone-else"})"));
    State fake = s;
    fake.port = impostor.port();
    ASSERT_TRUE(write_state(dir(), fake));
    EXPECT_FALSE(probe_gateway(dir(), route()));
    EXPECT_EQ(impostor.requests().at(0).header("authorization"), "Bearer " + s.token);
    EXPECT_EQ(impostor.requests().at(0).header("connection"), "close");

    // The first gateway still runs, but its token can no longer be learned from the file, so a
    // second one is started. Both pids are in started_ by the end.
    ASSERT_TRUE(write_state(dir(), wrong_token));
    auto replaced = start_gateway(dir(), route(), bees_program());
    ASSERT_TRUE(replaced);
    EXPECT_NE(track(), pid);
}

TEST_F(Client, SilentListenerFailsTheProbeInTwoSeconds) {
    // The socket listens but nothing accepts. The kernel still completes the connection from the
    // backlog, so the probe connects and then waits for an answer that does not come.
    int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(lfd, 8), 0);
    // The address was bound with port 0, so the kernel chose the port and it has to be read back
    // before it can go into the state.
    socklen_t len = sizeof addr;
    ::getsockname(lfd, reinterpret_cast<sockaddr*>(&addr), &len);
    // The pid here is 1, which is why this test must not call track(): clean-up would send SIGKILL
    // to it.
    ASSERT_TRUE(write_state(dir(), State{ntohs(addr.sin_port), 1, std::string(64, 'a'), route()}));
    EXPECT_FALSE(probe_gateway(dir(), route()));
    ::close(lfd);
}

TEST_F(Client, StartFailures) {
    // The provider is missing from config.json, which is found out by the started process, not by
    // start_gateway. The caller sees the exit code and the log path, and the reason stands in the
    // log.
    Route ghost = route();
    ghost.provider = "ghost";
    auto exited = start_gateway(dir(), ghost, bees_program());
    ASSERT_FALSE(exited);
    std::string log_path = (dir() / "gateway.log").string();
    EXPECT_EQ(exited.error().to_string(), fmt::format("the gateway exited (exit code: 1); see {}", log_path));
    EXPECT_NE(base::read_file(log_path).value().find("bees: no provider `ghost` in config.json\n"), std::string::npos);

    // A base URL of another scheme is refused before any gateway is started for it.
    fs::remove(dir() / "gateway.log");
    Route file = route();
    file.base_url = "file:///etc/hostname#";
    auto refused = start_gateway(dir(), file, bees_program());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(),
              "provider `mock`: base_url `file:///etc/hostname#` must be an http or https URL, but its scheme is file");
    EXPECT_FALSE(fs::exists(dir() / "gateway.log"));

    auto missing = start_gateway(dir(), route(), "/nonexistent/bees");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().to_string().starts_with("cannot start the gateway /nonexistent/bees: "))
        << missing.error().to_string();

    // A program that never becomes healthy hits the deadline.
    fs::path sleeper = home_.home() / "sleeper";
    // Sleeping 12 seconds outlasts the 10 second limit, so the process is still running when the
    // wait ends, which separates this from the early exit above. The mode has to include execute
    // permission for the script to start.
    ASSERT_TRUE(base::write_file_atomic(sleeper, "#!/bin/sh\nexec sleep 12\n", {.temp_name = "", .mode = 0755, .exact_mode = true}));
    auto late = start_gateway(dir(), route(), sleeper);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().to_string(), fmt::format("the gateway did not come up within 10s; see {}", log_path));
}

TEST_F(Client, LeaseKeepsTheGatewayAlive) {
    ::setenv("BEES_GATEWAY_IDLE_MS", "1000", 1);
    // The shorter idle time must be in the environment before this call, because the gateway
    // inherits it at launch. SetUp's 60000 would keep it up far past the waits below.
    auto ep = start_gateway(dir(), route(), bees_program());
    ASSERT_TRUE(ep);
    pid_t pid = track();
    auto lease = take_lease(*ep);
    ASSERT_TRUE(lease) << lease.error().to_string();
    // Three times the idle limit, so without the lease the gateway would be gone by now.
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(alive(pid)) << "a held lease keeps the gateway up";
    lease->close();
    EXPECT_TRUE(wait_gone(pid, 10s)) << "closing the lease starts the idle clock";
    EXPECT_FALSE(fs::exists(dir() / "state.json"));
    std::string log = base::read_file(dir() / "gateway.log").value();
    EXPECT_NE(log.find("POST /lease 200 "), std::string::npos) << log;
    EXPECT_NE(log.find(fmt::format("gateway {} idle for ", pid)), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with("s, exiting\n")) << log;
}

TEST_F(Client, LeaseRefusedByAWrongToken) {
    auto ep = start_gateway(dir(), route(), bees_program());
    ASSERT_TRUE(ep);
    track();
    // The port is the live gateway's, so the connection succeeds and the error comes from its
    // answer to the token.
    auto refused = take_lease(GatewayEndpoint{std::string(64, '0'), ep->port});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), fmt::format("the gateway on port {} refused the lease", ep->port));
}

TEST(IdleExit, ExitsAloneAndCleansUp) {
    GatewayHome home;
    home.write_config({ProviderSpec{.id = "deepseek", .wire = "openai_chat", .base_url = "http://127.0.0.1:9"}});
    GatewayProcess gw(home, "deepseek", {{"BEES_GATEWAY_IDLE_MS", "1000"}});
    ASSERT_TRUE(gw.started()) << gw.log_text();
    auto status = gw.wait_exit(15s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, platform::ExitStatus{});
    EXPECT_FALSE(fs::exists(home.gateway_dir() / "state.json"));
    std::string log = gw.log_text();
    std::string banner = fmt::format("gateway {0} on 127.0.0.1:{1} → deepseek (OpenaiChat)\n", gw.pid(), gw.port());
    // Joining the banner and the idle line in one prefix check also proves that nothing was logged
    // between them.
    EXPECT_TRUE(log.starts_with(banner + fmt::format("gateway {} idle for ", gw.pid()))) << log;
    EXPECT_TRUE(log.ends_with("s, exiting\n")) << log;
}

TEST(IdleExit, LeavesANewerGatewaysStateAlone) {
    GatewayHome home;
    home.write_config({ProviderSpec{.id = "mock", .base_url = "http://127.0.0.1:9"}});
    GatewayProcess gw(home, "mock", {{"BEES_GATEWAY_IDLE_MS", "1500"}});
    ASSERT_TRUE(gw.started());
    // Another pid makes the file look like a successor's. It has to be written within the 1500 ms
    // before the gateway exits, which must then leave a state that is not its own in place.
    State newer = gw.state();
    newer.pid += 100000;
    ASSERT_TRUE(write_state(home.gateway_dir(), newer));
    ASSERT_TRUE(gw.wait_exit(15s));
    EXPECT_EQ(read_state(home.gateway_dir()), newer);
}

TEST(IdleExit, NoKeyStillStartsAndBusyGatewayStays) {
    GatewayHome home;
    home.write_config({ProviderSpec{.id = "mock", .base_url = "http://127.0.0.1:9"}});
    GatewayProcess gw(home, "mock", {{"BEES_GATEWAY_IDLE_MS", "3000"}});
    ASSERT_TRUE(gw.started()) << "no key file is needed to start";
    // Requests, refused ones included, keep resetting the idle clock.
    for (int i = 0; i < 8; ++i) {
        // Odd rounds carry the token and even ones do not. Both must get some answer, refused or
        // not.
        std::string req = i % 2 ? authed_request("GET", "/health", gw.token()) : std::string("GET /health HTTP/1.1\r\n\r\n");
        ASSERT_FALSE(exchange(gw.port(), req).empty());
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_FALSE(gw.wait_exit(0ms)) << gw.log_text();
    EXPECT_TRUE(gw.wait_exit(15s));
}

// The real limit: 120 to 125 seconds after start. Run with --gtest_also_run_disabled_tests.
TEST(IdleExit, DISABLED_RealLimit) {
    GatewayHome home;
    home.write_config({ProviderSpec{.id = "mock", .base_url = "http://127.0.0.1:9"}});
    // No idle time is passed, so the built-in limit applies.
    GatewayProcess gw(home, "mock");
    ASSERT_TRUE(gw.started());
    EXPECT_FALSE(gw.wait_exit(115s));
    ASSERT_TRUE(gw.wait_exit(15s));
    // The prefix "12" accepts 120 to 129 seconds. The 115 second wait above has already ruled out
    // a plain 12.
    EXPECT_NE(gw.log_text().find(fmt::format("gateway {} idle for 12", gw.pid())), std::string::npos) << gw.log_text();
}
