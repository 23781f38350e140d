#include "ui/qt/services.hpp"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QStringList>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPalette>
#include <QUrl>
#include <QWindow>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"

#include "ui/app/folder_prompt.hpp"
#include "ui/app/reveal.hpp"
#include "ui/text_input/text_input.hpp"

namespace ui::qt {
namespace {

class SystemClipboard final : public Clipboard {
public:
    std::optional<std::string> read_text() override {
        QClipboard* c = QGuiApplication::clipboard();
        if (!c) return std::nullopt;
        const QString t = c->text();
        if (t.isNull()) return std::nullopt;
        return t.toStdString();
    }
    void write_text(std::string text) override {
        if (QClipboard* c = QGuiApplication::clipboard()) c->setText(QString::fromStdString(text));
    }
    // X11 has it; Wayland only with the primary-selection protocol, which Qt reports here.
    bool has_primary() override {
        QClipboard* c = QGuiApplication::clipboard();
        return c && c->supportsSelection();
    }
    std::optional<std::string> read_primary() override {
        if (!has_primary()) return std::nullopt;
        const QString t = QGuiApplication::clipboard()->text(QClipboard::Selection);
        if (t.isNull()) return std::nullopt;
        return t.toStdString();
    }
    void write_primary(std::string text) override {
        if (has_primary()) QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Selection);
    }
};

// The chooser's environment: what a desktop program needs to reach the display and the session.
std::vector<std::string> chooser_environment() {
    static const char* const kKeep[] = {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "XDG_CURRENT_DESKTOP",
                                        "XDG_SESSION_TYPE", "DBUS_SESSION_BUS_ADDRESS", "HOME", "PATH", "LANG", "LC_ALL", "LANGUAGE"};
    std::vector<std::string> env;
    for (const char* k : kKeep)
        if (const char* v = std::getenv(k)) env.push_back(std::string(k) + "=" + v);
    return env;
}

base::Result<std::optional<std::string>> run_chooser(const std::string& start_dir, const std::string& title) {
    std::vector<std::string> args;
    std::optional<std::filesystem::path> program;
    if ((program = platform::find_on_path("zenity"))) {
        args = {"--file-selection", "--directory"};
        if (!title.empty()) args.push_back("--title=" + title);
        if (!start_dir.empty()) args.push_back("--filename=" + start_dir + "/");
    } else if ((program = platform::find_on_path("kdialog"))) {
        args = {"--getexistingdirectory", start_dir.empty() ? std::string(".") : start_dir};
        if (!title.empty()) args.insert(args.end(), {"--title", title});
    } else {
        return base::fail("no folder chooser found (zenity or kdialog)");
    }
    const std::string path = program->string();
    // A path, not a stream: anything longer is no answer.
    auto run = platform::run({.program = path, .args = std::move(args), .env = chooser_environment(), .out_cap = 65537});
    if (!run) return base::fail("cannot start {}: {}", path, std::strerror(run.error().code));
    if (run->status == platform::ExitStatus{1, 0}) return std::optional<std::string>();  // cancelled
    if (!run->status.success()) return base::fail("the folder chooser failed");
    std::string out = std::move(run->out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    struct stat st{};
    if (out.empty() || out[0] != '/' || stat(out.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return base::fail("the folder chooser gave no folder: \"{}\"", out);
    return std::optional<std::string>(out);
}

}  // namespace

void pick_folder(App& app, std::string start_dir, std::function<void(base::Result<std::optional<std::string>>)> done,
                 std::string title) {
    ForegroundExecutor* fg = &app.foreground();
    App* a = &app;
    app.background().post([fg, a, start_dir = std::move(start_dir), title = std::move(title), done = std::move(done)]() mutable {
        auto result = std::make_shared<base::Result<std::optional<std::string>>>(run_chooser(start_dir, title));
        fg->post([a, result, done = std::move(done)] { a->update([&] { done(std::move(*result)); }); });
    });
}

namespace {

// xdg-open on the folder; `failed` when it cannot start or says it found no handler. A handler it
// still waits for after a while has opened the folder.
void open_with_handler(BackgroundExecutor* bg, std::string folder, std::function<void()> failed) {
    platform::Command c{"xdg-open", {folder}};
    c.env = platform::current_environment();
    auto child = platform::spawn(c);
    if (!child) {
        if (failed) failed();
        return;
    }
    if (!bg) return child->detach();
    bg->post([child = std::make_shared<platform::Child>(std::move(*child)), failed = std::move(failed)] {
        for (int i = 0; i < 100; ++i) {
            auto status = child->try_wait();
            if (!status) break;
            if (*status) {
                if (!(*status)->success() && failed) failed();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        child->detach();
    });
}

void reveal_with(BackgroundExecutor* bg, const std::string& path, std::function<void()> failed) {
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const auto slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    // Without a file manager on the bus, the desktop's handler opens the containing folder.
    auto open_folder = [bg, folder, failed = std::move(failed)] { open_with_handler(bg, folder, failed); };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return open_folder();
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    // The URI from the path's bytes, so a name that is not UTF-8 is still reached.
    const std::string uri = "file://" + platform::percent_encode_path(path);
    call << QStringList{QString::fromLatin1(uri.c_str())} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [open_folder](QDBusPendingCallWatcher* w) {
        if (w->isError()) open_folder();
        w->deleteLater();
    });
}

}  // namespace

void reveal_in_file_manager(const std::string& path) { reveal_with(nullptr, path, {}); }

void install_services(App& app) {
    set_clipboard(app, std::make_shared<SystemClipboard>());
    BackgroundExecutor* bg = &app.background();
    set_reveal_service(app, [bg](const std::string& path, std::function<void()> failed) { reveal_with(bg, path, std::move(failed)); });
    set_url_opener(app, [](const std::string& url) { (void)qt::open_url(url); });
    App* a = &app;
    set_folder_chooser(app, [a](FolderPrompt p, std::function<void(FolderAnswer)> done) {
        pick_folder(
            *a, std::move(p.start_dir),
            [done = std::move(done)](base::Result<std::optional<std::string>> r) {
                if (!r) return done(std::unexpected(std::move(r.error())));
                std::vector<std::string> chosen;
                if (*r) chosen.push_back(std::move(**r));
                done(std::move(chosen));
            },
            std::move(p.title));
    });
}

base::Result<void> open_url(const std::string& url) {
    const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    // Only what a browser or file manager shows: no handler of some other scheme runs.
    if (!u.isValid() || (scheme != "http" && scheme != "https" && scheme != "file" && scheme != "mailto"))
        return base::fail("not a URL to open: \"{}\"", url);
    if (!QDesktopServices::openUrl(u)) return base::fail("no program opened \"{}\"", url);
    return {};
}

namespace {

// One value of the desktop portal's settings, unwrapped; nothing when no portal answers.
std::optional<QVariant> portal_setting(const char* name_space, const char* key) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                                       "org.freedesktop.portal.Settings", "Read");
    call << QString(name_space) << QString(key);
    QDBusMessage reply = bus.call(call, QDBus::Block, 300);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    // The value comes wrapped in one or two variants, depending on the portal's version.
    QVariant v = reply.arguments().first();
    for (int i = 0; i < 2 && v.canConvert<QDBusVariant>(); ++i) v = qvariant_cast<QDBusVariant>(v).variant();
    return v;
}

// The portal's colour-scheme setting: 1 prefers dark, 2 prefers light, 0 says nothing.
std::optional<Appearance> portal_appearance() {
    auto v = portal_setting("org.freedesktop.appearance", "color-scheme");
    if (!v) return std::nullopt;
    bool ok = false;
    uint scheme = v->toUInt(&ok);
    if (!ok) return std::nullopt;
    if (scheme == 1) return Appearance::Dark;
    if (scheme == 2) return Appearance::Light;
    return std::nullopt;
}

}  // namespace

std::optional<bool> system_animations_enabled() {
    auto v = portal_setting("org.gnome.desktop.interface", "enable-animations");
    if (!v || v->typeId() != QMetaType::Bool) return std::nullopt;
    return v->toBool();
}

Appearance system_appearance() {
    if (const char* forced = std::getenv("BEES_APPEARANCE")) {
        if (std::strcmp(forced, "dark") == 0) return Appearance::Dark;
        if (std::strcmp(forced, "light") == 0) return Appearance::Light;
    }
    if (auto portal = portal_appearance()) return *portal;
    const QPalette p = QGuiApplication::palette();
    return p.color(QPalette::Window).lightness() < p.color(QPalette::WindowText).lightness() ? Appearance::Dark : Appearance::Light;
}

namespace {
ui::Window::Appearance to_window(Appearance a) { return a == Appearance::Dark ? ui::Window::Appearance::Dark : ui::Window::Appearance::Light; }
}  // namespace

class WindowServices::Filter final : public QObject {
public:
    Filter(ui::Window& w, QWindow* host) : window_(w), host_(host) {
        host_->installEventFilter(this);
        window_.set_appearance(to_window(system_appearance()));
        window_.set_controls({[host] { host->startSystemMove(); },
                              [host] {
                                  if (host->windowStates() & Qt::WindowMaximized) host->showNormal();
                                  else host->showMaximized();
                              }});
    }
    ~Filter() override {
        host_->removeEventFilter(this);
        window_.set_controls({});
    }

protected:
    bool eventFilter(QObject* obj, QEvent* e) override {
        if (obj == host_ && (e->type() == QEvent::ThemeChange || e->type() == QEvent::PaletteChange ||
                             e->type() == QEvent::ApplicationPaletteChange))
            window_.set_appearance(to_window(system_appearance()));
        return false;
    }

private:
    ui::Window& window_;
    QWindow* host_;
};

WindowServices::WindowServices(ui::Window& window, QWindow* host) : filter_(std::make_unique<Filter>(window, host)) {}
WindowServices::~WindowServices() = default;

}  // namespace ui::qt
