// The text field in a real window on the Qt host: real key presses, a real input-method event,
// the system clipboard, the input-method hints of a masked field, and goldens of its four looks
// in light and dark.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QTest>
#include <QWindow>

#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/field.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/application.hpp"
#include "ui/qt/offscreen.hpp"
#include "ui/qt/tests/support/spin.hpp"
#include "ui/qt/toolkit_window.hpp"
#include "ui/render/tests/support/gl_test.hpp"

namespace workspace {
namespace {

// Shows a row in a native window, puts a field in it and checks the field's text, the events it
// reports and its answers to input-method queries. Every test calls open(), which draws once so
// that the focused field can take input. The input tests then send Qt events to the native window
// and read the field back through the row, while the golden test sets the field's state directly
// and renders the window's scene with the shared offscreen renderer.
constexpr ui::Size kSize{320, 44};

// A rename row: the field in a bordered box on the page, in the interface font.
struct Row : ui::View<Row> {
    // Empty until open(): the window is built and shown around the row first, and render() leaves
    // the box bare meanwhile.
    std::optional<ui::Entity<Field>> field;
    ui::Subscription sub;
    // Reports in order of arrival. Comparing the whole list also catches a second report, and a
    // null text stays distinct from an empty one.
    std::vector<std::optional<std::string>> events;
    ui::AnyElement render(ui::Window&, ui::Context<Row>&) {
        // An interface font of 16 gives 14 here.
        const float size = shell::current_appearance().ui_font.size * 0.875f;
        auto box = ui::div()
                       .flex_row()
                       .items_center()
                       .w_full()
                       .h(ui::px(28))
                       .px(ui::px(8))
                       .rounded(6)
                       .border(1, shell::theme_color(23));
        // The whole style is assigned first; done after the size and colour, it would overwrite
        // both.
        box.style().text = shell::ui_text_style();
        box.style().text.size = size;
        box.style().text.color = shell::theme_color(4);
        return ui::div()
            .id("row")
            .size_full()
            .flex_row()
            .items_center()
            .px(ui::px(12))
            .bg(shell::theme_color(0))
            .child(std::move(box)
                       .when_some(field, [](ui::Div& d, const ui::Entity<Field>& f) { d.child(ui::view(f)); }));
    }
};

using ui::qt::spin_until;

// Members are destroyed in reverse order, so the window goes before the row and app it was built
// on, and the temporary environment goes last.
struct FieldWindow : ::testing::Test {
    nbtest::TempEnv env;
    ui::App app;
    ui::Entity<Row> row = app.insert_entity(Row{});
    std::unique_ptr<ui::qt::ToolkitWindow> tw;
    // Borrowed from the host inside tw, and null until SetUp has seen a frame.
    QWindow* qw = nullptr;

    void SetUp() override {
        ui::qt::ensure_gui_app();
        ui::qt::WindowOptions o;
        o.title = "field";
        o.size = kSize;
        tw = std::make_unique<ui::qt::ToolkitWindow>(app, row, o);
        tw->show();
        // A failed assertion in SetUp keeps the test body from running, so no test goes on with a
        // null qw.
        ASSERT_TRUE(spin_until([&] { return tw->host().frames_drawn() > 0; }));
        qw = static_cast<QWindow*>(tw->host().native());
    }
    ui::Window& w() { return tw->window(); }
    // Swaps a new field into the row together with its subscription and returns a handle to that
    // same field, so changes made through the handle show up in field().
    ui::Entity<Field> open(std::string_view text) {
        auto f = new_field(text, w(), app);
        row.update(app, [&](Row& r, ui::Context<Row>& cx) {
            r.field = f;
            r.sub = cx.subscribe<FieldEvent>(f, [](Row& self, const FieldEvent& e, ui::Context<Row>&) { self.events.push_back(e.text); });
            cx.notify();
        });
        w().draw();  // the field registers its input handler while focused
        return f;
    }
    // Call open() first: the optional is dereferenced unchecked.
    const Field& field() { return row.read(app).field->read(app); }
};

TEST_F(FieldWindow, ComposesANameThroughTheInputMethodAndReportsItOnce) {
    open("Terminal 2");
    QInputMethodEvent preedit(QString::fromUtf8("なまえ"), {});
    // sendEvent delivers before it returns and does not take ownership, so the event can live on
    // the stack.
    QGuiApplication::sendEvent(qw, &preedit);
    w().draw();
    EXPECT_EQ(field().text, "");  // the selected name gave way to the composition
    EXPECT_EQ(field().marked, "なまえ");
    EXPECT_EQ(w().scene().count<ui::Underline>(), 1u);  // shown underlined
    QInputMethodQueryEvent where(Qt::ImCursorRectangle | Qt::ImEnabled);
    QGuiApplication::sendEvent(qw, &where);
    EXPECT_TRUE(where.value(Qt::ImEnabled).toBool());
    // The window's 320 less 2 x 12 of page padding and 2 x 8 of box padding leaves about 280, so a
    // width over 100 cannot be a thin caret rectangle.
    EXPECT_GT(where.value(Qt::ImCursorRectangle).toRectF().width(), 100);  // the field's bounds place the candidates
    // A default event has an empty preedit string, so this one ends the composition as it commits
    // the text.
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("名前"));
    QGuiApplication::sendEvent(qw, &commit);
    w().draw();
    EXPECT_EQ(field().text, "名前");
    EXPECT_FALSE(field().marked);
    // Return, Escape and losing focus each could end the edit; after Return has reported the name,
    // the other two must add nothing.
    QTest::keyClick(qw, Qt::Key_Return);
    QTest::keyClick(qw, Qt::Key_Escape);
    w().blur();
    EXPECT_EQ(row.read(app).events, (std::vector<std::optional<std::string>>{"名前"}));
}

TEST_F(FieldWindow, RealKeysEditAndPasteComesFromTheSystemClipboard) {
    open("draft");
    // The caret goes to 5, then 4; Backspace takes the "f" to leave "drat" with the caret at 3,
    // where "F" goes in.
    QTest::keyClick(qw, Qt::Key_End);
    QTest::keyClick(qw, Qt::Key_Left);
    QTest::keyClick(qw, Qt::Key_Backspace);
    QTest::keyClick(qw, 'F');  // typed text, with Shift
    EXPECT_EQ(field().text, "draFt");
    // The caret stands after "draF", so deleting the word before it leaves only "t".
    QTest::keyClick(qw, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(field().text, "t");
    QGuiApplication::clipboard()->setText(QString::fromUtf8("  plan\tnotes \n"), QClipboard::Clipboard);
    // Selecting everything lets the paste replace the "t". The outer blanks and the line break are
    // dropped, and the tab becomes one space.
    QTest::keyClick(qw, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(qw, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field().text, "plan notes");
    QTest::keyClick(qw, Qt::Key_Home);
    QTest::keyClick(qw, Qt::Key_Delete);
    EXPECT_EQ(field().text, "lan notes");
    QTest::keyClick(qw, Qt::Key_Return);
    EXPECT_EQ(row.read(app).events, (std::vector<std::optional<std::string>>{"lan notes"}));
}

TEST_F(FieldWindow, AMaskedFieldAsksTheInputMethodForHiddenSensitiveText) {
    auto f = open("plain");
    // A baseline: the unmasked field gives no hints, so those found later come from masking.
    QInputMethodQueryEvent plain(Qt::ImHints);
    QGuiApplication::sendEvent(qw, &plain);
    EXPECT_EQ(plain.value(Qt::ImHints).toInt(), static_cast<int>(Qt::ImhNone));
    f.update(app, [](Field& x, ui::Context<Field>& cx) {
        x.masked = true;
        cx.notify();
    });
    w().draw();
    QInputMethodQueryEvent hints(Qt::ImHints | Qt::ImSurroundingText);
    QGuiApplication::sendEvent(qw, &hints);
    const auto got = static_cast<Qt::InputMethodHints>(hints.value(Qt::ImHints).toInt());
    EXPECT_TRUE(got & Qt::ImhHiddenText);
    EXPECT_TRUE(got & Qt::ImhSensitiveData);
    EXPECT_TRUE(got & Qt::ImhNoPredictiveText);
    // One bullet for each of the five letters of "plain".
    EXPECT_EQ(hints.value(Qt::ImSurroundingText).toString(), QString::fromUtf8("•••••"));  // never the text itself
}

struct Look {
    // Names both the golden and the test case, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    bool dark;
    std::string text;
    // Counted in bytes: 名前 and a space take 3 + 3 + 1 = 7 in UTF-8, so 7 is the end of that text.
    std::optional<std::size_t> cursor;  // none: the whole text selected
    std::optional<std::string> marked;
    bool masked;
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base.
class FieldGolden : public FieldWindow, public ::testing::WithParamInterface<Look> {};

TEST_P(FieldGolden, Looks) {
    const Look& l = GetParam();
    nbtest::ScopedEnv mode("BEES_APPEARANCE", l.dark ? "dark" : "light");
    // Both looks pass Light, so the dark one has to come from the variable set above.
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    auto f = open(l.text);
    f.update(app, [&](Field& x, ui::Context<Field>& cx) {
        // Without a cursor the field keeps the full selection it opened with.
        if (l.cursor) x.cursor = *l.cursor, x.all_selected = false;
        x.marked = l.marked;
        x.masked = l.masked;
        cx.notify();
    });
    w().refresh_all();
    w().resize(kSize);
    w().draw();
    auto& offscreen = ui::test::offscreen();
    // The scene's sprites belong to this test's window, but the renderer is shared. The pointer is
    // cleared right after the render, ahead of the assertion that can leave the test early.
    offscreen.renderer().set_sprite_source(&tw->sprites());
    auto px = offscreen.render(w().scene(), kSize, 1, {0, 0, 0, 1});
    offscreen.renderer().set_sprite_source(nullptr);
    ASSERT_TRUE(px) << px.error().to_string();
    EXPECT_TRUE(ui::test::matches_golden(*px, l.name, 3, 40, "app/launch/tests/golden"));
    nbtest::ScopedEnv light("BEES_APPEARANCE", "light");
    // Resolves to light again, so a dark case does not pass its mode on to the next test.
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
}

const Look kLooks[] = {
    {"field_selected_light", false, "Terminal 2", std::nullopt, std::nullopt, false},
    {"field_selected_dark", true, "Terminal 2", std::nullopt, std::nullopt, false},
    {"field_caret_light", false, "Terminal 2", 4, std::nullopt, false},
    {"field_caret_dark", true, "Terminal 2", 4, std::nullopt, false},
    {"field_composition_light", false, "名前 ", 7, "なまえ", false},
    {"field_composition_dark", true, "名前 ", 7, "なまえ", false},
    {"field_masked_light", false, "sk-or-v1-secret", 12, std::nullopt, true},
    {"field_masked_dark", true, "sk-or-v1-secret", 12, std::nullopt, true},
};
INSTANTIATE_TEST_SUITE_P(Views, FieldGolden, ::testing::ValuesIn(kLooks), [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace workspace
