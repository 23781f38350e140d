// Linked into every test program: each process a test starts carries a mark of this process in
// its environment, which it passes on through shells, sessions of its own and daemons that fork
// away from their parent. When a test ends, passed or failed, the marked processes it started
// and left running are ended, so no program, shell or display of one test outlives it.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <thread>

namespace {

// Read with plain calls: every test looks at every process twice, so this has to be quick.
std::string read_file(const std::string& path) {
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[16384];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
    ::close(fd);
    return out;
}

class Reaper : public ::testing::EmptyTestEventListener {
public:
    Reaper() {
        // The process id names the variable, so a test program started by a test keeps its
        // parent's mark beside its own.
        const std::string name = "NB_TEST_PROCESS_" + std::to_string(::getpid());
        const std::string value = std::to_string(std::random_device{}()) + "." +
                                  std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        ::setenv(name.c_str(), value.c_str(), 1);
        entry_ = std::string(1, '\0') + name + "=" + value + std::string(1, '\0');
    }

    void OnTestStart(const ::testing::TestInfo&) override { before_ = marked(); }

    void OnTestEnd(const ::testing::TestInfo&) override {
        // What is already on its way out (a display sent SIGTERM by its owner) is given a moment.
        auto left = left_running(std::chrono::seconds(1));
        if (left.empty()) return;
        for (int pid : left) {
            std::string cmd = read_file("/proc/" + std::to_string(pid) + "/cmdline");
            for (char& c : cmd)
                if (c == '\0') c = ' ';
            std::fprintf(stderr, "ending process %d that the test left running: %s\n", pid, cmd.c_str());
        }
        for (int sig : {SIGTERM, SIGKILL}) {
            for (int pid : left)
                if (carries_mark(pid)) ::kill(pid, sig);
            left = left_running(std::chrono::seconds(2));
            if (left.empty()) return;
        }
        std::fprintf(stderr, "%zu processes the test started would not end\n", left.size());
    }

private:
    bool carries_mark(int pid) const {
        return (std::string(1, '\0') + read_file("/proc/" + std::to_string(pid) + "/environ")).find(entry_) != std::string::npos;
    }

    // The marked processes but this one (a zombie shows no environment, so it counts as ended).
    std::set<int> marked() const {
        std::set<int> out;
        DIR* d = ::opendir("/proc");
        if (!d) return out;
        const int self = ::getpid();
        while (const dirent* e = ::readdir(d)) {
            char* end = nullptr;
            const long pid = std::strtol(e->d_name, &end, 10);
            if (pid > 0 && *end == '\0' && pid != self && carries_mark(int(pid))) out.insert(int(pid));
        }
        ::closedir(d);
        return out;
    }

    // The marked processes started since the test began, once none is left or `grace` has passed.
    std::set<int> left_running(std::chrono::milliseconds grace) const {
        const auto until = std::chrono::steady_clock::now() + grace;
        for (;;) {
            std::set<int> left;
            for (int pid : marked())
                if (!before_.contains(pid)) left.insert(pid);
            if (left.empty() || std::chrono::steady_clock::now() >= until) return left;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::string entry_;
    std::set<int> before_;
};

// Before main, so the mark is in place before any test or fixture starts a process.
[[maybe_unused]] const bool kReaperInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new Reaper);
    return true;
}();

}  // namespace
