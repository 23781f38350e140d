// A toolkit view in a real Qt window: its frames reach the renderer (text included) and Qt's
// pointer input reaches its elements.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

#include "ui/qt/offscreen.hpp"
#include "ui/qt/toolkit_window.hpp"
#include "ui/qt/tests/support/spin.hpp"

namespace ui::qt {
namespace {

struct Panel : View<Panel> {
    int clicks = 0;
    AnyElement render(Window&, Context<Panel>& cx) {
        return div()
            .size_full()
            .p(20)
            .bg(rgb(0xf4f1ec))
            .font_family("DejaVu Sans")
            .child(div()
                       .id("press-me")
                       .w(120)
                       .h(32)
                       .rounded(8)
                       .bg(rgb(0x1a150f))
                       .text_color(rgb(0xfffdfb))
                       .cursor(Cursor::PointingHand)
                       .hover([](StyleEdit s) { s.bg(rgb(0x3a342c)); })
                       .on_click(cx.listener([](Panel& p, const ClickEvent&, Window&, Context<Panel>& cx) {
                           ++p.clicks;
                           cx.notify();
                       }))
                       .child("Press me"));
    }
};

TEST(ToolkitWindow, FollowsTheScaleOfTheScreenItMovesTo) {
    ensure_gui_app();
    App app;
    auto panel = app.insert_entity(Panel{});
    WindowOptions o;
    o.size = {240, 120};
    ToolkitWindow tw(app, panel, o);
    tw.show();
    ASSERT_TRUE(spin_until([&] { return tw.host().frames_drawn() > 0; }));
    const float first = tw.window().scale_factor();
    auto glyph_sizes = [&] {
        std::vector<float> out;
        for (const MonochromeSprite* g : tw.window().scene().all<MonochromeSprite>()) out.push_back(g->key.size);
        return out;
    };
    tw.window().draw();
    const std::vector<float> before = glyph_sizes();
    ASSERT_FALSE(before.empty());
    // What the host reports when the window lands on a screen of another scale.
    tw.resized({240, 120}, first * 2);
    EXPECT_EQ(tw.window().scale_factor(), first * 2);
    EXPECT_TRUE(tw.window().needs_frame());
    tw.window().draw();
    const std::vector<float> after = glyph_sizes();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_FLOAT_EQ(after[i], before[i] * 2);
}

TEST(ToolkitWindow, DrawsTheViewAndDeliversClicks) {
    ensure_gui_app();
    App app;
    auto panel = app.insert_entity(Panel{});
    WindowOptions o;
    o.title = "toolkit";
    o.size = {240, 120};
    ToolkitWindow tw(app, panel, o);
    tw.show();
    ASSERT_TRUE(spin_until([&] { return tw.host().frames_drawn() > 0; }));
    ASSERT_FALSE(tw.host().gl_error());
    ASSERT_NE(tw.host().renderer(), nullptr);
    EXPECT_EQ(tw.host().renderer()->stats().gl_error, 0u);
    // The label's glyphs were found through the text system's font and rasterised.
    EXPECT_GT(tw.host().renderer()->atlas_tiles(), 0u);

    QWindow* w = static_cast<QWindow*>(tw.host().native());
    const std::uint64_t before = tw.host().frames_drawn();
    QMouseEvent move(QEvent::MouseMove, QPointF(60, 36), QPointF(60, 36), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QGuiApplication::sendEvent(w, &move);
    // Hovering the button changes its style: one more frame, and the pointing hand. (A frame the
    // window had asked for before the move may come first, and a move that came before the
    // frame's hitboxes finds nothing, so the pointer goes on moving there until the hand shows.)
    EXPECT_TRUE(spin_until([&] {
        QGuiApplication::sendEvent(w, &move);
        return tw.host().frames_drawn() > before && w->cursor().shape() == Qt::PointingHandCursor;
    }));
    EXPECT_EQ(w->cursor().shape(), Qt::PointingHandCursor);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(60, 36), QPointF(60, 36), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(60, 36), QPointF(60, 36), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QGuiApplication::sendEvent(w, &press);
    QGuiApplication::sendEvent(w, &release);
    int clicks = 0;
    panel.update(app, [&](Panel& p, Context<Panel>&) { clicks = p.clicks; });
    EXPECT_EQ(clicks, 1);
    // A click outside the button does nothing.
    QMouseEvent press2(QEvent::MouseButtonPress, QPointF(200, 100), QPointF(200, 100), Qt::LeftButton, Qt::LeftButton,
                       Qt::NoModifier);
    QMouseEvent release2(QEvent::MouseButtonRelease, QPointF(200, 100), QPointF(200, 100), Qt::LeftButton, Qt::NoButton,
                         Qt::NoModifier);
    QGuiApplication::sendEvent(w, &press2);
    QGuiApplication::sendEvent(w, &release2);
    panel.update(app, [&](Panel& p, Context<Panel>&) { clicks = p.clicks; });
    EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace ui::qt
