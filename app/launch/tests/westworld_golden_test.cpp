// Westworld on screen, light and dark: the recorded streams played through a real Feed into the
// Game View on a fake clock (60 frames a second, drawn only when the window wants a frame), then
// the scene rendered offscreen: the steady agent at frames 300 and 900, the burst mid-spray, the
// sixty-tool stream in the three languages, and the steady agent under reduced motion.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "app/feed/feed.hpp"
#include "app/game_view/game_view.hpp"
#include "app/launch/tests/support/game_golden.hpp"
#include "app/shell/launch.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/texts.hpp"
#include "base/json.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "hive/trace.hpp"

namespace game_view {
namespace {

namespace fs = std::filesystem;

constexpr ui::Size kSize{900, 520};
constexpr std::uint64_t kFrameNs = 1'000'000'000 / 60;
constexpr std::string_view kRecordedRoot = "/replay/project";

struct Line {
    std::uint64_t frame = 0;
    std::optional<base::Json> trace, usage;
};

std::vector<Line> load(const std::string& name) {
    std::vector<Line> out;
    std::ifstream in(fs::path(NB_SOURCE_DIR) / "app" / "game_view" / "tests" / "replay" / (name + ".jsonl"));
    std::string text;
    while (std::getline(in, text)) {
        auto j = base::parse_json(text);
        if (!j) continue;
        Line l;
        l.frame = base::get_u64(*j, "frame").value_or(0);
        if (const base::Json* t = base::find_key(*j, "trace")) l.trace = *t;
        if (const base::Json* u = base::find_key(*j, "usage")) l.usage = *u;
        out.push_back(std::move(l));
    }
    return out;
}

void append(const fs::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::app);
    f << bytes;
}

class Screen {
public:
    Screen(const std::string& stream, bool reduced) : lines_(load(stream)) {
        project_ = env_.root() / "project";
        transcript_ = env_.root() / "claude" / "replay.jsonl";
        fs::create_directories(project_);
        fs::create_directories(transcript_.parent_path());
        fs::create_directories(env_.hive());
        nbtest::write_text(transcript_, "");
        shell::set_reduced_motion(app_, reduced);
        feed_ = app_.insert_entity(feed::Feed(env_.hive(), project_));
        feed_.update(app_, [](feed::Feed& f, ui::Context<feed::Feed>& cx) { feed::refresh_feed(f, true, cx); });
        game_ = app_.new_entity<GameView>([&](ui::Context<GameView>& cx) { return GameView(feed_, cx, SoundPort{}); });
        window_.emplace(launchtest::game_window(app_, game_, kSize, "westworld", 400));
    }

    void run_to(std::uint64_t end) {
        ui::Window& w = window_->window();
        for (; frame_ < end; ++frame_) {
            bool fed = false;
            while (next_ < lines_.size() && lines_[next_].frame <= frame_) {
                feed(lines_[next_++]);
                fed = true;
            }
            if (fed) feed_.update(app_, [](feed::Feed& f, ui::Context<feed::Feed>& cx) { feed::refresh_feed(f, true, cx); });
            clock_.advance_ns(kFrameNs);
            app_.foreground().run_until_idle();
            if (w.needs_frame()) w.draw();
        }
    }

    ::testing::AssertionResult matches(const std::string& name) {
        // The last frame drawn is what a person sees; draw the current one for the picture.
        window_->window().draw();
        return window_->matches(name);
    }

private:
    void feed(const Line& line) {
        if (line.trace) {
            auto t = hive::trace_from_line(base::to_json(*line.trace));
            if (!t) return;
            t->at = clock_.now_ms();
            const auto move = [&](const fs::path& p) {
                const std::string s = p.string();
                return s.starts_with(kRecordedRoot) ? fs::path(project_.string() + s.substr(kRecordedRoot.size())) : p;
            };
            if (t->path) t->path = move(*t->path);
            if (t->cwd) t->cwd = move(*t->cwd);
            t->transcript = transcript_;
            append(env_.hive() / "trace.jsonl", hive::trace_to_line(*t) + "\n");
        }
        if (line.usage) {
            ++messages_;
            base::Json message{{"type", "assistant"},
                               {"timestamp", "2027-01-15T08:00:00Z"},
                               {"message", {{"id", fmt::format("m-{}", messages_)}, {"model", "claude-replay"}, {"usage", *line.usage},
                                            {"content", base::Json::array()}}}};
            append(transcript_, base::to_json(message) + "\n");
        }
    }

    nbtest::TempEnv env_;
    base::FakeClock clock_{1'800'000'000'000};
    ui::App app_{clock_, 0, shell::program_assets()};
    fs::path project_, transcript_;
    ui::Entity<feed::Feed> feed_;
    ui::Entity<GameView> game_;
    std::optional<ui::test::GoldenWindow> window_;
    std::vector<Line> lines_;
    std::size_t next_ = 0;
    std::uint64_t frame_ = 0, messages_ = 0;
};

class WestworldGolden : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { look_.emplace(GetParam(), 0, shell::GameMode::Westworld); }
    void TearDown() override { look_.reset(); }
    std::string name(const std::string& scene) const { return fmt::format("westworld_{}_{}", scene, GetParam()); }
    std::optional<launchtest::GameLook> look_;
};

TEST_P(WestworldGolden, SteadyAndReduced) {
    {
        Screen s("steady", false);
        s.run_to(300);
        EXPECT_TRUE(s.matches(name("steady_300")));
        s.run_to(900);
        EXPECT_TRUE(s.matches(name("steady_900")));
    }
    Screen r("steady", true);
    r.run_to(300);
    EXPECT_TRUE(r.matches(name("reduced")));
}

TEST_P(WestworldGolden, BurstMidSpray) {
    Screen s("burst", false);
    s.run_to(120);
    EXPECT_TRUE(s.matches(name("burst")));
}

TEST_P(WestworldGolden, ManyToolsInThreeLanguages) {
    for (const auto& [lang, tag] : {std::pair{0, "en"}, std::pair{1, "zh"}, std::pair{2, "ja"}}) {
        shell::set_language(static_cast<std::uint8_t>(lang));
        Screen s("many-tools", false);
        s.run_to(600);
        EXPECT_TRUE(s.matches(name(fmt::format("many_tools_{}", tag)))) << tag;
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, WestworldGolden, ::testing::Values("light", "dark"));

}  // namespace
}  // namespace game_view
