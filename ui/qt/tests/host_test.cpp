// The Qt host under a real X display (Xvfb): frames only on request, input translation, title.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <QScreen>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ui/qt/offscreen.hpp"
#include "ui/qt/window.hpp"
#include "ui/qt/tests/support/spin.hpp"

namespace ui::qt {
namespace {

class Recorder final : public WindowClient {
public:
    void paint(Scene& scene, const FrameInfo& f) override {
        frames.push_back(f);
        scene.insert(Quad{Bounds{{0, 0}, {10, 10}}, {}, Fill(colour), {}, {}, 1});
        if (on_paint) on_paint();
    }
    void input(const InputEvent& e) override { events.push_back(e); }
    void drawing_failed(const std::optional<base::Error>& e) override { failures.push_back(e ? e->to_string() : ""); }
    std::vector<FrameInfo> frames;
    std::vector<std::string> failures;  // per notice: why frames stopped drawing, "" once they draw again
    std::vector<InputEvent> events;
    Hsla colour = rgb(0x3a81d7);
    std::function<void()> on_paint;
};

// Waits until a window has drawn nothing new for a while (its start-up exposes are over).
void settle(HostWindow& w) {
    for (int i = 0; i < 20; ++i) {
        const std::uint64_t n = w.frames_drawn();
        spin_for(500);
        if (w.frames_drawn() == n) return;
    }
}

struct Shown {
    Recorder client;
    std::unique_ptr<HostWindow> window;
    explicit Shown(WindowOptions o = {}) {
        ensure_gui_app();
        if (o.title.empty()) o.title = "host test";
        o.size = {200, 150};
        window = std::make_unique<HostWindow>(client, o);
        window->show();
        EXPECT_TRUE(spin_until([&] { return window->frames_drawn() > 0; })) << "no first frame";
        EXPECT_FALSE(window->gl_error()) << window->gl_error()->to_string();
    }
    QWindow* q() const { return static_cast<QWindow*>(window->native()); }
};

// Frames asked for one at a time. A loaded display may deliver an expose late at any time, and
// the frame after one is drawn and presented whole, changed or not.
struct Frames {
    Shown& s;
    std::uint64_t exposes = s.window->exposes();
    // One frame; false when an expose came in since the frame before.
    bool frame() {
        const std::uint64_t n = s.window->frames_drawn();
        s.window->request_animation_frame();
        EXPECT_TRUE(spin_until([&] { return s.window->frames_drawn() > n; }));
        const std::uint64_t before = std::exchange(exposes, s.window->exposes());
        return exposes == before;
    }
    bool unexposed_frame() {
        for (int i = 0; i < 20; ++i)
            if (frame()) return true;
        return false;
    }
};

TEST(Host, DrawsOnExposeThenOnlyWhenAsked) {
    Shown s;
    EXPECT_EQ(s.window->title(), "host test");
    EXPECT_GT(s.window->scale_factor(), 0.0f);
    ASSERT_FALSE(s.client.frames.empty());
    EXPECT_EQ(s.client.frames.back().size, (Size{200, 150}));
    // At rest: nothing moves, nothing is drawn, except what the display asks for by exposing.
    settle(*s.window);
    auto caused = [&] { return s.window->frames_drawn() - s.window->exposes(); };
    const std::uint64_t rest = caused();
    spin_for(400);
    EXPECT_LE(caused(), rest);
    // Several requests before the frame collapse into one frame.
    const std::uint64_t frames = s.window->frames_drawn(), exposes = s.window->exposes();
    s.window->request_animation_frame();
    s.window->request_animation_frame();
    s.window->request_animation_frame();
    ASSERT_TRUE(spin_until([&] { return s.window->frames_drawn() > frames; }));
    spin_for(200);
    EXPECT_LE(s.window->frames_drawn(), frames + 1 + (s.window->exposes() - exposes));
}

TEST(Host, AnimationRunsWhileFramesAreRequestedAndStopsAfter) {
    Shown s;
    settle(*s.window);
    int left = 5;
    s.client.on_paint = [&] {
        if (left-- > 0) s.window->request_animation_frame();
    };
    const std::uint64_t before = s.window->frames_drawn();
    s.window->request_animation_frame();
    const std::uint64_t exposes = s.window->exposes();
    ASSERT_TRUE(spin_until([&] { return left < 0; }));
    spin_for(300);
    EXPECT_GE(s.window->frames_drawn(), before + 6);
    EXPECT_LE(s.window->frames_drawn(), before + 6 + (s.window->exposes() - exposes));
}

// A key that comes while a frame is drawn, with the next frame already asked for, reaches the
// window before that frame is drawn, so the frame can show it.
TEST(Host, InputThatCameDuringAFrameGoesBeforeTheNext) {
    Shown s;
    settle(*s.window);
    std::vector<std::size_t> keys_seen;  // per frame: the keys delivered before it
    int left = 3;
    std::size_t posted_in = 0;  // the frame that posted the key
    auto keys = [&] {
        return static_cast<std::size_t>(std::ranges::count_if(s.client.events, [](const InputEvent& e) { return std::holds_alternative<KeyDown>(e); }));
    };
    s.client.on_paint = [&] {
        keys_seen.push_back(keys());
        if (left-- <= 0) return;
        // A frame longer than the least gap between frames: the next one is asked for at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
        s.window->request_animation_frame();
        if (left != 1) return;
        posted_in = keys_seen.size() - 1;
        QCoreApplication::postEvent(s.q(), new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
    };
    s.window->request_animation_frame();
    ASSERT_TRUE(spin_until([&] { return left < 0; }));
    ASSERT_GT(keys_seen.size(), posted_in + 1);
    EXPECT_EQ(keys_seen[posted_in + 1], keys_seen[posted_in] + 1);
}

TEST(Host, InactiveWindowHoldsFramesBackForItsInterval) {
    WindowOptions o;
    o.inactive_frame_interval = std::chrono::hours(1);
    Shown s(o);
    if (s.window->is_active()) GTEST_SKIP() << "the display made the test window active";
    settle(*s.window);
    const std::uint64_t before = s.window->frames_drawn();
    s.window->request_animation_frame();
    spin_for(300);
    EXPECT_EQ(s.window->frames_drawn(), before);  // held back
    s.window->set_inactive_frame_interval(std::chrono::nanoseconds(0));
    EXPECT_TRUE(spin_until([&] { return s.window->frames_drawn() > before; }));
}

TEST(Host, TranslatesQtInputIntoToolkitEvents) {
    Shown s;
    QWindow* w = s.q();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 20), QPointF(10, 20), Qt::LeftButton, Qt::LeftButton,
                      Qt::ShiftModifier);
    QGuiApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(11, 21), QPointF(11, 21), Qt::RightButton, Qt::NoButton,
                        Qt::NoModifier);
    QGuiApplication::sendEvent(w, &release);
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QGuiApplication::sendEvent(w, &wheel);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier, "\x13");
    QGuiApplication::sendEvent(w, &key);
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QGuiApplication::sendEvent(w, &typed);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QGuiApplication::sendEvent(w, &esc);

    std::vector<InputEvent> ev;
    for (auto& e : s.client.events)
        if (!std::holds_alternative<ModifiersChanged>(e) && !std::holds_alternative<MouseMove>(e) &&
            !std::holds_alternative<MouseExit>(e))
            ev.push_back(e);
    ASSERT_EQ(ev.size(), 6u);
    auto& down = std::get<MouseDown>(ev[0]);
    EXPECT_EQ(down.position, (Point{10, 20}));
    EXPECT_EQ(down.button, MouseButton::Left);
    EXPECT_TRUE(down.modifiers.shift);
    EXPECT_EQ(std::get<MouseUp>(ev[1]).button, MouseButton::Right);
    auto& scroll = std::get<ScrollWheel>(ev[2]);
    EXPECT_TRUE(scroll.lines);
    EXPECT_EQ(scroll.delta, (Point{0, -2.0f * static_cast<float>(QGuiApplication::styleHints()->wheelScrollLines())}));
    auto& save = std::get<KeyDown>(ev[3]);
    EXPECT_EQ(save.key, "s");
    EXPECT_TRUE(save.modifiers.control);
    EXPECT_EQ(save.text, "");  // a control chord types nothing
    EXPECT_EQ(std::get<KeyDown>(ev[4]).text, "a");
    EXPECT_EQ(std::get<KeyDown>(ev[5]).key, "escape");
}

// A frame whose scene changed nothing is not presented, and the window keeps showing the last
// one; a changed one is presented with only its change redrawn.
TEST(Host, AFrameThatChangedNothingIsNotPresented) {
    Shown s;
    settle(*s.window);
    Frames f{s};
    auto frame = [&] { return f.frame(); };
    auto unexposed_frame = [&] { return f.unexposed_frame(); };
    auto stats = [&] { return s.window->renderer()->stats(); };
    frame();
    ASSERT_NE(s.window->renderer(), nullptr);
    ASSERT_TRUE(unexposed_frame());
    EXPECT_FALSE(stats().presented);
    EXPECT_EQ(stats().pixels_drawn, 0u);
    // A new colour each try, so the frame that shows no expose before it has a change to draw.
    const std::uint32_t colours[] = {0xdc2626, 0x16a34a};
    std::uint32_t shown_colour = 0;
    for (int i = 0; i < 20 && !shown_colour; ++i) {
        s.client.colour = rgb(colours[i % 2]);
        if (frame()) shown_colour = colours[i % 2];
    }
    ASSERT_NE(shown_colour, 0u);
    EXPECT_TRUE(stats().presented);
    const float scale = s.window->scale_factor();
    EXPECT_LT(stats().pixels_drawn, static_cast<std::uint64_t>(200 * 150 * scale * scale / 4));
    ASSERT_TRUE(unexposed_frame());
    EXPECT_FALSE(stats().presented);
    QScreen* screen = s.q()->screen();
    const QImage img = screen->grabWindow(s.q()->winId()).toImage();
    if (img.isNull()) GTEST_SKIP() << "the display gives no picture of the window";
    const QColor c = img.pixelColor(5, 5);
    EXPECT_EQ(c.red(), int(shown_colour >> 16));
    EXPECT_EQ(c.green(), int(shown_colour >> 8 & 0xff));
    EXPECT_EQ(c.blue(), int(shown_colour & 0xff));
}

// A frame the renderer cannot draw (the window wider than any frame buffer the driver gives) is
// shown to the person in the title and tried again without being asked; once the window can be
// drawn again the title is its own. (Presented by swapping, the frame is kept in a frame buffer
// of the renderer's; a back buffer that keeps it needs none.)
TEST(Host, AFrameThatCannotBeDrawnIsShownAndTriedAgain) {
    ::setenv("NB_PRESENT", "swap", 1);
    Shown s;
    ::unsetenv("NB_PRESENT");
    settle(*s.window);
    s.q()->resize(32000, 40);
    if (!spin_until([&] { return s.window->draw_error().has_value(); }, 3000)) {
        if (s.q()->width() < 32000) GTEST_SKIP() << "the display keeps the window narrower";
        FAIL() << "a 32000 px wide window drew without an error";
    }
    EXPECT_NE(s.q()->title().toStdString().find("cannot draw: frame buffer of"), std::string::npos) << s.q()->title().toStdString();
    EXPECT_EQ(s.window->title(), "host test");
    ASSERT_EQ(s.client.failures.size(), 1u);
    EXPECT_NE(s.client.failures[0].find("frame buffer"), std::string::npos);
    // Tried again while it fails, and told once.
    const std::uint64_t frames = s.window->frames_drawn();
    EXPECT_TRUE(spin_until([&] { return s.window->frames_drawn() >= frames + 2; }));
    EXPECT_EQ(s.client.failures.size(), 1u);
    s.q()->resize(200, 150);
    EXPECT_TRUE(spin_until([&] { return !s.window->draw_error(); }));
    EXPECT_EQ(s.q()->title().toStdString(), "host test");
    ASSERT_EQ(s.client.failures.size(), 2u);
    EXPECT_EQ(s.client.failures[1], "");
    ASSERT_NE(s.window->renderer(), nullptr);
    EXPECT_TRUE(s.window->renderer()->stats().presented);
}

// After the window grows or shrinks, a small change lands where it is drawn: the back buffer
// the frames are kept in follows the window's size.
TEST(Host, ASmallChangeAfterAResizeIsShownInPlace) {
    Shown s;
    settle(*s.window);
    QScreen* screen = s.q()->screen();
    const std::uint32_t colours[] = {0xdc2626, 0x16a34a, 0x3a81d7};
    int i = 0;
    for (QSize size : {QSize(240, 230), QSize(180, 120)}) {
        s.q()->resize(size);
        ASSERT_TRUE(spin_until([&] { return s.window->renderer() && s.window->renderer()->stats().presented &&
                                            s.client.frames.back().size == Size(float(size.width()), float(size.height())); }));
        settle(*s.window);
        const std::uint32_t colour = colours[i++ % 3];
        s.client.colour = rgb(colour);
        const std::uint64_t n = s.window->frames_drawn();
        s.window->request_animation_frame();
        ASSERT_TRUE(spin_until([&] { return s.window->frames_drawn() > n; }));
        spin_for(100);
        const QImage img = screen->grabWindow(s.q()->winId()).toImage();
        if (img.isNull()) GTEST_SKIP() << "the display gives no picture of the window";
        const float scale = s.window->scale_factor();
        const QColor in = img.pixelColor(int(5 * scale), int(5 * scale)), below = img.pixelColor(int(5 * scale), int(30 * scale));
        EXPECT_EQ(in.rgb() & 0xffffff, colour) << size.width() << "x" << size.height();
        EXPECT_EQ(below.rgb() & 0xffffff, 0xffffffu) << size.width() << "x" << size.height();
    }
}

// A new size is one frame drawn whole: the frame after it, with nothing changed, draws nothing.
TEST(Host, ANewSizeIsDrawnWholeOnce) {
    Shown s;
    settle(*s.window);
    for (QSize size : {QSize(260, 210), QSize(170, 130)}) {
        s.q()->resize(size);
        ASSERT_TRUE(spin_until([&] { return s.window->renderer() && s.window->renderer()->stats().presented &&
                                            s.client.frames.back().size == Size(float(size.width()), float(size.height())); }));
        const float scale = s.window->scale_factor();
        EXPECT_EQ(s.window->renderer()->stats().pixels_drawn, static_cast<std::uint64_t>(std::lround(size.width() * scale) * std::lround(size.height() * scale)));
        Frames f{s};
        ASSERT_TRUE(f.unexposed_frame());
        EXPECT_FALSE(s.window->renderer()->stats().presented) << size.width() << "x" << size.height();
        EXPECT_EQ(s.window->renderer()->stats().pixels_drawn, 0u) << size.width() << "x" << size.height();
    }
}

TEST(Host, TitleAndBringToFront) {
    Shown s;
    s.window->set_title("NuvrinCode");
    EXPECT_EQ(s.window->title(), "NuvrinCode");
    EXPECT_EQ(s.q()->title().toStdString(), "NuvrinCode");
    s.window->bring_to_front();
    EXPECT_TRUE(s.window->is_visible());
    EXPECT_GT(primary_display_size().width, 0.0f);
}

}  // namespace
}  // namespace ui::qt
