/*
 * Ties the application's service hooks to a Linux desktop: clipboard, folder choosing, revealing
 * files, opening URLs and light or dark appearance. A folder request goes down a chain, first the
 * portal over D-Bus, then zenity or kdialog on the background executor, then Qt's own dialog, and
 * each step brings its outcome to the UI thread through answer_later. Revealing a file likewise
 * tries a file manager on the bus before xdg-open. Asynchronous D-Bus replies and dialog signals
 * need a running Qt event loop. Pending work holds App by plain pointer or reference, so App has
 * to outlive it.
 */
#include "ui/qt/services.hpp"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <QFile>
#include <QFileDialog>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QStringList>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPalette>
#include <QRandomGenerator>
#include <QVariantMap>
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

// Keeps no state and asks Qt for the clipboard on each call. When Qt has none, reads give nothing
// and writes are dropped.
class SystemClipboard final : public Clipboard {
public:
    std::optional<std::string> read_text() override {
        QClipboard* c = QGuiApplication::clipboard();
        if (!c) return std::nullopt;
        const QString t = c->text();
        // A null string counts as no text, while an empty but non-null one is returned as an empty
        // string.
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
        // has_primary also covers a missing clipboard, which is why the next line can use the
        // pointer without a check of its own.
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
    // An unset variable is left out rather than passed on as empty. A chooser that needs another
    // variable from this process gets it only once its name is in this list.
    static const char* const kKeep[] = {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "XDG_CURRENT_DESKTOP",
                                        "XDG_SESSION_TYPE", "DBUS_SESSION_BUS_ADDRESS", "HOME", "PATH", "LANG", "LC_ALL", "LANGUAGE"};
    std::vector<std::string> env;
    for (const char* k : kKeep)
        if (const char* v = std::getenv(k)) env.push_back(std::string(k) + "=" + v);
    return env;
}

using FolderDone = std::function<void(base::Result<std::optional<std::string>>)>;

// zenity or kdialog, when either is installed; nothing when neither is.
std::optional<std::filesystem::path> external_chooser() {
    // zenity wins when both are installed. run_chooser tells the two apart by file name.
    if (auto z = platform::find_on_path("zenity")) return z;
    return platform::find_on_path("kdialog");
}

// Blocks until the chooser exits, so it belongs on the background executor. There are three
// outcomes: an error, an inner nullopt for a cancelled dialog, or the chosen folder.
base::Result<std::optional<std::string>> run_chooser(const std::filesystem::path& program, const std::string& start_dir,
                                                     const std::string& title) {
    std::vector<std::string> args;
    // A program of any other name gets kdialog's arguments, so a third chooser in external_chooser
    // would need its own branch here.
    if (program.filename() == "zenity") {
        args = {"--file-selection", "--directory"};
        if (!title.empty()) args.push_back("--title=" + title);
        // The trailing slash makes zenity open inside the folder; without it the folder would be
        // an entry selected in its parent.
        if (!start_dir.empty()) args.push_back("--filename=" + start_dir + "/");
    } else {
        // kdialog takes the start folder as the value after the option, so "." fills that place
        // when none is given.
        args = {"--getexistingdirectory", start_dir.empty() ? std::string(".") : start_dir};
        if (!title.empty()) args.insert(args.end(), {"--title", title});
    }
    const std::string path = program.string();
    // A path, not a stream: anything longer is no answer.
    auto run = platform::run({.program = path, .args = std::move(args), .env = chooser_environment(), .out_cap = 65537});
    if (!run) return base::fail("cannot start {}: {}", path, std::strerror(run.error().code));
    // Has to come before the success test below, which would otherwise report a cancelled dialog
    // as a failure.
    if (run->status == platform::ExitStatus{1, 0}) return std::optional<std::string>();  // cancelled
    if (!run->status.success()) return base::fail("{} failed ({})", program.filename().string(), run->status.text());
    // The chooser ends its answer with a newline: "/home/u/docs\n" becomes "/home/u/docs". Left in
    // place, it would make the stat below look for another name.
    std::string out = std::move(run->out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    struct stat st{};
    // Only an absolute path to an existing directory is an answer. stat follows symbolic links, so
    // a link to a directory passes as well.
    if (out.empty() || out[0] != '/' || stat(out.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return base::fail("the folder chooser gave no folder: \"{}\"", out);
    return std::optional<std::string>(out);
}

// Hands the answer to the UI thread's next turn, inside an update.
void answer_later(App& app, FolderDone done, base::Result<std::optional<std::string>> result) {
    // The lambda is not mutable, so its captures are const; going through the pointer still lets
    // it move the answer out. After one run the result is moved from, so the task is good for a
    // single run.
    auto shared = std::make_shared<base::Result<std::optional<std::string>>>(std::move(result));
    App* a = &app;
    app.foreground().post([a, shared, done = std::move(done)] { a->update([&] { done(std::move(*shared)); }); });
}

// Qt's own dialog, always there in a QApplication.
void qt_dialog_chooser(App& app, const std::string& start_dir, const std::string& title, FolderDone done) {
    // Widgets need a QApplication, and this is the last chooser in the chain, so here the request
    // ends with an error.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return answer_later(app, std::move(done), base::fail("no folder chooser found (no portal, zenity, kdialog or Qt dialog)"));
    // The dialog has no parent and deletes itself on closing. decodeName turns the path's bytes
    // into Qt's form, and encodeName below turns the answer back.
    auto* dialog = new QFileDialog(nullptr, QString::fromStdString(title), QFile::decodeName(QByteArray::fromStdString(start_dir)));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    // The desktop's own dialog is the portal, already tried.
    dialog->setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    // Accepting the dialog raises both fileSelected and finished. The shared flag lets only the
    // first of them answer, so `done` is called once; a dismissed dialog raises finished alone,
    // which counts as cancelled.
    auto answered = std::make_shared<bool>(false);
    App* a = &app;
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [a, done, answered](const QString& folder) {
        if (std::exchange(*answered, true)) return;
        answer_later(*a, done, std::optional<std::string>(QFile::encodeName(folder).toStdString()));
    });
    QObject::connect(dialog, &QDialog::finished, dialog, [a, done, answered](int) {
        if (std::exchange(*answered, true)) return;
        answer_later(*a, done, std::optional<std::string>());
    });
    // show returns at once, unlike exec, so the UI thread keeps running and the answer comes
    // through the signals above.
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

// After the portal: zenity or kdialog on the background executor, else Qt's dialog.
void fallback_chooser(App& app, std::string start_dir, std::string title, FolderDone done) {
    auto program = external_chooser();
    if (!program) return qt_dialog_chooser(app, start_dir, title, std::move(done));
    App* a = &app;
    app.background().post(
        [a, program = *program, start_dir = std::move(start_dir), title = std::move(title), done = std::move(done)]() mutable {
            // run_chooser holds this background thread until the user answers. The lambda is
            // mutable so that `done` can be moved out, which leaves it fit for one run.
            answer_later(*a, std::move(done), run_chooser(program, start_dir, title));
        });
}

// The path of a file:// URI, from its percent-encoded bytes; nothing for another URI.
std::optional<std::string> path_of_file_uri(const QString& uri) {
    std::string u = uri.toStdString();
    if (!u.starts_with("file://")) return std::nullopt;
    u.erase(0, 7);
    if (u.starts_with("localhost/")) u.erase(0, 9);
    if (!u.starts_with("/")) return std::nullopt;
    return platform::percent_decode_path(u);
}

}  // namespace

// One request of the desktop portal's FileChooser: the reply to OpenFile names the request, whose
// Response signal carries the answer.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    // Created with new and no parent, the object deletes itself through deleteLater, either when
    // the OpenFile call fails or when the response arrives. Both ends move done_ out, so it serves
    // one request.
    PortalRequest(App& app, std::string start_dir, std::string title, FolderDone done)
        : app_(app), start_dir_(std::move(start_dir)), title_(std::move(title)), done_(std::move(done)) {}

    void start(const QDBusConnection& bus) {
        bus_ = bus;
        const QString token = QStringLiteral("nb%1").arg(QRandomGenerator::global()->generate());
        QString sender = bus.baseService().mid(1);
        // The portal builds the request's path from the caller's unique bus name without its colon
        // and with dots as underscores: ":1.42" with token "nb7" gives a path ending in
        // "/1_42/nb7".
        sender.replace('.', '_');
        // Subscribing comes before the call. If it waited for the reply, a quick Response could be
        // sent while nobody listens, and the request would never finish.
        listen(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token));
        QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                                           "org.freedesktop.portal.FileChooser", "OpenFile");
        QVariantMap options;
        options["handle_token"] = token;
        options["directory"] = true;
        options["modal"] = true;
        // The folder as NUL-terminated bytes.
        if (!start_dir_.empty())
            options["current_folder"] = QByteArray(start_dir_.c_str(), static_cast<qsizetype>(start_dir_.size() + 1));
        call << QString() << QString::fromStdString(title_) << options;
        // The 5000 ms limit covers only the reply that names the request, not the user's choice,
        // which comes later as a signal. As a child of this object, the watcher goes away with it.
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 5000), this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            QDBusPendingReply<QDBusObjectPath> reply = *w;
            if (reply.isError()) {
                // No portal, or no chooser behind it: the next chooser.
                stop_listening();
                fallback_chooser(app_, start_dir_, title_, std::move(done_));
                deleteLater();
                return;
            }
            // An older portal may name another request than the one asked for.
            const QString handle = reply.value().path();
            if (handle != path_) {
                // The old subscription goes first, because listen overwrites path_, the only
                // record of what to disconnect.
                stop_listening();
                listen(handle);
            }
        });
    }

public Q_SLOTS:
    // D-Bus finds this slot by the text given to SLOT, so its name and argument types have to
    // match the strings in listen and stop_listening. Code 0 is success, 1 is cancelled, and other
    // codes are failures.
    void response(uint code, const QVariantMap& results) {
        stop_listening();
        deleteLater();
        if (code == 1) return answer_later(app_, std::move(done_), std::optional<std::string>());
        if (code != 0) return answer_later(app_, std::move(done_), base::fail("the desktop's folder chooser failed"));
        const QStringList uris = results.value("uris").toStringList();
        // Success without a folder is treated like a cancelled dialog, not like an error.
        if (uris.isEmpty()) return answer_later(app_, std::move(done_), std::optional<std::string>());
        auto path = path_of_file_uri(uris.first());
        if (!path)
            return answer_later(app_, std::move(done_),
                                base::fail("the folder chooser gave no folder: \"{}\"", uris.first().toStdString()));
        answer_later(app_, std::move(done_), std::optional<std::string>(std::move(*path)));
    }

private:
    void listen(const QString& path) {
        path_ = path;
        bus_.connect("org.freedesktop.portal.Desktop", path_, "org.freedesktop.portal.Request", "Response", this,
                     SLOT(response(uint, QVariantMap)));
    }
    void stop_listening() {
        // An empty path_ means nothing is subscribed, so calling this again does nothing.
        if (path_.isEmpty()) return;
        bus_.disconnect("org.freedesktop.portal.Desktop", path_, "org.freedesktop.portal.Request", "Response", this,
                        SLOT(response(uint, QVariantMap)));
        path_.clear();
    }

    App& app_;
    std::string start_dir_, title_;
    FolderDone done_;
    // Only a placeholder, as QDBusConnection has no default constructor; start puts the real
    // connection here before listen uses it.
    QDBusConnection bus_{QString()};
    QString path_;
};

void pick_folder(App& app, std::string start_dir, std::function<void(base::Result<std::optional<std::string>>)> done,
                 std::string title) {
    // The desktop portal first, when there is a session bus; its error reply sends us on.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return fallback_chooser(app, std::move(start_dir), std::move(title), std::move(done));
    auto* request = new PortalRequest(app, std::move(start_dir), std::move(title), std::move(done));
    request->start(bus);
}

namespace {

// xdg-open on the folder; `failed` when it cannot start or says it found no handler. A handler it
// still waits for after a while has opened the folder.
void open_with_handler(BackgroundExecutor* bg, std::string folder, std::function<void()> failed) {
    platform::Command c{"xdg-open", {folder}};
    // Unlike the choosers with their short list, the handler gets the whole environment, which the
    // program it starts may depend on.
    c.env = platform::current_environment();
    auto child = platform::spawn(c);
    if (!child) {
        if (failed) failed();
        return;
    }
    // Without an executor nobody waits for the exit status, so only a failure to start is
    // reported.
    if (!bg) return child->detach();
    // From here `failed` runs on the background executor, whereas a failed start above calls it on
    // the caller's thread.
    bg->post([child = std::make_shared<platform::Child>(std::move(*child)), failed = std::move(failed)] {
        // 100 polls with 20 ms between them watch the child for about two seconds; one still
        // running then is detached and counts as having opened the folder.
        for (int i = 0; i < 100; ++i) {
            // The result has two layers: the outer one is empty when waiting itself failed, which
            // ends the polling, and the inner one is empty while the child still runs.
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
    // Trailing slashes are already gone, so "/a/b/" gives its parent "/a" and not "/a/b".
    // "/notes.txt" gives "/", and a bare "notes.txt" gives ".".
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
    // The watcher has no parent, so the handler below deletes it. A reply that takes longer than
    // 5000 ms arrives as an error and opens the folder instead.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [open_folder](QDBusPendingCallWatcher* w) {
        if (w->isError()) open_folder();
        w->deleteLater();
    });
}

}  // namespace

// With no executor and no callback, a handler that fails goes unreported; the service installed
// below passes both.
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
                // Maps the three outcomes to the prompt's answer: an error stays an error, a
                // cancelled dialog becomes an empty list, and a folder becomes a list of one.
                if (!r) return done(std::unexpected(std::move(r.error())));
                std::vector<std::string> chosen;
                if (*r) chosen.push_back(std::move(**r));
                done(std::move(chosen));
            },
            std::move(p.title));
    });
}

base::Result<void> open_url(const std::string& url) {
    // StrictMode makes a malformed URL invalid, where the default mode would try to mend it, for
    // example by encoding a stray space.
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
    // Blocks the calling thread for up to 300 ms, so the appearance and animation queries can take
    // that long when the portal is slow.
    QDBusMessage reply = bus.call(call, QDBus::Block, 300);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    // The value comes wrapped in one or two variants, depending on the portal's version.
    QVariant v = reply.arguments().first();
    // Stops as soon as a plain value is out: one wrapping takes one turn, two take both.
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
    // No preference, or a value not known here, leaves the choice to the palette in
    // system_appearance.
    return std::nullopt;
}

}  // namespace

std::optional<bool> system_animations_enabled() {
    auto v = portal_setting("org.gnome.desktop.interface", "enable-animations");
    // A value of another type counts as no answer, since toBool would turn many of them into true
    // or false without an error.
    if (!v || v->typeId() != QMetaType::Bool) return std::nullopt;
    return v->toBool();
}

Appearance system_appearance() {
    // The comparison is exact, so another value such as "Dark" is ignored and the desktop decides.
    if (const char* forced = std::getenv("BEES_APPEARANCE")) {
        if (std::strcmp(forced, "dark") == 0) return Appearance::Dark;
        if (std::strcmp(forced, "light") == 0) return Appearance::Light;
    }
    if (auto portal = portal_appearance()) return *portal;
    const QPalette p = QGuiApplication::palette();
    // A background darker than its text means dark: lightness 40 under text of 230 gives Dark.
    // Equal values give Light.
    return p.color(QPalette::Window).lightness() < p.color(QPalette::WindowText).lightness() ? Appearance::Dark : Appearance::Light;
}

namespace {
ui::Window::Appearance to_window(Appearance a) { return a == Appearance::Dark ? ui::Window::Appearance::Dark : ui::Window::Appearance::Light; }
}  // namespace

// Keeps the window's appearance in step with the desktop for as long as it lives. The destructor
// uses both the window and the host, so both have to outlive it.
class WindowServices::Filter final : public QObject {
public:
    Filter(ui::Window& w, QWindow* host) : window_(w), host_(host) {
        host_->installEventFilter(this);
        // Set once here, because the event filter only hears of later changes.
        window_.set_appearance(to_window(system_appearance()));
        window_.set_controls({[host] { host->startSystemMove(); },
                              [host] {
                                  if (host->windowStates() & Qt::WindowMaximized) host->showNormal();
                                  else host->showMaximized();
                              }});
    }
    ~Filter() override {
        host_->removeEventFilter(this);
        // The controls hold the plain host pointer, so they are taken away along with the filter.
        window_.set_controls({});
    }

protected:
    bool eventFilter(QObject* obj, QEvent* e) override {
        if (obj == host_ && (e->type() == QEvent::ThemeChange || e->type() == QEvent::PaletteChange ||
                             e->type() == QEvent::ApplicationPaletteChange))
            window_.set_appearance(to_window(system_appearance()));
        // False lets the event go on to the host; true would swallow it.
        return false;
    }

private:
    ui::Window& window_;
    QWindow* host_;
};

WindowServices::WindowServices(ui::Window& window, QWindow* host) : filter_(std::make_unique<Filter>(window, host)) {}
// Defaulted here, where Filter is a complete type, because unique_ptr cannot delete it from the
// header's forward declaration.
WindowServices::~WindowServices() = default;

}  // namespace ui::qt

#include "services.moc"
