// Real Qt key, pointer, wheel and input-method events reach the toolkit's dispatch: key bindings
// and actions, typed text and compositions into the focused editor, wheel scrolling of a list,
// wheel phases, click counts and the button held during a move.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWheelEvent>
#include <QTest>
#include <QWindow>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "ui/qt/offscreen.hpp"
#include "ui/qt/toolkit_window.hpp"
#include "ui/qt/tests/support/spin.hpp"
#include "ui/list/list.hpp"

namespace ui::qt {
namespace {

// Synthetic Qt events are sent to a real window and the effects are read back from the views
// behind it. Pane joins a key binding, a text editor and a long list; the QtInput fixture shows
// it, focuses it and draws once more so that the editor receives text. Recorder keeps the pointer
// and wheel events it is handed. The later tests leave the event path: one runs the folder picker
// against a script placed on PATH, the other checks the appearance variable and the refusal of bad
// URLs.
struct Bump : ActionOf<Bump> {
    static constexpr std::string_view kName = "test::Bump";
};

// A minimal editor whose text only grows at its end. The caret is always there, and a composition
// is kept apart from the text until it is committed.
struct Editor : InputHandler {
    std::string text;
    std::optional<std::string> composition;
    std::optional<Utf16Selection> selected_text_range() override {
        // An empty selection after the last character, counted in UTF-16 units.
        const auto n = utf16_length(text);
        return Utf16Selection{{n, n}, false};
    }
    std::optional<Utf16Range> marked_text_range() override {
        if (!composition) return std::nullopt;
        const auto n = utf16_length(text);
        // The composition is reported as if it followed the text: with "hi" committed and "ni"
        // composing, the range is 2 to 4.
        return Utf16Range{n, n + utf16_length(*composition)};
    }
    std::optional<std::string> text_for_range(Utf16Range r, Utf16Range* adjusted) override {
        // The end is clamped first and the start then to the end, so the range never runs
        // backwards. For "hib", 2 to 9 becomes 2 to 3, and adjusted tells the caller so.
        r.end = std::min(r.end, utf16_length(text));
        r.start = std::min(r.start, r.end);
        if (adjusted) *adjusted = r;
        // The range is in UTF-16 units but the string holds UTF-8, so both ends are converted
        // before substr, which wants a length and not an end. For "你🐝", units 0 to 3 are bytes 0
        // to 7.
        return text.substr(utf8_offset_for_utf16(text, r.start), utf8_offset_for_utf16(text, r.end) - utf8_offset_for_utf16(text, r.start));
    }
    // The range is ignored and the text appended. The composition is dropped first, because a
    // commit replaces it.
    void replace_text_in_range(std::optional<Utf16Range>, std::string_view t) override {
        composition.reset();
        text += t;
    }
    void replace_and_mark_text_in_range(std::optional<Utf16Range>, std::string_view t, std::optional<Utf16Range>) override {
        // An empty preedit ends the composition, so composition is either unset or holds some
        // text.
        composition = t.empty() ? std::nullopt : std::optional<std::string>(t);
    }
    void unmark_text() override { composition.reset(); }
    // A fixed rectangle, which the input-method test expects back unchanged as the cursor
    // rectangle.
    std::optional<Bounds> bounds_for_range(Utf16Range) override { return Bounds{{20, 30}, {2, 16}}; }
};

struct Pane : View<Pane> {
    FocusHandle focus;
    std::shared_ptr<Editor> editor = std::make_shared<Editor>();
    UniformListScrollHandle scroll;
    int bumps = 0;
    AnyElement render(Window&, Context<Pane>& cx) {
        // The canvas callback captures these copies by value, so it needs no reference to the Pane
        // when it runs during painting.
        auto ed = editor;
        auto f = focus;
        return div()
            .id("pane")
            .track_focus(focus)
            .key_context("Pane")
            .size_full()
            .flex_col()
            .on_action<Bump>(cx.listener([](Pane& p, const Bump&, Window&, Context<Pane>&) { ++p.bumps; }))
            .child(canvas([ed, f](Bounds, Window& w, PaintContext&) { w.handle_input(f, ed); }).w(10).h(10))
            .child(uniform_list("rows", 1000,
                                [](ItemRange r, Window&, App&) {
                                    std::vector<AnyElement> out;
                                    // Rows are 20 high in a list 100 high, so 1000 of them leave
                                    // plenty to scroll. The wheel test computes its offset from
                                    // this height.
                                    for (std::size_t i = r.start; i < r.end; ++i) out.push_back(div().id(ElementId("r", i)).h(20));
                                    return out;
                                })
                       .track_scroll(scroll)
                       .h(100));
    }
};

struct QtInput : ::testing::Test {
    // Members are destroyed in reverse order: the window goes first, then the entity handle, and
    // the App they both use goes last.
    App app;
    Entity<Pane> pane = app.insert_entity(Pane{});
    std::unique_ptr<ToolkitWindow> tw;
    QWindow* qw = nullptr;
    // Takes the reference out of the update callback. The tests call this anew for each check
    // instead of holding on to the result.
    Pane& view() {
        Pane* p = nullptr;
        pane.update(app, [&](Pane& v, Context<Pane>&) { p = &v; });
        return *p;
    }
    void SetUp() override {
        ensure_gui_app();
        action_registry(app).register_action<Bump>();
        // The context must match the key_context set in Pane::render. The tests trigger this
        // binding with Ctrl+B.
        keymap(app).add(KeyBinding::of<Bump>("secondary-b", "Pane"));
        WindowOptions o;
        o.title = "input";
        o.size = {200, 160};
        tw = std::make_unique<ToolkitWindow>(app, pane, o);
        tw->show();
        // A fatal failure in SetUp keeps the test body from running, so no test uses qw while it
        // is null.
        ASSERT_TRUE(spin_until([&] { return tw->host().frames_drawn() > 0; }));
        qw = static_cast<QWindow*>(tw->host().native());
        // Focus has to come before the extra draw, since it is that draw which offers the editor
        // to the focused handle.
        view().focus.focus(tw->window());
        tw->window().draw();  // the editor registers itself while focused
    }
};

TEST_F(QtInput, KeyChordsDispatchActionsAndTypedKeysReachTheEditor) {
    QTest::keyClick(qw, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(view().bumps, 1);
    EXPECT_EQ(view().editor->text, "");  // a chord types nothing
    QTest::keyClick(qw, Qt::Key_H);
    QTest::keyClick(qw, Qt::Key_I);
    EXPECT_EQ(view().editor->text, "hi");
    QTest::keyClick(qw, Qt::Key_B);  // no modifier: not the binding
    EXPECT_EQ(view().bumps, 1);
    EXPECT_EQ(view().editor->text, "hib");
}

TEST_F(QtInput, InputMethodComposesThenCommitsInUtf16) {
    QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImCursorRectangle | Qt::ImSurroundingText);
    QGuiApplication::sendEvent(qw, &query);
    EXPECT_TRUE(query.value(Qt::ImEnabled).toBool());
    EXPECT_EQ(query.value(Qt::ImCursorRectangle).toRectF(), QRectF(20, 30, 2, 16));
    QInputMethodEvent preedit(QString::fromUtf8("ni"), {});
    QGuiApplication::sendEvent(qw, &preedit);
    EXPECT_EQ(view().editor->composition, "ni");
    QInputMethodEvent commit;
    // No preedit string is set, so this event carries only the commit, and the composition "ni"
    // must be gone afterwards.
    commit.setCommitString(QString::fromUtf8("你🐝"));
    QGuiApplication::sendEvent(qw, &commit);
    EXPECT_EQ(view().editor->text, "你🐝");
    EXPECT_FALSE(view().editor->composition);
    QInputMethodQueryEvent text(Qt::ImSurroundingText | Qt::ImCursorPosition);
    QGuiApplication::sendEvent(qw, &text);
    EXPECT_EQ(text.value(Qt::ImSurroundingText).toString(), QString::fromUtf8("你🐝"));
    // The first character takes one unit and the bee, a surrogate pair, two. The caret is at the
    // end, hence 3, though the text has two characters and seven bytes.
    EXPECT_EQ(text.value(Qt::ImCursorPosition).toInt(), 3);  // UTF-16 units
}

TEST_F(QtInput, WheelScrollsTheListUnderThePointer) {
    // The point lies in the list, which starts below the canvas of height 10 and reaches to 110.
    // An angle delta of -120 is one notch towards the user.
    QWheelEvent wheel(QPointF(50, 50), qw->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QGuiApplication::sendEvent(qw, &wheel);
    // A notch is the desktop's lines per notch, each a row of the list.
    EXPECT_EQ(view().scroll.offset(), -20.0f * static_cast<float>(QGuiApplication::styleHints()->wheelScrollLines()));
}

// Records what the host hands the dispatch: wheel phases, click counts, the button held in a move.
struct Recorder : View<Recorder> {
    std::vector<ScrollPhase> phases;
    std::vector<int> clicks;
    std::vector<std::optional<MouseButton>> held;
    AnyElement render(Window&, Context<Recorder>& cx) {
        return div()
            .id("recorder")
            .size_full()
            .on_scroll_wheel(cx.listener([](Recorder& r, const ScrollWheelEvent& e, Window&, Context<Recorder>&) {
                r.phases.push_back(e.phase);
            }))
            .on_mouse_down(MouseButton::Left, cx.listener([](Recorder& r, const MouseDownEvent& e, Window&, Context<Recorder>&) {
                r.clicks.push_back(e.click_count);
            }))
            .on_mouse_move(cx.listener([](Recorder& r, const MouseMoveEvent& e, Window&, Context<Recorder>&) {
                r.held.push_back(e.pressed_button);
            }));
    }
};

TEST(QtPointer, WheelPhasesClickCountsAndTheHeldButton) {
    ensure_gui_app();
    App app;
    auto rec = app.insert_entity(Recorder{});
    WindowOptions o;
    o.title = "pointer";
    o.size = {200, 160};
    ToolkitWindow tw(app, rec, o);
    tw.show();
    ASSERT_TRUE(spin_until([&] { return tw.host().frames_drawn() > 0; }));
    auto* qw = static_cast<QWindow*>(tw.host().native());
    const QPointF at(50, 50);
    // Momentum and a wheel without phases both have to arrive as Moved, so five events give only
    // three different phases.
    for (Qt::ScrollPhase p : {Qt::ScrollBegin, Qt::ScrollUpdate, Qt::ScrollMomentum, Qt::ScrollEnd, Qt::NoScrollPhase}) {
        QWheelEvent wheel(at, qw->mapToGlobal(at), QPoint(0, 3), QPoint(0, 24), Qt::NoButton, Qt::NoModifier, p, false);
        QGuiApplication::sendEvent(qw, &wheel);
    }
    EXPECT_EQ(rec.read(app).phases, (std::vector<ScrollPhase>{ScrollPhase::Started, ScrollPhase::Moved, ScrollPhase::Moved,
                                                               ScrollPhase::Ended, ScrollPhase::Moved}));
    // A double click is two presses, the second counted 2 (Qt's extra double-click event is no third).
    QTest::mouseDClick(qw, Qt::LeftButton, {}, QPoint(60, 60));
    EXPECT_EQ(rec.read(app).clicks, (std::vector<int>{1, 2}));
    // When several buttons are down, one is reported: left and right together give left. No button
    // gives an empty optional, not a default button.
    for (auto [buttons, want] : {std::pair{Qt::MouseButtons(Qt::MiddleButton), std::optional(MouseButton::Middle)},
                                 std::pair{Qt::MouseButtons(Qt::RightButton), std::optional(MouseButton::Right)},
                                 std::pair{Qt::MouseButtons(Qt::LeftButton | Qt::RightButton), std::optional(MouseButton::Left)},
                                 std::pair{Qt::MouseButtons(), std::optional<MouseButton>()}}) {
        // A move is caused by no button, so the button argument is NoButton and the held ones
        // travel in the buttons set.
        QMouseEvent move(QEvent::MouseMove, QPointF(70, 70), qw->mapToGlobal(QPointF(70, 70)), Qt::NoButton, buttons, Qt::NoModifier);
        QGuiApplication::sendEvent(qw, &move);
        ASSERT_FALSE(rec.read(app).held.empty());
        EXPECT_EQ(rec.read(app).held.back(), want);
    }
}

// A stand-in for the desktop's chooser: prints what FAKE_ANSWER names and exits with FAKE_RC.
struct FakeChooser {
    std::filesystem::path dir;
    // Read before the constructor body changes PATH, so the destructor can put the old value back.
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The script becomes an executable called zenity in a fresh folder at the front of PATH, where
    // a lookup finds it before an installed one.
    explicit FakeChooser(const std::string& script) {
        char tmpl[] = "/tmp/nb-chooser-XXXXXX";
        dir = mkdtemp(tmpl);
        const auto exe = dir / "zenity";
        // The temporary stream is closed at the end of this statement, so the script is complete
        // on disk before it can be started.
        std::ofstream(exe) << "#!/bin/sh\n" << script << "\n";
        chmod(exe.c_str(), 0755);
        setenv("PATH", (dir.string() + ":" + old_path).c_str(), 1);
    }
    ~FakeChooser() {
        setenv("PATH", old_path.c_str(), 1);
        std::filesystem::remove_all(dir);
    }
};

TEST(FolderPicker, AnswersOnTheUiThreadWithAFolderCancelOrError) {
    ensure_gui_app();
    App app;
    struct Case {
        std::string script;
        int kind;  // 0 folder, 1 cancelled, 2 error
    };
    const std::string tmp = std::filesystem::temp_directory_path().string();
    const Case cases[] = {
        {"echo " + tmp, 0},
        {"exit 1", 1},
        {"echo /etc/hostname", 2},  // a file is no folder
        {"exit 5", 2},
    };
    for (const Case& c : cases) {
        FakeChooser fake(c.script);
        // Three layers to tell apart: the outer optional says whether an answer came, the Result
        // whether it is an error, and the inner optional whether a folder was chosen or the
        // chooser cancelled.
        std::optional<base::Result<std::optional<std::string>>> got;
        pick_folder(app, "/", [&](base::Result<std::optional<std::string>> r) { got = std::move(r); });
        EXPECT_FALSE(got);  // asynchronous
        ASSERT_TRUE(spin_until([&] {
            // This test makes no QtForeground, so the wait itself runs the jobs posted to the App,
            // the picker's answer among them.
            app.foreground().run_ready();
            return got.has_value();
        })) << c.script;
        if (c.kind == 0) {
            ASSERT_TRUE(got->has_value()) << c.script;
            EXPECT_EQ(**got, tmp);
        } else if (c.kind == 1) {
            ASSERT_TRUE(got->has_value());
            EXPECT_FALSE(**got);
        } else {
            EXPECT_FALSE(got->has_value()) << c.script;
        }
    }
}

TEST(QtAppearance, TheEnvironmentForcesIt) {
    ensure_gui_app();
    App app;
    auto pane = app.insert_entity(Pane{});
    for (const char* v : {"dark", "light"}) {
        // Set before the window is built, and a new window is built for each value, so each one
        // starts under the variable it is checked against.
        setenv("BEES_APPEARANCE", v, 1);
        WindowOptions o;
        o.size = {100, 100};
        ToolkitWindow tw(app, pane, o);
        EXPECT_EQ(tw.window().appearance(), std::string(v) == "dark" ? ui::Window::Appearance::Dark : ui::Window::Appearance::Light);
    }
    // The environment belongs to the whole process, so the variable is cleared before later tests
    // make windows.
    unsetenv("BEES_APPEARANCE");
    // A script scheme and plain text that is no URL must both come back as errors.
    EXPECT_FALSE(open_url("javascript:alert(1)").has_value());
    EXPECT_FALSE(open_url("not a url").has_value());
}

}  // namespace
}  // namespace ui::qt
