// The profile's figures as plain functions: streaks, peak, sums that saturate, the text forms in
// three languages, and the ten session figures over a real hive listing and tool-call log.
#include "app/feed/profile.hpp"

#include <gtest/gtest.h>

#include "app/shell/texts.hpp"
#include "app/widgets/counts.hpp"

#include <chrono>
#include <thread>

#include "account/tests/support/memory_store.hpp"
#include "app/shell/desktop.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/overlay/image.hpp"
#include "ui/text_input/text_input.hpp"

namespace feed {
namespace {

// Builds a summary whose days carry their tokens in the first field of Day and a 7 in the fifth.
// The 7 stands on empty days too, so a figure that counted the fifth field would show up: day 11
// with 0 tokens must still break a streak, and the sum in the peak test must stay 19. A day listed
// twice keeps its last entry.
account::UsageSummary summary(std::int64_t today, std::initializer_list<std::pair<std::int64_t, std::uint64_t>> days) {
    account::UsageSummary s;
    s.today = today;
    for (auto [d, tokens] : days) s.days[d] = account::Day{tokens, 0, 0, 0, 7};
    return s;
}

// Switches the process-wide text language for one scope. The destructor sets 0, the language of
// the English expectations, rather than what was set before, so nested scopes would not restore
// the outer one.
struct Language {
    explicit Language(std::uint8_t l) { shell::set_language(l); }
    ~Language() { shell::set_language(0); }
};

// The first three rows move today over the same days. With today 12 the walk back stops at the
// empty day 11 and gives 1; with 13 it may start from day 12; with 14 both today and yesterday are
// empty, so the current streak is 0 while the longest stays 1. The rows at the smallest int64
// guard the subtraction: taking one more day off there would be signed overflow.
TEST(ProfileFigures, Streaks) {
    struct Case {
        std::int64_t today;
        // Bound inside the braces of the array, each list's backing storage lives as long as the
        // array itself, so the loop below can still read it.
        std::initializer_list<std::pair<std::int64_t, std::uint64_t>> days;
        std::uint32_t current, longest;
    } cases[] = {
        {12, {{10, 5}, {11, 0}, {12, 3}}, 1, 1},
        {13, {{10, 5}, {11, 0}, {12, 3}}, 1, 1},  // counted from yesterday
        {14, {{10, 5}, {11, 0}, {12, 3}}, 0, 1},
        {13, {{11, 1}, {12, 1}, {13, 1}}, 3, 3},
        {14, {{11, 1}, {12, 1}, {13, 1}}, 3, 3},
        {15, {{11, 1}, {12, 1}, {13, 1}}, 0, 3},
        {0, {{-2, 1}, {-1, 1}, {0, 1}}, 3, 3},  // before 1970: plain day arithmetic
        {5, {}, 0, 0},
        {12, {{9, 1}, {10, 1}, {12, 1}}, 1, 2},  // a gap ends the walk back
        // the first day there is: the walk stops there
        {std::numeric_limits<std::int64_t>::min(), {{std::numeric_limits<std::int64_t>::min(), 1}}, 1, 1},
        {std::numeric_limits<std::int64_t>::min() + 1, {{std::numeric_limits<std::int64_t>::min(), 1}}, 1, 1},
        {std::numeric_limits<std::int64_t>::min(), {}, 0, 0},
    };
    for (const Case& c : cases) {
        const auto s = summary(c.today, c.days);
        EXPECT_EQ(current_streak(s), c.current) << c.today;
        EXPECT_EQ(longest_streak(s), c.longest) << c.today;
    }
}

TEST(ProfileFigures, PeakKeepsTheEarlierOfTwoAndSumsSaturate) {
    // Days 11 and 13 tie at 8 tokens, so the result tells whether a later equal day replaces the
    // first. The sum is 0 + 8 + 3 + 8 = 19.
    auto s = summary(20, {{10, 0}, {11, 8}, {12, 3}, {13, 8}});
    ASSERT_TRUE(peak_day(s));
    EXPECT_EQ(peak_day(s)->day, 11);
    EXPECT_EQ(peak_day(s)->total, 8u);
    EXPECT_EQ(lifetime_tokens(s), 19u);
    // A summary whose days are all zero has no peak, the same as having no days; account_figures
    // then has to show "0" by itself.
    EXPECT_FALSE(peak_day(summary(20, {{10, 0}})));

    // One below the maximum: big + big would wrap round to the maximum minus 3, a plausible
    // looking number, so a lost overflow check shows at once. Day 1 saturates within the day, and
    // adding day 2 checks that the lifetime sum stays at the maximum.
    const std::uint64_t big = std::numeric_limits<std::uint64_t>::max() - 1;
    account::UsageSummary huge;
    huge.days[1] = account::Day{big, big, 0, 0, 0};
    huge.days[2] = account::Day{big, 0, 0, 0, 0};
    EXPECT_EQ(day_total(huge.days[1]), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(lifetime_tokens(huge), std::numeric_limits<std::uint64_t>::max());
}

TEST(ProfileFigures, TextForms) {
    // The second argument is the share and the sum of the three is the whole: 300 / (100 + 300 +
    // 100) is 60%, and 1 / 3 gives 33%. A whole of zero yields a dash instead of a division.
    EXPECT_EQ(cache_hit_text(100, 300, 100), "60%");
    EXPECT_EQ(cache_hit_text(2, 1, 0), "33%");
    EXPECT_EQ(cache_hit_text(0, 0, 0), "\u2014");
    // At 2^62 the whole is 2^63 and still fits in 64 bits, so this case strains the multiplication
    // and not the sum.
    const std::uint64_t big = std::uint64_t{1} << 62;
    EXPECT_EQ(cache_hit_text(big, big, 0), "50%");  // cache read × 100 needs more than 64 bits

    // Smaller units are cut, not rounded: 3599 stays at 59 minutes, and 3725 is 3600 + 120 + 5,
    // shown as 1 hour 2 minutes with the 5 seconds dropped. From one hour up the minutes are shown
    // even when they are 0.
    struct Case {
        std::uint64_t s;
        const char *en, *zh, *ja;
    } durations[] = {{59, "59s", "59 秒", "59秒"},
                     {60, "1m", "1 分", "1分"},
                     {3599, "59m", "59 分", "59分"},
                     {3600, "1h 0m", "1 小时 0 分", "1時間0分"},
                     {3725, "1h 2m", "1 小时 2 分", "1時間2分"}};
    for (const Case& c : durations) {
        EXPECT_EQ(duration_text(c.s), c.en);
        {
            // The inner block ends this guard before the Japanese one starts. That one lasts to
            // the end of the loop body, so the next round begins in English again.
            Language zh(1);
            EXPECT_EQ(duration_text(c.s), c.zh);
        }
        Language ja(2);
        EXPECT_EQ(duration_text(c.s), c.ja);
    }
    // A ratio out of zero is a dash, so "0 of 0" never appears. Chinese and Japanese share the
    // slash form.
    EXPECT_EQ(ratio_text(2, 5), "2 of 5");
    EXPECT_EQ(ratio_text(0, 0), "\u2014");
    {
        Language zh(1);
        EXPECT_EQ(ratio_text(2, 5), "2 / 5");
        EXPECT_EQ(day_count_text(3), "3 天");
    }
    EXPECT_EQ(day_count_text(0), "0 days");
    EXPECT_EQ(day_count_text(1), "1 day");
    {
        Language ja(2);
        EXPECT_EQ(ratio_text(2, 5), "2 / 5");
        EXPECT_EQ(day_count_text(0), "0日");
    }
    // No start gives a dash, while a start without an end gives "0s". An end before the start is
    // also "0s"; an unsigned difference would otherwise turn 50 - 100 into a huge time. The last
    // line is 3825 - 100 = 3725 seconds.
    EXPECT_EQ(session_duration_text(std::nullopt, 100), "\u2014");
    EXPECT_EQ(session_duration_text(100, std::nullopt), "0s");
    EXPECT_EQ(session_duration_text(100, 50), "0s");
    EXPECT_EQ(session_duration_text(100, 3825), "1h 2m");

    // One decimal is kept for small figures and dropped when it is zero, as in 1.5K and 1K. Larger
    // ones are rounded to whole units: 99,960 becomes 100K, and the 64-bit maximum, about
    // 18446744073.7 billion, ends in 074B because B is the largest unit.
    struct Count {
        std::uint64_t n;
        const char* text;
    } counts[] = {{0, "0"},        {999, "999"},          {1000, "1K"},          {1500, "1.5K"},
                  {250'000, "250K"}, {3'000'000, "3M"}, {99'960, "100K"},      {1'234'567'890, "1.2B"},
                  {std::numeric_limits<std::uint64_t>::max(), "18446744074B"}};
    for (const Count& c : counts) EXPECT_EQ(widgets::compact_count(c.n), c.text) << c.n;
}

TEST(ProfileFigures, AccountFigures) {
    // A null summary still gives the five labels, but without values, so the page can tell "not
    // known yet" from zero.
    auto none = account_figures(nullptr);
    ASSERT_EQ(none.size(), 5u);
    for (const Figure& f : none) EXPECT_FALSE(f.value);
    EXPECT_EQ(none[0].label, "Lifetime tokens");

    // A known but empty account shows zeros throughout, with no dash and no missing value; the
    // dereference below relies on that.
    account::UsageSummary empty;
    empty.today = 100;
    auto zero = account_figures(&empty);
    std::vector<std::string> values;
    for (const Figure& f : zero) values.push_back(*f.value);
    EXPECT_EQ(values, (std::vector<std::string>{"0", "0", "0s", "0 days", "0 days"}));

    // The sum is 1500 + 250,000 + 1 = 251,501, which rounds to 252K. The longest time comes from
    // the summary's own field and is not worked out from the days.
    auto s = summary(13, {{11, 1500}, {12, 250'000}, {13, 1}});
    s.longest = 3725;
    values.clear();
    for (const Figure& f : account_figures(&s)) values.push_back(*f.value);
    EXPECT_EQ(values, (std::vector<std::string>{"252K", "250K", "1h 2m", "3 days", "3 days"}));
}

// Checks the ten figures in their order. The hit rate is 300 / (100 + 300 + 100) = 60%; the 1500
// output tokens stay out of it. Times 1000 and 4725 are 3725 seconds apart.
TEST(ProfileFigures, SessionFigures) {
    hive::SessionTracker t;
    t.prompts = 4;
    t.responses = 9;
    t.input_tokens = 100;
    t.output_tokens = 1500;
    t.cache_read_tokens = 300;
    t.cache_creation_tokens = 100;
    t.first_at = 1000;
    t.last_at = 1000 + 3725;
    // Two of five bees are Returned, hence "2 of 5". The Lost one belongs to the whole but not to
    // the part.
    std::vector<hive::Bee> bees(5);
    bees[0].state = bees[1].state = hive::BeeState::Returned;
    bees[2].state = hive::BeeState::Lost;
    world::Mind log;
    // Of the seven places, the three with a last field of true do not enter the "2 of 4": the
    // whole equals the four others, and the part equals those among them with a nonzero w (1 and
    // 2).
    for (const char* f : {"a", "b", "c"}) log.places.push_back(world::Place{f, 0, 0, 0, 1, 0, true});
    for (std::uint32_t w : {1u, 0u, 2u, 0u}) log.places.push_back(world::Place{"f", 0, 0, 0, 1, w, false});
    std::vector<std::string> values;
    for (const Figure& f : session_figures(t, bees, log)) values.push_back(*f.value);
    EXPECT_EQ(values, (std::vector<std::string>{"4", "9", "100", "1.5K", "300", "100", "60%", "1h 2m", "2 of 5", "2 of 4"}));

    // Plain counters of an untouched session read "0", but the rate, the time and both ratios read
    // as dashes, since they have no whole or no start to be measured from.
    hive::SessionTracker fresh;
    values.clear();
    for (const Figure& f : session_figures(fresh, {}, world::Mind{})) values.push_back(*f.value);
    EXPECT_EQ(values, (std::vector<std::string>{"0", "0", "0", "0", "0", "0", "\u2014", "\u2014", "\u2014", "\u2014"}));
}

}  // namespace
}  // namespace feed

namespace feed {
namespace {

// A handle is 1 to 15 ASCII letters, digits or underscores; the longest good one here has 15
// characters and its neighbour in the bad list has 16. The slash between base and handle is added
// only when the base lacks it.
TEST(ProfileLinks, OnlyAValidHandleGetsALink) {
    EXPECT_EQ(x_profile_url("https://x.com/", "ada_l"), "https://x.com/ada_l");
    EXPECT_EQ(x_profile_url("https://x.com", "ada"), "https://x.com/ada");
    EXPECT_EQ(x_profile_url("https://x.com/", "A_1234567890bcd"), "https://x.com/A_1234567890bcd");  // 15
    // Dot segments, a path, a query, a fragment, "@", non-ASCII, too long, empty: no link.
    for (const char* bad : {"..", ".", "%2E%2E", "a/b?c#d", "@ada", "\u00e9v\u00e9", "A_1234567890bcde", "", "a-b", "a b", "a\nb"})
        EXPECT_EQ(x_profile_url("https://x.com/", bad), std::nullopt) << bad;
}

TEST(ProfileSession, LiveUntilTenMinutesOfSilence) {
    // The limit itself is outside: 599 seconds of silence is still live, 600 is not. A session
    // without a last time is not live.
    EXPECT_TRUE(session_is_live(1000, 1599));
    EXPECT_FALSE(session_is_live(1000, 1600));
    EXPECT_TRUE(session_is_live(2000, 1000));  // a clock behind the transcript: 0 s ago
    EXPECT_FALSE(session_is_live(std::nullopt, 1000));
}

}  // namespace
}  // namespace feed

namespace feed {
namespace {

// Lets a test hand any render function to a Window as its root view, by keeping it as a closure
// that render calls.
struct Probe : ui::View<Probe> {
    std::function<ui::AnyElement(ui::Window&, ui::App&)> build;
    ui::AnyElement render(ui::Window& w, ui::Context<Probe>& cx) { return build(w, cx); }
};

TEST(ProfileBody, HeaderPerStateAndTheEmptySessionCard) {
    nbtest::TempEnv env;
    // Declaration order matters from here on: locals are destroyed in reverse, so the window goes
    // before the app, and the app before its clock and the temporary folder.
    base::FakeClock clock;
    ui::App app{clock, 2, shell::program_assets()};
    app.set_global(AccountServices{std::make_shared<account::testing::MemoryStore>(), account::default_endpoints(), {},
                                   env.root() / "account"});
    auto hub = app.new_entity<Hub>([](ui::Context<Hub>& cx) { return Hub(cx); });
    auto feed = app.new_entity<Feed>([&](ui::Context<Feed>&) { return Feed(env.hive(), env.root()); });
    auto probe = app.insert_entity(Probe{{}, [&](ui::Window& w, ui::App& a) { return render_profile(feed, hub, "zsh", w, a); }});
    ui::Window window(app, ui::WindowOptions{{920, 800}}, probe);
    // Counts the SVG sprites of one asset in the scene drawn last. The exact width tells uses of
    // an icon apart, 14 for the button and 24 for the empty card, so a change of icon size in the
    // page must be repeated here.
    auto sprites_of = [&](const char* path, float size) {
        int n = 0;
        for (const ui::MonochromeSprite* s : window.scene().all<ui::MonochromeSprite>())
            n += s->key.kind == ui::AtlasKey::Kind::Svg && s->key.source == ui::asset_id(path) && s->bounds.size.width == size;
        return n;
    };
    // Puts the hub into a state, moves the fake clock on by a second and draws again, so that the
    // counts and bounds read next belong to the new state.
    auto set = [&](AccountState st, std::optional<std::string> notice) {
        hub.update(app, [&](Hub& h, ui::Context<Hub>& cx) {
            h.notice = notice;
            set_hub_profile(h, st, cx);
            cx.notify();
        });
        clock.advance_ms(1000);
        window.draw();
    };
    window.draw();
    clock.advance_ms(1000);  // past the entrance animation
    window.draw();
    ASSERT_EQ(hub.read(app).state.kind, AccountStateKind::Loading);
    EXPECT_EQ(sprites_of("icons/sign-in.svg", 14), 0);  // no log-in button while loading
    EXPECT_EQ(sprites_of("icons/terminal.svg", 24), 1);  // the empty session card
    set(AccountState::signing_in(), std::nullopt);
    EXPECT_EQ(sprites_of("icons/sign-in.svg", 14), 1);
    set(AccountState::signed_out(), "Sign-in failed. Try again.");
    EXPECT_EQ(sprites_of("icons/sign-in.svg", 14), 1);
    set(AccountState::signed_in({"u-1", "Ada", std::nullopt, std::nullopt}), std::nullopt);
    EXPECT_EQ(sprites_of("icons/sign-in.svg", 14), 0);
    // The handle links to its X page only when it is a real handle.
    std::vector<std::string> opened;
    // Collects the addresses in a list, so a click in the test starts no browser.
    ui::set_url_opener(app, [&](const std::string& u) { opened.push_back(u); });
    for (const char* handle : {"ada_l", "..", "a/../b"}) {
        set(AccountState::signed_in({"u-1", "Ada", handle, std::nullopt}), std::nullopt);
        // An unlinked handle has no element with this id, so no bounds are found and no click is
        // made. The single entry expected in opened confirms that just the first of the three
        // handles led anywhere.
        const auto at = window.element_bounds("profile-handle");
        EXPECT_EQ(at.has_value(), std::string_view(handle) == "ada_l") << handle;
        if (at) window.click(at->center());
    }
    EXPECT_EQ(opened, (std::vector<std::string>{"https://x.com/ada_l"}));
    // Let the hub's first pass end before the pool shuts down.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The hub's result arrives through the foreground queue, so the loop has to run that queue as
    // well as wait. The deadline uses the real clock, because the fake one is moved by hand; when
    // it passes, the loop ends without failing the test.
    while (hub.read(app).passes == 0 && std::chrono::steady_clock::now() < until) {
        app.foreground().run_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace
}  // namespace feed
