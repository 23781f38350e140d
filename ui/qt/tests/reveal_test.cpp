// Showing a path in the file manager on a private session bus: a stand-in
// org.freedesktop.FileManager1 records ShowItems; without one, a fake xdg-open first on PATH
// records the folder it was asked to open.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ui/app/reveal.hpp"
#include "ui/qt/offscreen.hpp"
#include "ui/qt/services.hpp"
#include "ui/qt/tests/support/spin.hpp"

// POSIX leaves this declaration to the program; Bus passes it on so that the daemon runs with this
// process's environment.
extern char** environ;

namespace ui::qt {
namespace {

namespace fs = std::filesystem;

// Returning false leaves a message unhandled, so QtDBus answers it with an error. The test reads
// the two fields after running the event loop.
class FakeFileManager final : public QDBusVirtualObject {
public:
    QStringList uris;
    // Tells a call that never came from one that carried an empty startup id, which is what the
    // test expects.
    QString startup = "unset";
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
        if (m.interface() != "org.freedesktop.FileManager1" || m.member() != "ShowItems" || m.arguments().size() != 2) return false;
        uris = m.arguments()[0].toStringList();
        startup = m.arguments()[1].toString();
        bus.send(m.createReply());
        return true;
    }
};

// A dbus-daemon of the test's own, its address in DBUS_SESSION_BUS_ADDRESS before Qt first asks.
struct Bus {
    pid_t daemon = -1;
    std::string address;
    Bus() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The daemon prints its address to descriptor 1, so its standard output becomes the pipe's
        // write end.
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"), const_cast<char*>("--nofork"),
                        const_cast<char*>("--print-address=1"), nullptr};
        // A failed spawn leaves the pid unspecified; -1 keeps the read loop and the destructor
        // from using it.
        if (posix_spawnp(&daemon, "dbus-daemon", &fa, nullptr, argv, environ) != 0) daemon = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        // Reads up to the newline, since a running daemon keeps the pipe open and end of file
        // would not come. With the parent's write end closed, a daemon that dies early ends the
        // loop and leaves the address empty or cut short.
        char c;
        while (daemon > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') address.push_back(c);
        ::close(fds[0]);
    }
    ~Bus() {
        if (daemon > 0) {
            ::kill(daemon, SIGTERM);
            ::waitpid(daemon, nullptr, 0);
        }
    }
};

// A file that does not exist yet reads as an empty string, so the log can be polled before the
// script has written it.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Both cases in one program: Qt keeps its first session bus for the life of the process.
TEST(Reveal, TheFileManagerOnTheBusElseXdgOpenOnTheFolder) {
    Bus bus;
    if (bus.address.empty()) GTEST_SKIP() << "no dbus-daemon";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);
    ensure_gui_app();
    App app;
    install_services(app);

    // The stand-in file manager, on a connection of its own.
    FakeFileManager fm;
    {
        // The connection lives under its name after this handle goes out of scope, until
        // disconnectFromBus.
        QDBusConnection own = QDBusConnection::connectToBus(QString::fromStdString(bus.address), "file-manager");
        ASSERT_TRUE(own.isConnected());
        ASSERT_TRUE(own.registerVirtualObject("/org/freedesktop/FileManager1", &fm));
        ASSERT_TRUE(own.registerService("org.freedesktop.FileManager1"));
    }
    // The space, the two UTF-8 bytes of ü and a lone 0xFF, which is not valid UTF-8, must become
    // %20, %C3%BC and %FF, while the slashes stay.
    const std::string path = std::string("/tmp/a b/ü\xff.txt");
    reveal_path(app, path);
    ASSERT_TRUE(spin_until([&] { return !fm.uris.isEmpty(); }));
    EXPECT_EQ(fm.uris, QStringList{"file:///tmp/a%20b/%C3%BC%FF.txt"});
    EXPECT_EQ(fm.startup, "");
    EXPECT_TRUE(recorded_reveals(app).empty());
    {
        QDBusConnection own = QDBusConnection::connectToBus(QString::fromStdString(bus.address), "file-manager");
        own.unregisterService("org.freedesktop.FileManager1");
        own.unregisterObject("/org/freedesktop/FileManager1");
    }
    QDBusConnection::disconnectFromBus("file-manager");

    // Nobody answers: xdg-open gets the folder.
    char tmpl[] = "/tmp/nb-reveal-XXXXXX";
    // mkdtemp fills in the X's in place, so the template is a writable array.
    const fs::path dir = ::mkdtemp(tmpl);
    const fs::path log = dir / "log";
    {
        std::ofstream script(dir / "xdg-open");
        // Each argument gets a line of its own, so the exact match below also shows that xdg-open
        // received just one.
        script << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << log.string() << "'\n";
    }
    // The stream is closed by now: Linux refuses to execute a file that is still open for writing.
    fs::permissions(dir / "xdg-open", fs::perms::owner_all);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir.string() + ":" + old_path).c_str(), 1);
    int failures = 0;
    auto failed = [&] { ++failures; };
    reveal_path(app, "/srv/project/src/main.rs", failed);
    const bool ran = spin_until([&] { return slurp(log) == "/srv/project/src\n"; });
    EXPECT_TRUE(ran) << slurp(log);
    // xdg-open that finds no handler says so by its status; one that is missing cannot start.
    fs::create_directory(dir / "bare");
    {
        std::ofstream script(dir / "bare" / "xdg-open");
        script << "#!/bin/sh\nexit 3\n";
    }
    fs::permissions(dir / "bare" / "xdg-open", fs::perms::owner_all);
    ::setenv("PATH", ((dir / "bare").string() + ":" + old_path).c_str(), 1);
    reveal_path(app, "/srv/project/src/main.rs", failed);
    // spin_until processes Qt events only, so the condition also runs the app's foreground jobs,
    // where a failure may be waiting.
    EXPECT_TRUE(spin_until([&] {
        app.foreground().run_until_idle();
        return failures == 1;
    }));
    ::setenv("PATH", (dir / "none").c_str(), 1);
    // PATH now names only a directory that does not exist, so the count goes from 1 to 2.
    reveal_path(app, "/srv/project/src/main.rs", failed);
    EXPECT_TRUE(spin_until([&] {
        app.foreground().run_until_idle();
        return failures == 2;
    }));
    ::setenv("PATH", old_path.c_str(), 1);
    EXPECT_EQ(failures, 2);
    fs::remove_all(dir);
}

// No install_services here, unlike above, so the path is kept with the app instead of being shown.
TEST(Reveal, HeadlessCallsAreRecorded) {
    App app;
    reveal_path(app, "/a/b");
    EXPECT_EQ(recorded_reveals(app), std::vector<std::string>{"/a/b"});
}

}  // namespace
}  // namespace ui::qt
