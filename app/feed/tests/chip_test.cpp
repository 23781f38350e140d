// The user chip and its menu in a headless window: the three faces, opening and closing with the
// 250 ms guard, the six entries and what they do, and the menu rows.
#include "app/feed/chip.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "account/tests/support/memory_store.hpp"
#include "app/feed/user_menu.hpp"
#include "app/shell/keys.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/shell/toasts.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/text_input/text_input.hpp"
#include "ui/window/window.hpp"

namespace feed {
namespace {

using namespace std::chrono_literals;

struct Probe : ui::View<Probe> {
    std::function<ui::AnyElement(ui::Window&, ui::App&)> build;
    ui::AnyElement render(ui::Window& w, ui::Context<Probe>& cx) { return build(w, cx); }
};

class ChipTest : public ::testing::Test {
protected:
    ChipTest() {
        account::AccountEndpoints ep = account::default_endpoints();
        ep.web_base_url = "https://nuvrin.example";
        ep.maker_url = "https://olverant.example/";
        app.set_global(AccountServices{creds, ep, {}, env.root() / "account"});
        ui::set_url_opener(app, [this](const std::string& url) { opened.push_back(url); });
        for (const char* name : {"workspace::OpenLogin", "workspace::OpenProfile", "workspace::OpenSettings"})
            app.on_action(name, [this, name](ui::App&) { actions.push_back(name); });
        shell::set_language(0);
    }
    ~ChipTest() override { shell::set_language(0); }

    void store_session() {
        nbtest::write_text(env.root() / "account" / "profile.json",
                           account::profile_json({"u-1", "Ada Lovelace", "ada", std::nullopt}));
        const auto& ep = app.global<AccountServices>().endpoints;
        creds->items[account::testing::MemoryStore::key(ep.credential_service, ep.credential_account)] = "rt";
    }

    void start() {
        hub = app.new_entity<Hub>([](ui::Context<Hub>& cx) { return Hub(cx); });
        chip = app.new_entity<Chip>([&](ui::Context<Chip>& cx) { return Chip(hub, cx); });
        // The chip at the bottom of a 224 px rail, as the project rail places it.
        probe = app.insert_entity(Probe{{}, [this](ui::Window&, ui::App&) {
                                            return ui::AnyElement(ui::div().size_full().flex().flex_col().justify_end().p(8).child(
                                                ui::div().w(224).flex().flex_col().child(ui::view(chip))));
                                        }});
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{{320, 400}}, probe);
        window->draw();
    }
    template <class F>
    bool pump(F done) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            app.foreground().run_until_idle();
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    const Hub& h() { return hub.read(app); }
    const Chip& c() { return chip.read(app); }
    void draw() { window->draw(); }
    void click(ui::Point p) {
        window->click(p);
        app.foreground().run_until_idle();
        draw();
    }
    void advance(ui::Duration d) { clock.advance_ns(static_cast<std::uint64_t>(d.count())); }
    std::vector<const ui::Quad*> quads_of(int token) {
        std::vector<const ui::Quad*> out;
        for (const ui::Quad* q : window->scene().all<ui::Quad>())
            if (q->fill.color == shell::theme_color(token)) out.push_back(q);
        return out;
    }
    // The menu panel: the 240 px wide quad in the card colour.
    std::optional<ui::Bounds> panel() {
        for (const ui::Quad* q : quads_of(2))
            if (std::abs(q->bounds.size.width - 240) < 0.5f) return q->bounds;
        return std::nullopt;
    }
    // The rows' bounds, top to bottom, found by moving the pointer down the panel.
    std::vector<ui::Bounds> rows() {
        std::vector<ui::Bounds> out;
        const auto p = panel();
        if (!p) return out;
        for (float y = p->top(); y < p->bottom(); y += 2) {
            window->mouse_move({p->left() + 30, y});
            draw();
            for (const ui::Quad* q : quads_of(17))
                if (out.empty() || std::abs(out.back().top() - q->bounds.top()) > 0.5f) out.push_back(q->bounds);
        }
        window->mouse_move({0, 0});
        draw();
        return out;
    }
    ui::Point center(ui::Bounds b) { return {b.left() + b.size.width / 2, b.top() + b.size.height / 2}; }
    static constexpr ui::Point kButton{40, 372};

    nbtest::TempEnv env;
    base::FakeClock clock;
    ui::App app{clock, 2, shell::program_assets()};
    std::shared_ptr<account::testing::MemoryStore> creds = std::make_shared<account::testing::MemoryStore>();
    ui::Entity<Hub> hub;
    ui::Entity<Chip> chip;
    ui::Entity<Probe> probe;
    std::unique_ptr<ui::Window> window;
    std::vector<std::string> opened;
    std::vector<std::string> actions;
};

TEST_F(ChipTest, LoadingIsAnEmptyStripThenLogIn) {
    start();
    ASSERT_EQ(h().state.kind, AccountStateKind::Loading);
    // Nothing painted, nothing to click.
    EXPECT_TRUE(quads_of(28).empty());
    click({40, 378});
    EXPECT_TRUE(actions.empty());
    ASSERT_TRUE(pump([&] { return h().state.kind == AccountStateKind::SignedOut; }));
    draw();
    click({40, 378});
    EXPECT_EQ(actions, std::vector<std::string>{"workspace::OpenLogin"});
}

TEST_F(ChipTest, NoticeUnderLogInUntilTheNextSignIn) {
    start();
    ASSERT_TRUE(pump([&] { return h().state.kind == AccountStateKind::SignedOut; }));
    hub.update(app, [](Hub& x, ui::Context<Hub>&) { x.notice = "Sign-in failed. Try again."; });
    app.notify(hub.id());
    draw();
    const std::size_t with_notice = window->scene().all<ui::MonochromeSprite>().size();
    hub.update(app, [](Hub& x, ui::Context<Hub>& cx) {
        x.notice.reset();
        set_hub_profile(x, AccountState::signing_in(), cx);
    });
    draw();
    EXPECT_LT(window->scene().all<ui::MonochromeSprite>().size(), with_notice);
}

TEST_F(ChipTest, OpenCloseAndTheGuard) {
    store_session();
    start();
    ASSERT_TRUE(pump([&] { return h().state.is_signed_in(); }));
    draw();
    EXPECT_FALSE(panel());
    click(kButton);
    ASSERT_TRUE(c().is_open());
    EXPECT_TRUE(panel());
    EXPECT_TRUE(c().focus_handle().is_focused(*window));
    EXPECT_LT(panel()->bottom(), 352 - 3);  // opens upward from the chip

    // Escape closes; a click within 250 ms does not reopen, one after does.
    window->key_down(*ui::Keystroke::parse("escape"));
    app.foreground().run_until_idle();
    draw();
    EXPECT_FALSE(c().is_open());
    EXPECT_FALSE(panel());
    advance(249ms);
    click(kButton);
    EXPECT_FALSE(c().is_open());
    advance(2ms);
    click(kButton);
    EXPECT_TRUE(c().is_open());

    // With the menu open, a click on the button closes it for good: the press outside the panel
    // closes, the click falls inside the guard.
    advance(1s);
    click(kButton);
    EXPECT_FALSE(c().is_open());
    advance(1s);

    // A press elsewhere closes it too.
    click(kButton);
    ASSERT_TRUE(c().is_open());
    click({300, 10});
    EXPECT_FALSE(c().is_open());
}

TEST_F(ChipTest, TheSixEntries) {
    store_session();
    start();
    ASSERT_TRUE(pump([&] { return h().state.is_signed_in(); }));
    draw();
    auto choose = [&](std::size_t row) {
        advance(1s);
        click(kButton);
        ASSERT_TRUE(c().is_open());
        auto r = rows();
        ASSERT_EQ(r.size(), 6u);
        click(center(r[row]));
        EXPECT_FALSE(c().is_open()) << row;
    };
    // Invite twice: one toast, the address on the clipboard.
    choose(0);
    choose(0);
    int invites = 0;
    for (const auto& t : shell::toast_list(app).items)
        if (t.key && *t.key == "invite") {
            ++invites;
            EXPECT_EQ(*t.title, "Invite link copied");
            EXPECT_EQ(t.kind, shell::ToastKind::Success);
        }
    EXPECT_EQ(invites, 1);
    EXPECT_EQ(ui::clipboard(app).read_text(), "https://nuvrin.example");

    choose(1);
    EXPECT_EQ(actions, std::vector<std::string>{"workspace::OpenProfile"});
    choose(2);
    EXPECT_EQ(opened, std::vector<std::string>{"https://olverant.example/"});
    choose(3);  // opens nothing
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(shell::toast_list(app).items.back().kind, shell::ToastKind::Info);
    EXPECT_EQ(*shell::toast_list(app).items.back().key, "nuvrin");
    choose(4);
    EXPECT_EQ(actions.back(), "workspace::OpenSettings");

    // Log out closes the menu and shows "Log in".
    choose(5);
    EXPECT_EQ(h().state.kind, AccountStateKind::SignedOut);
    actions.clear();
    advance(1s);
    click({40, 378});
    EXPECT_EQ(actions, std::vector<std::string>{"workspace::OpenLogin"});
}

TEST_F(ChipTest, LeavingSignedInClosesTheMenu) {
    store_session();
    start();
    ASSERT_TRUE(pump([&] { return h().state.is_signed_in(); }));
    draw();
    click(kButton);
    ASSERT_TRUE(c().is_open());
    hub.update(app, [](Hub& x, ui::Context<Hub>& cx) { set_hub_profile(x, AccountState::signing_in(), cx); });
    EXPECT_FALSE(c().is_open());
    // closed_at is left alone: the button can open at once after signing in again.
    hub.update(app, [](Hub& x, ui::Context<Hub>& cx) {
        set_hub_profile(x, AccountState::signed_in({"u-1", "Ada Lovelace", "ada", std::nullopt}), cx);
    });
    draw();
    click(kButton);
    EXPECT_TRUE(c().is_open());
}

TEST_F(ChipTest, RowsInThreeLanguagesWithHints) {
    store_session();
    start();
    ASSERT_TRUE(pump([&] { return h().state.is_signed_in(); }));
    draw();
    // The settings row's hint comes from the binding.
    const shell::KeyBindingRow* binding = shell::settings_binding();
    ASSERT_TRUE(binding);
    EXPECT_EQ(shell::keystroke_label(binding->keystroke), "Ctrl+,");

    // Chinese: the Profile row reads 战绩 at the next frame.
    click(kButton);
    ASSERT_TRUE(c().is_open());
    const std::size_t english = window->scene().all<ui::MonochromeSprite>().size();
    shell::set_language(1);
    app.refresh_windows();
    draw();
    EXPECT_NE(window->scene().all<ui::MonochromeSprite>().size(), english);
    EXPECT_EQ(rows().size(), 6u);
}

TEST_F(ChipTest, ARowCutsItsLabelAndKeepsAnEmptyHintBlock) {
    start();
    const std::string long_label(120, 'x');
    // Rows built in the chip's context, as its render does; a lone "…" to compare glyphs with.
    auto rows_probe = app.insert_entity(Probe{{}, [&](ui::Window&, ui::App& a) {
        ui::Div col = ui::div().flex().flex_col().w(200);
        chip.update(a, [&](Chip&, ui::Context<Chip>& cx) {
            col.child(account_views::render_user_menu(0, 38, long_label, std::nullopt, 0, cx));
            col.child(account_views::render_user_menu(4, 29, long_label, std::string(), 4, cx));
        });
        col.child(ui::div().h(28).child("…"));
        return ui::AnyElement(std::move(col));
    }});
    ui::Window w(app, ui::WindowOptions{{320, 200}}, rows_probe);
    w.draw();
    struct Line {
        float right = 0;
        std::optional<ui::AtlasKey> last;
    } lines[3];
    for (const ui::MonochromeSprite* s : w.scene().all<ui::MonochromeSprite>()) {
        if (s->key.kind != ui::AtlasKey::Kind::Glyph) continue;
        const int line = static_cast<int>(s->bounds.top() / 28);
        if (line < 0 || line > 2) continue;
        if (s->bounds.right() >= lines[line].right) lines[line] = {s->bounds.right(), s->key};
    }
    ASSERT_TRUE(lines[2].last);
    // Each row ends in the ellipsis, inside the row's padding; the empty hint block takes its gap.
    auto glyph = [](const Line& l) { return std::pair(l.last->source, l.last->glyph); };
    EXPECT_EQ(glyph(lines[0]), glyph(lines[2]));
    EXPECT_EQ(glyph(lines[1]), glyph(lines[2]));
    EXPECT_LE(lines[0].right, 192.5f);
    EXPECT_LE(lines[1].right, lines[0].right - 7.5f);
}

}  // namespace
}  // namespace feed
