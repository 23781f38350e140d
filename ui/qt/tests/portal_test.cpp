// The desktop portal's settings as the host reads them, from a small fake portal on a private
// session bus: the animation setting (reduced motion), the colour scheme and the folder chooser.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QThread>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/files.hpp"
#include "platform/process.hpp"
#include "ui/app/app.hpp"
#include "ui/qt/offscreen.hpp"
#include "ui/qt/services.hpp"

namespace ui::qt {
namespace {

// Answers Settings.Read for the two keys with the values it was started with; nothing else.
class FakePortal final : public QDBusVirtualObject {
public:
    FakePortal(QVariant animations, QVariant scheme) : animations_(std::move(animations)), scheme_(std::move(scheme)) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
        if (m.interface() == "org.freedesktop.portal.FileChooser" && m.member() == "OpenFile" && m.arguments().size() == 3)
            return open_file(m, bus);
        if (m.interface() != "org.freedesktop.portal.Settings" || m.member() != "Read" || m.arguments().size() != 2) return false;
        const QString ns = m.arguments()[0].toString(), key = m.arguments()[1].toString();
        QVariant value;
        if (ns == "org.gnome.desktop.interface" && key == "enable-animations") value = animations_;
        if (ns == "org.freedesktop.appearance" && key == "color-scheme") value = scheme_;
        if (!value.isValid()) {
            bus.send(m.createErrorReply("org.freedesktop.portal.Error.NotFound", "no such setting"));
            return true;
        }
        // The portal wraps the value in a variant inside the reply's variant.
        bus.send(m.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(value))))));
        return true;
    }

    QString chosen;  // the URI a folder chooser answers with

private:
    // The request named by the caller's token, its handle in the reply, then its Response: the
    // chosen URI when the caller asked for a folder, else a failure.
    bool open_file(const QDBusMessage& m, const QDBusConnection& bus) {
        const QVariantMap options = qdbus_cast<QVariantMap>(m.arguments()[2]);
        QString sender = m.service().mid(1);
        sender.replace('.', '_');
        const QString path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + options.value("handle_token").toString();
        bus.send(m.createReply(QVariant::fromValue(QDBusObjectPath(path))));
        QDBusMessage response = QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", "Response");
        const bool folder = options.value("directory").toBool() && options.value("current_folder").toByteArray() == QByteArray("/tmp", 5);
        response << uint(folder ? 0 : 2) << QVariantMap{{"uris", QStringList{chosen}}};
        bus.send(response);
        return true;
    }

    QVariant animations_, scheme_;
};

struct Bus {
    platform::Child daemon;
    std::string address;
    Bus() {
        auto child = platform::spawn({.program = "dbus-daemon",
                                      .args = {"--session", "--nofork", "--print-address=1"},
                                      .env = platform::current_environment()},
                                     {.out = platform::Stdio::pipe(), .err = platform::Stdio::inherit()});
        if (!child) return;
        daemon = std::move(*child);
        char c;
        while (::read(daemon.out().get(), &c, 1) == 1 && c != '\n') address.push_back(c);
        daemon.out().reset();
    }
    ~Bus() {
        if (daemon.running()) daemon.stop();
    }
};

// The fake portal runs in a fresh process: this program started again with NB_FAKE_PORTAL set
// ("<animations>,<scheme>", animations "true", "false" or some other text) serves it until killed.
int run_fake_portal(const char* spec) {
    const std::string s(spec);
    const std::string a = s.substr(0, s.find(','));
    const unsigned scheme = static_cast<unsigned>(std::atoi(s.substr(s.find(',') + 1).c_str()));
    int argc = 1;
    char name[] = "fake-portal";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    FakePortal portal(a == "true" ? QVariant(true) : a == "false" ? QVariant(false) : QVariant(QString::fromStdString(a)),
                      QVariant(scheme));
    if (const char* chosen = std::getenv("NB_FAKE_CHOSEN")) portal.chosen = QString::fromLatin1(chosen);
    if (!bus.registerVirtualObject("/org/freedesktop/portal/desktop", &portal) ||
        !bus.registerService("org.freedesktop.portal.Desktop"))
        return 3;
    return app.exec();
}

const bool g_portal_child = [] {
    if (const char* spec = std::getenv("NB_FAKE_PORTAL")) ::_exit(run_fake_portal(spec));
    return false;
}();

platform::SysResult<platform::Child> serve_portal(const std::string& address, const std::string& spec, const std::string& chosen = {}) {
    return platform::spawn({.program = "/proc/self/exe",
                            .env = {"DBUS_SESSION_BUS_ADDRESS=" + address, "NB_FAKE_PORTAL=" + spec, "NB_FAKE_CHOSEN=" + chosen}},
                           {.out = platform::Stdio::inherit(), .err = platform::Stdio::inherit()});
}

bool service_up(const std::string& name) {
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                       "NameHasOwner");
    call << QString::fromStdString(name);
    QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 500);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() && reply.arguments()[0].toBool();
}

TEST(Portal, AnimationsAndColourSchemeComeFromThePortalWhenOneAnswers) {
    Bus bus;
    if (bus.address.empty()) GTEST_SKIP() << "no dbus-daemon";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);
    ::unsetenv("BEES_APPEARANCE");
    ensure_gui_app();
    // No portal on the bus: no answer, and motion stays on.
    EXPECT_EQ(system_animations_enabled(), std::nullopt);

    struct Case {
        const char* spec;
        std::optional<bool> enabled;
        std::optional<Appearance> appearance;  // nullopt: the palette decides
    };
    const Case cases[] = {
        {"false,1", false, Appearance::Dark},
        {"true,2", true, Appearance::Light},
        {"no,0", std::nullopt, std::nullopt},  // a value of another type says nothing
    };
    // The portal's folder chooser is asked first; its URI's bytes come back as the path.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("nb-portal-\xff" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    App app;
    for (const Case& c : cases) {
        auto portal = serve_portal(bus.address, c.spec, "file://" + platform::percent_encode_path(folder.string()));
        ASSERT_TRUE(portal) << portal.error().message();
        QElapsedTimer t;
        t.start();
        while (!service_up("org.freedesktop.portal.Desktop") && t.elapsed() < 5000) QThread::msleep(20);
        EXPECT_EQ(system_animations_enabled(), c.enabled);
        if (c.appearance) EXPECT_EQ(system_appearance(), *c.appearance);
        std::optional<base::Result<std::optional<std::string>>> got;
        pick_folder(app, "/tmp", [&](base::Result<std::optional<std::string>> r) { got = std::move(r); }, "Open Project");
        t.restart();
        while (!got && t.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            app.foreground().run_ready();
        }
        ASSERT_TRUE(got);
        ASSERT_TRUE(got->has_value()) << got->error().to_string();
        EXPECT_EQ(**got, folder.string());
        portal->kill(SIGKILL);
        (void)portal->wait();
        t.restart();
        while (service_up("org.freedesktop.portal.Desktop") && t.elapsed() < 5000) QThread::msleep(20);
    }
    std::filesystem::remove_all(folder);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace ui::qt
