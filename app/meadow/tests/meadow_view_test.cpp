// The meadow view over real bee folders in a headless window on a fake clock: the listed bees,
// the chips and the activity sent to a real sound engine; the tags and where they stand; the
// card's 140 ms tween, its switches, reduce motion; and the card's texts in three languages.
#include "app/meadow/meadow.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "app/meadow/bee_card.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "hive/bee_writer.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "sound/engine.hpp"
#include "ui/window/window.hpp"

namespace meadow {
namespace {

namespace fs = std::filesystem;

// The base for start times. The fixture's clock begins 60 seconds later, so bees with small
// offsets have already started.
constexpr std::uint64_t kT0 = 1735786800;  // seconds

// Inside this unnamed namespace the name hides the struct meadow::Flight, so results of flight_of
// are used here without spelling their type.
enum class Flight { Flying, Returned, Lost };

// Describes one bee folder for write_bee. started counts seconds after kT0, and tools is the
// number of tool calls written to the log.
struct BeeSpec {
    std::string name;
    std::uint64_t started = 0;
    Flight state = Flight::Flying;
    std::string brief = "# Task\nDo it.\n";
    int tools = 0;
    // A text for the closing log line. A flying bee gets that line only if this is set; a returned
    // one gets it either way.
    std::optional<std::string> result = std::nullopt;
};

// Switches the interface language for one scope. The destructor goes back to language 0 and not to
// the previous one, so scopes must not be nested.
struct Language {
    explicit Language(std::uint8_t l) { shell::set_language(l); }
    ~Language() { shell::set_language(0); }
};

// Builds a meadow over real folders with no real time passing. The members stand in order of
// dependence: the clock comes before the engine and the app that receive it, and is destroyed
// after them.
class MeadowView : public ::testing::Test {
protected:
    nbtest::TempDir dir{"nb-meadow-view"};
    base::FakeClock clock{(kT0 + 60) * 1000};
    sound::SoundEngine engine{clock, {}};
    ui::App app{clock, 0};
    fs::path hive_dir = dir / "hive";
    ui::Entity<feed::Feed> feed;
    ui::Entity<Meadow> meadow;
    std::unique_ptr<ui::Window> window;

    // The engine goes in before a meadow exists, because a meadow sends its activity there from
    // the start.
    void SetUp() override {
        sound::install_engine(&engine);
        fs::create_directories(hive_dir);
    }
    // Releases from the outside in, window, then meadow, then feed, and runs the work still queued
    // before the engine is taken away. Reduced motion is switched off again here, so a test may
    // turn it on without cleaning up. One test calls this between its cases, so SetUp must be able
    // to follow it.
    void TearDown() override {
        window.reset();
        meadow = {};
        feed = {};
        app.foreground().run_until_idle();
        sound::install_engine(nullptr);
        shell::set_reduced_motion(app, false);
    }

    // Writes what the feed reads for a bee: the meta data, the brief and the log. The function
    // returns void because ASSERT_TRUE leaves through a plain return.
    void write_bee(const BeeSpec& b) {
        const fs::path d = hive_dir / b.name;
        fs::create_directories(d);
        hive::Meta m;
        m.name = b.name;
        m.branch = "bee/" + b.name;
        m.started_at = kT0 + b.started;
        // A bee without an end is flying. With an end, exit code 0 makes it returned and 1 makes
        // it lost.
        if (b.state != Flight::Flying) {
            m.finished_at = kT0 + b.started + 5;
            m.exit_code = b.state == Flight::Returned ? 0 : 1;
        }
        ASSERT_TRUE(hive::write_meta(d, m));
        nbtest::write_text(d / "brief.md", b.brief);
        std::ofstream log(d / "log.jsonl");
        for (int i = 1; i <= b.tools; ++i)
            log << R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Bash","input":{"description":"step )" << i
                << R"("}}]}})" << "\n";
        if (b.state == Flight::Returned || b.result) {
            // The counts written here reappear in the card: a bee with tools has 1 turn, and 2
            // input plus 1 output tokens show as 3.
            log << R"({"type":"result","subtype":")" << (b.state == Flight::Lost ? "error" : "success")
                << R"(","num_turns":)" << (b.tools ? 1 : 0) << R"(,"usage":{"input_tokens":2,"output_tokens":1})";
            // The text goes into the JSON unescaped, so a spec's result must hold no quotes,
            // backslashes or line breaks.
            if (b.result) log << R"(,"result":")" << *b.result << '"';
            log << "}\n";
        }
    }

    // Writes the folders first, then creates the feed, the meadow and the window, and draws one
    // frame. That frame has no painted bounds to work from, so tests that need tags call frame()
    // once more.
    void open(const std::vector<BeeSpec>& bees, ui::Size size = {1280, 720}) {
        for (const BeeSpec& b : bees) write_bee(b);
        feed = feed::create_feed(app, hive_dir, dir / "proj");
        // The loop's first refresh: the bees already there raise no launch.
        feed.update(app, [](feed::Feed& f, ui::Context<feed::Feed>& cx) { feed::refresh_feed(f, false, cx); });
        meadow = app.new_entity<Meadow>([&](ui::Context<Meadow>& cx) { return Meadow(feed, cx); });
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{size}, meadow);
        window->draw();
    }
    // One more frame, as the window would draw it when asked.
    void frame() {
        app.notify(meadow.id());
        // The notification comes first because a draw with nothing changed need not render the
        // view again.
        window->draw();
    }
    void advance_ms(std::uint64_t ms) { clock.advance_ns(ms * 1'000'000); }
    // Sets a bee's progress directly instead of deriving it from a log. The name must match the
    // bee's folder, and the notification is what makes the meadow render again.
    void set_progress(const std::string& name, float p) {
        feed.update(app, [&](feed::Feed& f, ui::Context<feed::Feed>& cx) {
            f.progress[name] = p;
            cx.notify();
        });
    }
    const Meadow& m() { return meadow.read(app); }
    // Empty when the last frame showed no such tag, so callers check it before reading the bounds.
    std::optional<ui::Bounds> tag(const std::string& name) { return window->element_bounds(ui::ElementId("tag-" + name)); }
    // Needs a drawn frame in which the tag is visible. It clicks close to the left edge at middle
    // height and then runs the foreground, so the selection is settled on return.
    void click_tag(const std::string& name) {
        auto b = tag(name);
        ASSERT_TRUE(b) << name;
        window->click({b->origin.x + 4, b->origin.y + b->size.height / 2});
        app.foreground().run_until_idle();
    }
    void click_close() {
        auto b = window->element_bounds("close-bee-card");
        ASSERT_TRUE(b);
        window->click({b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2});
        app.foreground().run_until_idle();
    }
    // Reads the level as the engine holds it, which may be lower than the level the meadow sent.
    float activity() { return engine.control()->activity.load(); }
};

// Checks list, counts and sound together for each hive. The list runs from the newest start to the
// oldest and shows eight of the ten returned bees, while the counts still cover all ten.
TEST_F(MeadowView, BeeListCountsAndActivity) {
    struct Case {
        const char* what;
        std::vector<BeeSpec> bees;
        std::vector<std::pair<std::string, std::uint64_t>> listed;  // name, index
        BeeCounts counts;
        float activity;
    };
    std::vector<BeeSpec> ten;
    for (int i = 0; i < 10; ++i) ten.push_back({"r" + std::to_string(i), static_cast<std::uint64_t>(i), Flight::Returned});
    std::vector<BeeSpec> mixed = ten;
    // Both are older than the eight newest returned bees, yet stay in the list. old-lost started a
    // second after old-fly and so comes before it, at index 8.
    mixed.push_back({"old-fly", 0, Flight::Flying});
    mixed.push_back({"old-lost", 1, Flight::Lost});
    std::vector<BeeSpec> five;
    for (int i = 0; i < 5; ++i) five.push_back({"f" + std::to_string(i), static_cast<std::uint64_t>(i), Flight::Flying});
    const Case cases[] = {
        {"none", {}, {}, {0, 0, 0}, 0.3f},
        {"ten returned", ten, {{"r9", 0}, {"r8", 1}, {"r7", 2}, {"r6", 3}, {"r5", 4}, {"r4", 5}, {"r3", 6}, {"r2", 7}}, {0, 10, 0}, 0.3f},
        {"old flying and lost always listed",
         mixed,
         {{"r9", 0}, {"r8", 1}, {"r7", 2}, {"r6", 3}, {"r5", 4}, {"r4", 5}, {"r3", 6}, {"r2", 7}, {"old-lost", 8}, {"old-fly", 9}},
         {1, 10, 1},
         0.55f},
        {"two flying", {{"a", 0}, {"b", 1}}, {{"b", 0}, {"a", 1}}, {2, 0, 0}, 0.8f},
        {"five flying: 1.05 sent, 1 kept", five, {{"f4", 0}, {"f3", 1}, {"f2", 2}, {"f1", 3}, {"f0", 4}}, {5, 0, 0}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs an empty hive on disk and a new feed, so the fixture is taken down and
        // set up by hand around the removal of the folder.
        TearDown();
        fs::remove_all(hive_dir);
        SetUp();
        open(c.bees);
        const feed::Feed& f = feed.read(app);
        std::vector<std::pair<std::string, std::uint64_t>> listed;
        for (const MeadowBee& b : meadow_bees(f)) listed.emplace_back(b.name, b.index);
        EXPECT_EQ(listed, c.listed);
        const BeeCounts n = bee_counts(f);
        EXPECT_EQ(n.flying, c.counts.flying);
        EXPECT_EQ(n.home, c.counts.home);
        EXPECT_EQ(n.lost, c.counts.lost);
        // The level is 0.3 with nothing flying, 0.55 with one bee and 0.8 with two. Those steps of
        // 0.25 do not go on for ever: five bees give 1.05, not 1.55.
        EXPECT_FLOAT_EQ(activity(), c.activity);
    }
    // The meadow's own figure may pass 1; the cap seen above is applied on the engine's side.
    EXPECT_FLOAT_EQ(activity_level(5), 1.05f);
}

TEST_F(MeadowView, TagsStandOverTheirBees) {
    // With the newest first, the order is new, lost, fly, home, at indices 0 to 3.
    open({{"home", 0, Flight::Returned}, {"fly", 1, Flight::Flying}, {"lost", 2, Flight::Lost}, {"new", 3, Flight::Flying}});
    // The first render had no paint before it: no tags yet.
    EXPECT_FALSE(tag("fly"));
    frame();
    ASSERT_TRUE(tag("fly"));
    EXPECT_TRUE(tag("lost"));
    EXPECT_FALSE(tag("home"));  // returned bees get none, but use up list positions

    const feed::Feed& f = feed.read(app);
    // Equals the bounds of the window's canvas, so positions computed by hand and positions in the
    // window can be compared below.
    const SceneBounds b{true, 0, 0, 1280, 720};
    // Progress 0.004 is 0.4 percent and rounds down to 0%. Further down, 0.995 is 99.5 percent and
    // rounds up to 100%.
    set_progress("fly", 0.004f);
    set_progress("lost", 0.995f);
    // Removes the entry altogether, which is different from an entry of 0 but has to look the
    // same.
    feed.update(app, [](feed::Feed& ff, auto&) { ff.progress.erase("new"); });
    const std::vector<BeeTag> tags = bee_tags(meadow_bees(f), f, b, 0, 1);
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_EQ(tags[0].name, "new");
    EXPECT_EQ(tags[0].detail, "0%");
    EXPECT_EQ(tags[1].name, "lost");
    // A lost bee shows its state in place of a percentage, whatever its progress says.
    EXPECT_EQ(tags[1].detail, "lost");
    EXPECT_EQ(tags[2].name, "fly");
    EXPECT_EQ(tags[2].detail, "0%");
    // "fly" is entry 2 (after "new" and "lost"; "home" is entry 3): its flight bends +1.6 cells.
    const Camera cam = place_camera(1280, 720, 0, 1);
    const ui::Point at = flight_at(flight_of("fly", 2), 0.004f);
    // The tag starts 32 window pixels left of the flight point. Its vertical place below is 4
    // sprite pixels above the bee sprite's top, 19 against 15, and then 24 window pixels higher.
    // Neither value includes the bee's bobbing, so the tag does not jitter.
    EXPECT_FLOAT_EQ(tags[2].left, (16 * at.x - cam.left) * cam.g - 32);
    EXPECT_FLOAT_EQ(tags[2].top, (16 * (at.y + 0.4f) - 19 - cam.top) * cam.g - 24);
    // Without a progress entry the bee sits at the hive.
    const ui::Point hive = flight_at(flight_of("new", 0), 0);
    EXPECT_FLOAT_EQ(tags[0].left, (16 * hive.x - cam.left) * cam.g - 32);
    EXPECT_EQ(flight_of("fly", 2).side, 1.6f);
    // Index 3 gives ceil(1.5) = 2 steps of 1.6, negative because the index is odd. Index 2 gives
    // ceil(1) = 1 step, positive.
    EXPECT_EQ(flight_of("x", 3).side, -3.2f);

    set_progress("fly", 0.995f);
    EXPECT_EQ(bee_tags(meadow_bees(f), f, b, 0, 1)[2].detail, "100%");
    // Bounds that are not marked present mean that nothing was painted yet, so there is no place
    // to put a tag.
    EXPECT_TRUE(bee_tags(meadow_bees(f), f, SceneBounds{}, 0, 1).empty());

    // The window's tag sits where the painter's bee is.
    window->draw();
    const auto shown = bee_tags(meadow_bees(f), f, b, 0, 1);
    auto fly = tag("fly");
    ASSERT_TRUE(fly);
    EXPECT_NEAR(fly->origin.x, shown[2].left, 0.01);
    EXPECT_NEAR(fly->origin.y, shown[2].top, 0.01);
}

// Earlier tags keep their place and later ones move up. The steps of 26 pixels in the expected
// tops are the least vertical distance between two tags on one spot.
TEST(BeeTags, StackedAboveTheOnesTheyWouldCoverOrHidden) {
    const auto tag = [](const char* name, float left, float top) {
        BeeTag t;
        t.name = name;
        t.left = left;
        t.top = top;
        // With this width, tags 85 apart leave a gap of 5, which is too little, while 90 apart
        // leave 10, which is enough.
        t.width = 80;
        return t;
    };
    struct Case {
        const char* what;
        std::vector<BeeTag> in;
        // In the last two cases the third tag first moves from 100 to 74. Beside a tag at 48 that
        // is 26 away and fits; beside one at 50 it is 24 away, so it moves on to 50 - 26 = 24. A
        // tag at 20 would have to go to -6, above the scene, and is dropped.
        std::vector<std::pair<std::string, float>> out;  // name, top
    } cases[] = {
        {"apart", {tag("a", 0, 100), tag("b", 90, 100), tag("c", 0, 74)}, {{"a", 100}, {"b", 100}, {"c", 74}}},
        {"one over the other", {tag("a", 10, 100), tag("b", 20, 104)}, {{"a", 100}, {"b", 74}}},
        {"three on one spot", {tag("a", 10, 100), tag("b", 10, 100), tag("c", 12, 98)}, {{"a", 100}, {"b", 74}, {"c", 48}}},
        {"closer than the gap", {tag("a", 0, 100), tag("b", 85, 100)}, {{"a", 100}, {"b", 74}}},
        {"no room above: hidden", {tag("a", 10, 20), tag("b", 10, 20), tag("c", 300, 20)}, {{"a", 20}, {"c", 20}}},
        {"just fits between two", {tag("a", 0, 100), tag("b", 0, 48), tag("c", 0, 100)}, {{"a", 100}, {"b", 48}, {"c", 74}}},
        {"no room between two", {tag("a", 0, 100), tag("b", 0, 50), tag("c", 0, 100)}, {{"a", 100}, {"b", 50}, {"c", 24}}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Works in place: it changes the tops and removes the tags that find no room, which is why
        // the size is compared before the entries.
        stack_tags(c.in);
        ASSERT_EQ(c.in.size(), c.out.size());
        for (std::size_t i = 0; i < c.out.size(); ++i) {
            EXPECT_EQ(c.in[i].name, c.out[i].first);
            EXPECT_FLOAT_EQ(c.in[i].top, c.out[i].second);
        }
    }
}

TEST_F(MeadowView, TagsOfBeesAtTheHiveStandApart) {
    // Six bees just off: all at the hive, their tags on one spot.
    std::vector<BeeSpec> bees;
    for (int i = 0; i < 6; ++i) bees.push_back({fmt::format("bee-{}", i), static_cast<std::uint64_t>(i), Flight::Flying});
    open(bees);
    frame();
    std::vector<ui::Bounds> shown;
    for (const BeeSpec& b : bees)
        if (auto t = tag(b.name)) shown.push_back(*t);
    // Checked first, so that the pairs below cover six tags and not just the ones that happened to
    // show.
    ASSERT_EQ(shown.size(), 6u);
    for (std::size_t i = 0; i < shown.size(); ++i)
        for (std::size_t j = i + 1; j < shown.size(); ++j) {
            const ui::Bounds &a = shown[i], &b = shown[j];
            // Two tags are apart when they lie side by side or when at least kTagGap separates
            // them vertically. The 0.01 takes up rounding in single precision.
            const bool apart = a.right() <= b.left() || b.right() <= a.left() || a.bottom() + kTagGap <= b.top() + 0.01f ||
                               b.bottom() + kTagGap <= a.top() + 0.01f;
            EXPECT_TRUE(apart) << i << " " << j;
        }
    // In a short scene the ones that find no room wait, hidden.
    window->resize({1280, 200});
    frame();
    // The first frame after the resize still places its tags by the old bounds and records the new
    // ones while painting. The second places them by the new bounds.
    frame();
    std::size_t hidden = 0;
    // A missing tag is an empty optional, so its negation adds one to the count.
    for (const BeeSpec& b : bees) hidden += !tag(b.name);
    // Some tags must give way and some must stay; hiding the lot would also avoid overlaps.
    EXPECT_GT(hidden, 0u);
    EXPECT_LT(hidden, 6u);
}

TEST_F(MeadowView, CardOpensClosesAndSwitchesOnTheClock) {
    open({{"a", 0, Flight::Flying}, {"b", 1, Flight::Flying}});
    set_progress("a", 0.9f);  // apart, so that their tags do not overlap
    set_progress("b", 0.2f);
    frame();
    // Nothing moves yet, so any frame requested later comes from the card.
    ASSERT_FALSE(window->needs_frame());
    click_tag("a");
    EXPECT_EQ(m().selected_bee(), "a");
    window->draw();
    EXPECT_TRUE(window->element_bounds("close-bee-card"));
    EXPECT_TRUE(window->needs_frame());
    advance_ms(70);
    // Half of the 140 ms have passed. The false asks for the value without reduced motion.
    EXPECT_NEAR(m().card_value(app.now(), false), 0.5f, 1e-3);
    window->draw();
    EXPECT_TRUE(window->needs_frame());
    advance_ms(70);
    window->draw();
    EXPECT_FLOAT_EQ(m().card_value(app.now(), false), 1.0f);
    // The previous draw may still have asked for a follow-up, so the resting state is checked
    // after one more.
    window->draw();
    EXPECT_FALSE(window->needs_frame());  // at rest: no frames

    // The same tag closes from where it is; once at 0 the selection goes.
    click_tag("a");
    // Closed from the moment of the click, while the bee stays selected until the card has faded,
    // since the card still needs its content.
    EXPECT_FALSE(m().card_open());
    window->draw();
    advance_ms(140);
    window->draw();
    EXPECT_FALSE(m().selected_bee());
    EXPECT_FALSE(window->element_bounds("close-bee-card"));
    window->draw();
    EXPECT_FALSE(window->needs_frame());

    // Another tag while half open: switches and goes on from the same value.
    click_tag("a");
    window->draw();
    advance_ms(70);
    window->draw();
    // Clicked after 70 ms, when the value is 0.5. The check below shows that switching bees
    // neither restarts the movement nor jumps to its end.
    click_tag("b");
    EXPECT_EQ(m().selected_bee(), "b");
    EXPECT_NEAR(m().card_value(app.now(), false), 0.5f, 1e-3);

    // The close button.
    advance_ms(140);
    window->draw();
    click_close();
    EXPECT_FALSE(m().card_open());
    EXPECT_EQ(m().selected_bee(), "b");  // until the value reaches 0
    advance_ms(140);
    window->draw();
    EXPECT_FALSE(m().selected_bee());
}

// The border of the tag whose bounds these are, as painted.
std::optional<ui::Hsla> tag_border(const ui::Scene& scene, ui::Bounds b) {
    // Finds the quad by its origin and its 1 pixel border, because the scene does not know element
    // names. The result is empty if no such quad was painted.
    for (const ui::Quad* q : scene.all<ui::Quad>())
        if (std::abs(q->bounds.origin.x - b.origin.x) < 0.01f && std::abs(q->bounds.origin.y - b.origin.y) < 0.01f &&
            q->border_widths.top == 1)
            return q->border_color;
    return std::nullopt;
}

// Compares in RGBA because a colour can have several HSL forms; a grey, for example, is the same
// at any hue. The tolerance covers the conversion.
bool same(ui::Hsla a, ui::Hsla b) {
    const ui::Rgba x = a.to_rgba(), y = b.to_rgba();
    return std::abs(x.r - y.r) < 1e-4f && std::abs(x.g - y.g) < 1e-4f && std::abs(x.b - y.b) < 1e-4f && std::abs(x.a - y.a) < 1e-4f;
}

// Shows one bee card at a fixed eased value.
struct CardProbe : ui::View<CardProbe> {
    ui::Entity<feed::Feed> feed;
    ui::WeakEntity<Meadow> meadow;
    // Handed to bee_card as it is, so a stage half way through the movement can be looked at
    // without a clock or a tween.
    float e = 1;
    ui::AnyElement render(ui::Window&, ui::Context<CardProbe>& cx) {
        ui::Div root = ui::div().relative_position().size_full();
        // bee_card gives nothing for a name that is not in the feed, and the root then stays
        // empty.
        if (auto card = bee_card(feed.read(cx.app()), meadow, "a", e)) root.child(std::move(*card));
        return root;
    }
};

TEST_F(MeadowView, TheOpenCardsTagIsOutlinedAndHalfWayIsHalfFadedTwoPixelsDown) {
    open({{"a", 0, Flight::Flying}, {"b", 1, Flight::Flying}});
    set_progress("a", 0.9f);
    set_progress("b", 0.2f);
    frame();
    // The optionals are dereferenced without a check in the lines below, so both tags must be
    // there.
    ASSERT_TRUE(tag("a") && tag("b"));
    // Entry 23 is the border at rest, and entry 4 marks the tag whose card is open.
    EXPECT_TRUE(same(*tag_border(window->scene(), *tag("a")), shell::theme_color(23)));
    click_tag("a");
    window->draw();
    EXPECT_TRUE(same(*tag_border(window->scene(), *tag("a")), shell::theme_color(4)));
    EXPECT_TRUE(same(*tag_border(window->scene(), *tag("b")), shell::theme_color(23)));
    click_tag("a");  // closing: the outline goes at once
    window->draw();
    EXPECT_TRUE(same(*tag_border(window->scene(), *tag("a")), shell::theme_color(23)));

    // The first pair of braces initialises the base class. The probe holds the meadow weakly,
    // which is what the end of the test depends on.
    auto probe = app.new_entity<CardProbe>([&](ui::Context<CardProbe>&) { return CardProbe{{}, feed, meadow.downgrade(), 1}; });
    ui::Window w(app, ui::WindowOptions{{800, 600}}, probe);
    w.draw();
    const auto rest = w.element_bounds("close-bee-card");
    ASSERT_TRUE(rest);
    probe.update(app, [](CardProbe& p, ui::Context<CardProbe>& cx) {
        p.e = 0.5f;
        cx.notify();
    });
    w.draw();
    const auto half = w.element_bounds("close-bee-card");
    ASSERT_TRUE(half);
    // At half the value the card sits 2 pixels below its resting place.
    EXPECT_NEAR(half->origin.y - rest->origin.y, 2.0f, 1e-3);
    float opacity = 1;
    // The smallest opacity in the scene is that of the faded card; anything outside it is drawn at
    // 1.
    for (const ui::Primitive& p : w.scene().primitives()) opacity = std::min(opacity, p.opacity);
    EXPECT_FLOAT_EQ(opacity, 0.5f);
    EXPECT_FALSE(bee_card(feed.read(app), meadow.downgrade(), "gone", 1.0f));

    // The close button of a card whose meadow is gone does nothing.
    window.reset();
    // With the window gone and this handle cleared, the probe's weak reference no longer leads to
    // a meadow. The click goes to the probe's own window, at the place where the button was last
    // drawn.
    meadow = {};
    app.foreground().run_until_idle();
    w.click({half->origin.x + 2, half->origin.y + 2});
    app.foreground().run_until_idle();
}

TEST_F(MeadowView, ANewBeeOpensItsCardAtOnce) {
    open({});
    frame();
    write_bee({"fresh", 1, Flight::Flying});
    // The true is what separates a launch from the first load in open(): bees that appear in this
    // refresh count as newly launched, and the meadow opens the card of such a bee.
    feed.update(app, [](feed::Feed& f, ui::Context<feed::Feed>& cx) { feed::refresh_feed(f, true, cx); });
    app.foreground().run_until_idle();
    ASSERT_EQ(feed.read(app).hive.bees.size(), 1u);
    EXPECT_EQ(m().selected_bee(), "fresh");
    EXPECT_TRUE(m().card_open());
    // Counts the launch once, although the refresh and the selection may each cause a render.
    EXPECT_EQ(m().launches(), 1u);
    window->draw();
    EXPECT_TRUE(window->element_bounds("close-bee-card"));
}

TEST_F(MeadowView, ReduceMotionShowsAndRemovesTheCardWithoutFrames) {
    // Set before the meadow exists; TearDown switches it off again.
    shell::set_reduced_motion(app, true);
    open({{"a", 0, Flight::Flying}});
    frame();
    click_tag("a");
    window->draw();
    EXPECT_TRUE(window->element_bounds("close-bee-card"));
    // The card is complete in the first draw after the click, so no further frame is requested.
    EXPECT_FALSE(window->needs_frame());
    click_tag("a");
    window->draw();
    EXPECT_FALSE(window->element_bounds("close-bee-card"));
    // The value reaches 0 at once, so the same draw that removes the card also clears the
    // selection.
    EXPECT_FALSE(m().selected_bee());
    EXPECT_FALSE(window->needs_frame());
}

TEST_F(MeadowView, AVanishedBeeGivesNoCardAndKeepsTheSelection) {
    open({{"a", 0, Flight::Flying}});
    frame();
    click_tag("a");
    fs::remove_all(hive_dir / "a");
    feed.update(app, [](feed::Feed& f, ui::Context<feed::Feed>& cx) {
        // Empties the feed's list directly, without a refresh, so no other change reaches the
        // meadow along with it.
        f.hive.bees.clear();
        cx.notify();
    });
    window->draw();
    EXPECT_FALSE(window->element_bounds("close-bee-card"));
    // The selection outlives the bee, so rendering has to cope with a selected name that the feed
    // does not list.
    EXPECT_EQ(m().selected_bee(), "a");
}

TEST_F(MeadowView, CoverCentresTheCameraAndNaNIsZero) {
    open({{"a", 0, Flight::Flying}});
    // 0.36 of the width is covered, so the hive is centred in the 64 percent that stay open.
    meadow.update(app, [](Meadow& mm, ui::Context<Meadow>& cx) { mm.set_card_cover(0.36f, cx); });
    frame();
    frame();
    EXPECT_FLOAT_EQ(m().card_cover(), 0.36f);
    const feed::Feed& f = feed.read(app);
    const auto tags = bee_tags(meadow_bees(f), f, SceneBounds{true, 0, 0, 1280, 720}, 0.36f, 1);
    const Camera cam = place_camera(1280, 720, 0.36f, 1);
    // The open part is 0.64 * 1280 = 819.2 pixels and the zoom is 1, so left is floor(112 - 409.6)
    // = -298.
    EXPECT_EQ(cam.left, std::floor(112 - (0.64f * 1280 / cam.g) * 0.5f));
    auto a = tag("a");
    ASSERT_TRUE(a);
    EXPECT_NEAR(a->origin.x, tags[0].left, 0.01);
    meadow.update(app, [](Meadow& mm, ui::Context<Meadow>& cx) { mm.set_card_cover(std::nanf(""), cx); });
    // Without this a NaN would stay in the stored cover and never compare equal to a new value.
    EXPECT_EQ(m().card_cover(), 0.0f);
    meadow.update(app, [](Meadow& mm, ui::Context<Meadow>& cx) { mm.set_card_cover(3.0f, cx); });
    // Values above 1 are held at 1, the whole width.
    EXPECT_EQ(m().card_cover(), 1.0f);
}

// A project added to an open window: its ground, built on the pool, holds what its first paint
// shows at any window size and card cover, so that paint builds nothing on the UI thread. The
// default rectangle alone would not hold 1920 x 1080 with the card (13,824 cells).
TEST_F(MeadowView, TheFirstPaintFindsItsGroundBuiltOffTheUiThread) {
    struct Case {
        ui::Size size;
        float cover;
    } cases[] = {{{1920, 1080}, 0.4f}, {{1920, 1080}, 0}, {{1152, 778}, 0.42f}, {{1280, 720}, 0}, {{2560, 1440}, 0.36f}, {{640, 400}, 0}};
    // This open window stands for the running application; the meadows created in the loop are the
    // newly added projects.
    open({}, {1920, 1080});
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}x{} cover {}", c.size.width, c.size.height, c.cover));
        window->resize(c.size);
        // The window and its meadow take on the case's size and cover before the new meadow is
        // created, because that meadow chooses its ground rectangle before it has a window of its
        // own.
        meadow.update(app, [&](Meadow& mm, ui::Context<Meadow>& cx) { mm.set_card_cover(c.cover, cx); });
        frame();
        // Another folder, so another seed and a ground of its own.
        const std::string name = fmt::format("other-{}", n++);
        auto other_feed = feed::create_feed(app, dir / ("hive-" + name), dir / name);
        auto other = app.new_entity<Meadow>([&](ui::Context<Meadow>& cx) { return Meadow(other_feed, cx); });
        const auto cache = other.read(app).ground();
        // Meadows of one seed share a cache. A different cache shows that the new meadow cannot be
        // living off ground that is already there.
        ASSERT_NE(cache, m().ground());
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!cache->present && std::chrono::steady_clock::now() < until) {
            app.foreground().run_ready();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(cache->present);
        // Copies of the state before the first paint. Same rectangle and same mesh pointer
        // afterwards mean that the paint built nothing.
        const world::CellRect built = cache->rect;
        const auto mesh = cache->mesh;
        other.update(app, [&](Meadow& mm, ui::Context<Meadow>& cx) { mm.set_card_cover(c.cover, cx); });
        ui::Window shown(app, ui::WindowOptions{c.size}, other);
        shown.draw();
        ASSERT_TRUE(other.read(app).ground()->present);
        EXPECT_EQ(cache->rect, built);
        EXPECT_EQ(cache->mesh, mesh);
    }
    // Without a window the default rectangle is built, as before.
    EXPECT_EQ(first_paint_rect(std::nullopt, 1, 0), kDefaultGroundRect);
    // At zoom 1 with 0.4 covered, the camera sees cells -29..91 by -33..35. Aligned to blocks of 8
    // with a block of margin this becomes -40..103 by -48..47, which is 144 x 96 = 13,824 cells.
    EXPECT_EQ(cell_count(first_paint_rect(ui::Size{1920, 1080}, 1, 0.4f)), 13'824);
}

// The hive lists only folders whose names are UTF-8; a name of several-byte characters keys its
// tag by its bytes.
TEST_F(MeadowView, ANameOfWideCharactersKeysItsTag) {
    // Five characters in nine bytes: three for each of the first two, one for the hyphen and two
    // for the last.
    const std::string name = "蜜蜂-ä";
    open({{name, 0, Flight::Flying}});
    frame();
    EXPECT_TRUE(tag(name));
    click_tag(name);
    EXPECT_EQ(m().selected_bee(), name);
    auto t = bee_card_text(feed.read(app), name);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->name, name);
}

TEST_F(MeadowView, CardTexts) {
    const std::string seven_brief = "## Fix the parser\n\nline two\n";
    // Longer than the 640 characters that a brief may take up in the card, so it has to be cut.
    const std::string long_line(700, 'x');
    // Each line fits by itself, and the limit falls inside the third one.
    const std::string three = std::string(300, 'a') + "\n" + std::string(300, 'b') + "\n" + std::string(300, 'c') + "\n";
    const std::string four = three + "d\n";
    open({{"fresh", 0, Flight::Flying, seven_brief},
          {"one", 1, Flight::Returned, "# One\n", 1},
          {"seven", 2, Flight::Flying, "# Seven\n", 7},
          {"wide", 3, Flight::Flying, long_line},
          {"three", 4, Flight::Flying, three},
          {"four", 5, Flight::Flying, four},
          {"talky", 6, Flight::Returned, "x", 0, std::string(250, 'r')}});
    const feed::Feed& f = feed.read(app);

    auto fresh = bee_card_text(f, "fresh");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->state_text, "flying");
    EXPECT_EQ(fresh->title, "Fix the parser");
    // With no tool call in the log the card shows a line of its own instead of an empty list.
    EXPECT_EQ(fresh->log_rows, (std::vector<std::string>{"> taking off"}));
    EXPECT_FALSE(fresh->result);
    // Zero takes the plural; the single tool and turn of "one" below take the singular.
    EXPECT_EQ(fresh->counters, (std::vector<std::string>{"0 tools", "0 turns", "0 tokens", "bee/fresh"}));
    // The heading marks stay in the brief's rows, though the title above loses them, and the blank
    // line keeps its row.
    EXPECT_EQ(fresh->brief_rows, (std::vector<std::string>{"## Fix the parser", "", "line two"}));

    struct Lang {
        std::uint8_t language;
        std::vector<std::string> counters;
        const char* state;
    } langs[] = {{0, {"1 tool", "1 turn", "3 tokens", "bee/one"}, "home"},
                 {1, {"1 个工具", "1 轮", "3 个 token", "bee/one"}, "归巢"},
                 {2, {"1ツール", "1ターン", "3トークン", "bee/one"}, "帰巣"}};
    for (const Lang& l : langs) {
        // Texts are put together in the language set at the time of the call, so the guard must be
        // alive before bee_card_text runs.
        Language on(l.language);
        auto one = bee_card_text(f, "one");
        ASSERT_TRUE(one);
        EXPECT_EQ(one->counters, l.counters);
        EXPECT_EQ(one->state_text, l.state);
    }

    auto seven = bee_card_text(f, "seven");
    ASSERT_TRUE(seven);
    // The newest step comes first and four rows are shown, so steps 1 to 3 drop out.
    EXPECT_EQ(seven->log_rows, (std::vector<std::string>{"> Bash step 7", "> Bash step 6", "> Bash step 5", "> Bash step 4"}));

    auto wide = bee_card_text(f, "wide");
    ASSERT_EQ(wide->brief_rows.size(), 1u);
    // The ellipsis counts towards the limit: 639 + 1 = 640.
    EXPECT_EQ(wide->brief_rows[0], std::string(639, 'x') + "…");
    auto t3 = bee_card_text(f, "three");
    ASSERT_EQ(t3->brief_rows.size(), 3u);
    EXPECT_EQ(t3->brief_rows[1], std::string(300, 'b'));
    // Line breaks count as well: 300 + 1 + 300 + 1 leaves 38 of the 640, which is 37 letters and
    // the ellipsis.
    EXPECT_EQ(t3->brief_rows[2], std::string(37, 'c') + "…");
    auto t4 = bee_card_text(f, "four");
    ASSERT_EQ(t4->brief_rows.size(), 4u);
    // A fourth line of text is not shown; its row holds just the ellipsis.
    EXPECT_EQ(t4->brief_rows[3], "…");
    auto talky = bee_card_text(f, "talky");
    ASSERT_TRUE(talky->result);
    // Results have a shorter limit of 200 characters, again with the ellipsis included.
    EXPECT_EQ(*talky->result, std::string(199, 'r') + "…");
    EXPECT_FALSE(bee_card_text(f, "nobody"));

    // A carriage return before the line break is removed, and the final line break does not start
    // another row.
    EXPECT_EQ(brief_lines("a\r\nb\n"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(brief_lines("").empty());
    // A huge brief: the walk stops at the budget.
    const std::string huge = std::string(10'000'000, 'z') + "\n" + "next\n";
    EXPECT_EQ(brief_lines(huge).size(), 2u);

    // The bar has 20 places of 5 percent each, so 0.024 fills none of them and still reads 2%.
    // Values outside 0 to 1 are held at the ends and NaN counts as 0. The number is padded to
    // three places, which keeps the text equally long at any progress.
    struct Bar {
        float p;
        std::string text;
    } bars[] = {{0, "[....................]   0%"},
                {0.024f, "[....................]   2%"},
                {0.5f, "[##########..........]  50%"},
                {1, "[####################] 100%"},
                {1.7f, "[####################] 100%"},
                {-0.2f, "[....................]   0%"},
                {std::nanf(""), "[....................]   0%"}};
    for (const Bar& b : bars) EXPECT_EQ(progress_bar(b.p), b.text) << b.p;
}

}  // namespace
}  // namespace meadow
