// The facepile: the commit count, the face-count choice, and the people popover in a headless
// window (its texts, rows, opening and closing on a fake clock, and a list of fifty people).
#include <gtest/gtest.h>

#include <set>

#include <fmt/format.h>

#include "app/git/avatars.hpp"
#include "app/git/people.hpp"
#include "app/git/tests/support/element_texts.hpp"
#include "app/git/tests/support/language_scope.hpp"
#include "app/git/tests/support/pump.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "git/tests/support/git_fixture.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/overlay/image.hpp"
#include "ui/window/window.hpp"

namespace git_ui {
namespace {

using git_ui::testing::LanguageScope;

// Six pixels a byte: a measure the table can count with.
float six(std::string_view text) { return 6.0f * static_cast<float>(text.size()); }

TEST(Facepile, CommitCountText) {
    struct Case {
        std::uint64_t n;
        const char *en, *zh, *ja;
    } cases[] = {
        {0, "0 commits", "0 个提交", "0コミット"},
        {1, "1 commit", "1 个提交", "1コミット"},
        {999, "999 commits", "999 个提交", "999コミット"},
        {1000, "1,000 commits", "1,000 个提交", "1,000コミット"},
        {1234567, "1,234,567 commits", "1,234,567 个提交", "1,234,567コミット"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(commit_count_text(c.n), c.en);
        LanguageScope zh(1);
        EXPECT_EQ(commit_count_text(c.n), c.zh);
        shell::set_language(2);
        EXPECT_EQ(commit_count_text(c.n), c.ja);
    }
}

TEST(Facepile, HowManyFacesFit) {
    // "12 commits" measures 60 px, so the count takes 68; "+5" 12 px, so the chip 25 − 7.
    const float faces4 = 4 * 25 - 3 * 7 + 8;  // 87
    struct Case {
        const char* name;
        std::optional<float> room;
        std::size_t people;
        std::uint64_t total;
        std::optional<FaceChoice> want;
    } cases[] = {
        {"no room given", std::nullopt, 3, 12, FaceChoice{3, true}},
        {"nine people: four faces and +5 with the count", faces4 + 18 + 68, 9, 12, FaceChoice{4, true}},
        {"no room for the count", faces4 + 18, 9, 12, FaceChoice{4, false}},
        {"three faces", 3 * 25 - 2 * 7 + 8 + 18, 9, 12, FaceChoice{3, false}},
        {"only the chip", 8 + 25, 9, 12, FaceChoice{0, false}},
        {"1 px short of the chip", 8 + 25 - 1, 9, 12, std::nullopt},
        {"no commits", 1000, 3, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = choose_faces(c.room, c.people, c.total, six);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
        if (!got) continue;
        EXPECT_EQ(got->faces, c.want->faces) << c.name;
        EXPECT_EQ(got->count, c.want->count) << c.name;
    }
    // Three people without a room: a 69 px box.
    EXPECT_TRUE(facepile_fits(69, false, 3, 3, 12, six));
    EXPECT_FALSE(facepile_fits(68.9f, false, 3, 3, 12, six));
}

TEST(Facepile, TextsOfThePopover) {
    struct Case {
        std::uint8_t lang;
        std::size_t n;
        const char* want;
    } cases[] = {
        {0, 1, "1 collaborator"}, {0, 2, "2 collaborators"}, {0, 0, "0 collaborators"},
        {1, 1, "1 位协作者"},     {1, 25, "25 位协作者"},    {2, 1, "1人のコラボレーター"},
    };
    for (const auto& c : cases) {
        LanguageScope l(c.lang);
        EXPECT_EQ(collaborators_text(c.n), c.want);
    }
    git::Person p;
    p.name = "Ada";
    p.commits = 1204;
    EXPECT_EQ(face_tip(p), "Ada · 1,204 commits");
}

git::Person person(int i, std::uint32_t commits = 1) {
    git::Person p;
    p.name = fmt::format("Person {}", i);
    p.email = fmt::format("p{}@example.com", i);
    p.commits = commits;
    p.newest_time = 1'700'000'000 - i * 86400;
    p.newest_hash = fmt::format("{:040x}", i + 1);
    return p;
}

// The bytes of a 1 × 1 PNG header: enough for the store, which the host decodes.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01", 24) + std::string(5, '\0');

struct Popover : ::testing::Test {
    git::testing::TempDir tmp;
    nbtest::ScopedEnv light{"BEES_APPEARANCE", "light"};
    base::FakeClock clock{1'700'000'000'000};
    ui::App app{clock, 2};
    ui::Entity<GitState> state;
    ui::Entity<Facepile> facepile;
    std::unique_ptr<ui::Window> window;
    std::vector<std::string> fetched;  // every image URL asked for, in order

    void SetUp() override {
        // One picture for the first person's Gravatar URL, 404 for the rest.
        ui::set_http_client(app, [this](const std::string& url, std::function<void(base::Result<ui::HttpResponse>)> done) {
            fetched.push_back(url);
            const bool known = url == avatar_url(AvatarHosts{}, {}, person(0));
            done(ui::HttpResponse{static_cast<std::uint16_t>(known ? 200 : 404), known ? kPng : "not found"});
        });
    }

    void open(std::size_t people) {
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
        GitState s;
        s.folder = tmp.path();
        auto list = std::make_shared<git::People>();
        for (std::size_t i = 0; i < people; ++i) list->people.push_back(person(static_cast<int>(i), static_cast<std::uint32_t>(people - i)));
        list->total_commits = 1234;
        s.people = list;
        state = app.insert_entity(std::move(s));
        AvatarSources none;
        none.cli_paths.clear();
        facepile = new_facepile(app, state, none);
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{{900, 700}}, facepile);
        settle();
    }
    void settle() { git_ui::testing::settle(*window, app); }
    const Facepile& f() { return facepile.read(app); }
    template <class F>
    void with(F fn) {
        facepile.update(app, [&](Facepile& v, ui::Context<Facepile>& cx) { fn(v, cx); });
    }
    void toggle() {
        with([&](Facepile& v, auto& cx) { toggle_people_popover(v, *window, cx); });
    }
    void key(const char* k) {
        with([&](Facepile& v, auto& cx) { people_popover_key_down(v, ui::KeyDownEvent{*ui::Keystroke::parse(k)}, *window, cx); });
    }
    std::string texts() {
        ui::AnyElement root = facepile.update(app, [&](Facepile& v, ui::Context<Facepile>& cx) { return v.render(*window, cx); });
        return testing::joined_texts(root);
    }
};

TEST_F(Popover, OpensAndClosesOnTheClock) {
    open(3);
    EXPECT_EQ(texts(), "1,234 commits");  // the faces are pictures (Gravatar's, letters until they load)
    toggle();
    EXPECT_TRUE(f().popover_open);
    EXPECT_TRUE(f().focus_handle.is_focused(*window));
    settle();
    key("a");  // other keys pass
    EXPECT_TRUE(f().popover_open);
    key("escape");
    EXPECT_FALSE(f().popover_open);
    ASSERT_TRUE(f().closed_at);
    clock.advance_ms(100);
    toggle();  // within 250 ms of the close: ignored
    EXPECT_FALSE(f().popover_open);
    clock.advance_ms(200);
    toggle();
    EXPECT_TRUE(f().popover_open);
    // A press outside closes it; the click on the facepile that ends right after does nothing.
    with([](Facepile& v, auto& cx) { close_people_popover(v, cx); });
    EXPECT_FALSE(f().popover_open);
    toggle();
    EXPECT_FALSE(f().popover_open);
    // A press outside a closed popover records nothing.
    clock.advance_ms(1000);
    const auto closed = f().closed_at;
    with([](Facepile& v, auto& cx) { close_people_popover(v, cx); });
    EXPECT_EQ(f().closed_at, closed);
    // A close in the future counts as just now.
    with([&](Facepile& v, auto&) { v.closed_at = app.now() + std::chrono::seconds(5); });
    toggle();
    EXPECT_FALSE(f().popover_open);
}

TEST_F(Popover, AClickOnTheFacepileOpensItAndEscapeInTheWindowClosesIt) {
    open(3);
    const auto box = window->element_bounds("facepile");
    ASSERT_TRUE(box);
    const ui::Point middle{box->left() + box->size.width / 2, box->top() + box->size.height / 2};
    window->click(middle);
    settle();
    ASSERT_TRUE(f().popover_open);
    EXPECT_TRUE(window->element_bounds("people-popover"));
    window->key_down(*ui::Keystroke::parse("escape"));
    app.foreground().run_until_idle();
    EXPECT_FALSE(f().popover_open);
    // A click on the facepile while open: the press outside the card closes it, the click does not reopen.
    clock.advance_ms(300);
    window->click(middle);
    settle();
    ASSERT_TRUE(f().popover_open);
    window->click(middle);
    settle();
    EXPECT_FALSE(f().popover_open);
}

TEST_F(Popover, RowsShowNameMailCountAndAge) {
    open(2);
    git::Person p = person(7, 1204);
    p.newest_time = 1'700'000'000 - 2 * 86400;
    ui::AnyElement row = facepile.update(app, [&](Facepile& v, ui::Context<Facepile>&) { return ui::AnyElement(people_row(p, v, 1'700'000'000)); });
    EXPECT_EQ(testing::joined_texts(row), "Person 7|p7@example.com|1,204 commits|2 days ago");
}

TEST_F(Popover, FiftyPeopleScrollWithinTheCap) {
    open(50);
    toggle();
    settle();
    const auto& scroll = f().people_scroll;
    ASSERT_GT(scroll.item_height(), 0.0f);
    EXPECT_EQ(scroll.viewport_height(), 456.0f);
    EXPECT_FLOAT_EQ(scroll.content_height(), 50 * scroll.item_height());
    // Only the rows on show are built.
    EXPECT_LT(scroll.visible_range().end, 50u);
    EXPECT_GT(scroll.visible_range().size(), 5u);
    // Pictures are asked for once each, for the faces and the rows on show only.
    std::set<std::string> unique(fetched.begin(), fetched.end());
    EXPECT_EQ(unique.size(), fetched.size());
    EXPECT_EQ(fetched.size(), scroll.visible_range().size());  // the four faces are the first rows' people
    // The known picture is drawn for the first face and row; the 404s show their letters.
    const auto sprites = window->scene().all<ui::PolychromeSprite>();
    ASSERT_EQ(sprites.size(), 2u);
    EXPECT_EQ(ui::image_bytes(app, sprites[0]->key.source), kPng);
    // Three people: the list is as high as its rows.
    open(3);
    toggle();
    settle();
    EXPECT_FLOAT_EQ(f().people_scroll.viewport_height(), 3 * f().people_scroll.item_height());
}

}  // namespace
}  // namespace git_ui
