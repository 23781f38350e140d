#include "platform/qt/services.hpp"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPalette>
#include <QUrl>
#include <QWindow>
#include <cstdlib>
#include <cstring>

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
};

}  // namespace

void install_services(App& app) { set_clipboard(app, std::make_shared<SystemClipboard>()); }

hive::Result<void> open_url(const std::string& url) {
    const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    // Only what a browser or file manager shows: no handler of some other scheme runs.
    if (!u.isValid() || (scheme != "http" && scheme != "https" && scheme != "file" && scheme != "mailto"))
        return hive::fail("not a URL to open: \"{}\"", url);
    if (!QDesktopServices::openUrl(u)) return hive::fail("no program opened \"{}\"", url);
    return {};
}

Appearance system_appearance() {
    if (const char* forced = std::getenv("BEES_APPEARANCE")) {
        if (std::strcmp(forced, "dark") == 0) return Appearance::Dark;
        if (std::strcmp(forced, "light") == 0) return Appearance::Light;
    }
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
