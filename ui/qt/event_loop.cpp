#include "ui/qt/event_loop.hpp"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace ui::qt {

struct QtForeground::Impl {
    App& app;
    QTimer timer;
    // Set while a wake-up is on its way to the UI thread, so bursts of posts queue one.
    std::shared_ptr<std::atomic<bool>> queued = std::make_shared<std::atomic<bool>>(false);

    explicit Impl(App& a) : app(a) {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] { run(); });
    }

    void run() {
        app.foreground().run_ready();
        arm();
    }

    // Sleeps until the earliest timer; work still queued gets another turn of the loop.
    void arm() {
        ForegroundExecutor& fg = app.foreground();
        if (fg.has_pending()) {
            timer.start(0);
            return;
        }
        if (auto deadline = fg.next_deadline()) {
            const auto wait = std::max<std::chrono::nanoseconds>(std::chrono::nanoseconds(0), *deadline - fg.now());
            timer.start(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        } else {
            timer.stop();
        }
    }
};

QtForeground::QtForeground(App& app) : impl_(std::make_shared<Impl>(app)) {
    std::weak_ptr<Impl> weak = impl_;
    auto queued = impl_->queued;
    app.foreground().set_waker([weak, queued](std::optional<Instant>) {
        // Any thread: hop onto the UI thread (through the application object, which outlives
        // us), where the executor is asked what is due. Only the UI thread touches the Impl.
        if (queued->exchange(true)) return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, queued] {
                queued->store(false);
                if (auto impl = weak.lock()) impl->run();
            },
            Qt::QueuedConnection);
    });
    impl_->arm();
}

QtForeground::~QtForeground() { impl_->app.foreground().set_waker({}); }

}  // namespace ui::qt
