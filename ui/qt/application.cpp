#include "ui/qt/application.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "ui/qt/event_loop.hpp"

namespace ui::qt {
namespace {

std::string g_no_display;
QtMessageHandler g_previous = nullptr;

// Qt ends the process with abort() when its platform plugin cannot reach a display; the program
// says so in its own words and exits with status 1 instead.
void fatal_to_exit(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", g_no_display.c_str());
        std::fflush(stderr);
        ::_exit(1);
    }
    if (g_previous) g_previous(type, context, message);
    else std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

}  // namespace

struct QtApplication::Impl {
    int argc = 1;
    std::string name;
    char* argv[2] = {nullptr, nullptr};
    // A QApplication, so the folder chooser of last resort (QFileDialog) can open.
    std::unique_ptr<QApplication> gui;
    std::unique_ptr<QtForeground> loop;
};

QtApplication::QtApplication(App& app, ApplicationOptions options) : app_(app), impl_(std::make_unique<Impl>()) {
    impl_->name = options.program_name.empty() ? std::string("nuvrin_bees") : options.program_name;
    impl_->argv[0] = impl_->name.data();
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    g_no_display = options.no_display_message;
    g_previous = qInstallMessageHandler(&fatal_to_exit);
    impl_->gui = std::make_unique<QApplication>(impl_->argc, impl_->argv);
    qInstallMessageHandler(g_previous);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    if (!options.desktop_file_name.empty()) QGuiApplication::setDesktopFileName(QString::fromStdString(options.desktop_file_name));
    impl_->loop = std::make_unique<QtForeground>(app);
    quit_ = app.on_quit([](App&) { QCoreApplication::exit(0); });
}

QtApplication::~QtApplication() {
    quit_.reset();
    // Windows go before the loop and the Qt application they live on.
    while (!windows_.empty()) windows_.pop_back();
    impl_->loop.reset();
    impl_->gui.reset();
}

ToolkitWindow& QtApplication::open_window(AnyView root, WindowOptions options) {
    options.centered = true;
    auto w = std::make_unique<ToolkitWindow>(app_, std::move(root), std::move(options));
    ToolkitWindow* raw = w.get();
    raw->on_closed([this, raw] { drop(raw); });
    windows_.push_back(std::move(w));
    raw->show();
    return *raw;
}

void QtApplication::drop(ToolkitWindow* w) {
    for (auto it = windows_.begin(); it != windows_.end(); ++it)
        if (it->get() == w) {
            // Out of the list first: observers that run when it dies see the remaining windows.
            auto owned = std::move(*it);
            windows_.erase(it);
            owned.reset();
            return;
        }
}

int QtApplication::run(std::function<void()> launched) {
    QTimer::singleShot(0, [this, launched = std::move(launched)] {
        if (launched) app_.update([&] { launched(); });
    });
    const int rc = QGuiApplication::exec();
    return status_ != 0 ? status_ : rc;
}

void QtApplication::exit(int status) {
    status_ = status;
    QCoreApplication::exit(status);
}

}  // namespace ui::qt
