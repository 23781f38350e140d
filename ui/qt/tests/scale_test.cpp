// A fractional display scale: the host reports it and renders at device resolution.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdlib>

#include "ui/qt/offscreen.hpp"
#include "ui/qt/window.hpp"

namespace ui::qt {
namespace {

class Client final : public WindowClient {
public:
    void paint(Scene& scene, const FrameInfo& f) override {
        last = f;
        scene.insert(Quad{Bounds{{0, 0}, {f.size.width, f.size.height}}, {}, Fill(rgb(0x2a9b4f)), {}, {}, 1});
    }
    FrameInfo last;
};

TEST(Scale, FractionalScaleReachesTheFrame) {
    // Must be set before the application exists; this test program creates it here.
    setenv("QT_SCALE_FACTOR", "1.5", 1);
    ensure_gui_app();
    Client client;
    WindowOptions o;
    o.size = {120, 80};
    HostWindow window(client, o);
    window.show();
    QElapsedTimer t;
    t.start();
    while (window.frames_drawn() == 0 && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_GT(window.frames_drawn(), 0u);
    EXPECT_FLOAT_EQ(window.scale_factor(), 1.5f);
    EXPECT_FLOAT_EQ(client.last.scale, 1.5f);
    EXPECT_EQ(client.last.size, (Size{120, 80}));
}

}  // namespace
}  // namespace ui::qt
