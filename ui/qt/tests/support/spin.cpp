/*
 * Both helpers process Qt events in slices of up to 10 ms against an elapsed timer.
 */
#include "ui/qt/tests/support/spin.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace ui::qt {

bool spin_until(const std::function<bool()>& done, int limit_ms) {
    QElapsedTimer t;
    t.start();
    // Checked before the limit, so a condition that already holds needs no events.
    while (!done()) {
        if (t.elapsed() > limit_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void spin_for(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace ui::qt
