/*
 * Turns recorded lines back into the files a Feed reads, then steps a fake clock and draws the
 * Game View when its window asks. Each frame appends the lines now due to the trace file or the
 * transcript, refreshes the feed, moves the clock, runs the waiting tasks and perhaps draws. A
 * drawn frame that shows a new event adds a line to the log, and that log with a closing state
 * line is the text compared with the stored dump.
 */
#include "app/game_view/tests/support/replay.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>

#include "hive/trace.hpp"

namespace game_view::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRoot = "/replay/project";

fs::path replay_dir() { return fs::path(NB_SOURCE_DIR) / "app" / "game_view" / "tests" / "replay"; }

// The stream closes on return, so the bytes are in the file before the feed is refreshed.
void append(const fs::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::app);
    f << bytes;
}

// The recorded path moved under the temporary project.
fs::path moved(const fs::path& recorded, const fs::path& project) {
    // The rest keeps its leading slash and is joined as text: /replay/project/src/a.cpp becomes
    // the project's path followed by /src/a.cpp. Paths outside the recorded root stay as they are.
    const std::string s = recorded.string();
    if (!s.starts_with(kRoot)) return recorded;
    return fs::path(project.string() + s.substr(kRoot.size()));
}

}  // namespace

std::vector<StreamLine> load_stream(const std::string& name) {
    std::vector<StreamLine> out;
    std::ifstream in(replay_dir() / (name + ".jsonl"));
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines and lines that do not parse are skipped. A line without a frame counts as
        // frame 0, so it is due at once.
        if (line.empty()) continue;
        auto j = base::parse_json(line);
        if (!j) continue;
        StreamLine s;
        s.frame = base::get_u64(*j, "frame").value_or(0);
        if (const base::Json* t = base::find_key(*j, "trace")) s.trace = *t;
        if (const base::Json* u = base::find_key(*j, "usage")) s.usage = *u;
        out.push_back(std::move(s));
    }
    return out;
}

Replay::Replay(const std::string& stream, ui::Size size, ui::AssetSource assets, HostFactory host)
    : app_(clock_, 0, std::move(assets)), stream_(load_stream(stream)) {
    project_ = env_.root() / "project";
    transcript_ = env_.root() / "claude" / "replay.jsonl";
    fs::create_directories(project_);
    fs::create_directories(transcript_.parent_path());
    fs::create_directories(env_.hive());
    // The transcript exists, empty, before the feed's first refresh, and each trace names it
    // later.
    nbtest::write_text(transcript_, "");
    shell::set_current_game_mode(shell::GameMode::Westworld);
    shell::set_reduced_motion(app_, true);
    feed_ = app_.insert_entity(feed::Feed(env_.hive(), project_));
    feed_.update(app_, [](feed::Feed& f, ui::Context<feed::Feed>& cx) { feed::refresh_feed(f, true, cx); });
    // The callbacks hold their own share of the lists, so a cue played while the view is torn down
    // still has somewhere to go.
    SoundPort port{[s = sounds_](std::uint64_t c) { s->cues.push_back(c); }, {}, [s = sounds_](std::uint8_t m) { s->music.push_back(m); }, {}};
    game_ = app_.new_entity<GameView>([&](ui::Context<GameView>& cx) { return GameView(feed_, cx, port); });
    if (host) {
        Host h = host(app_, game_, size);
        host_ = std::move(h.owner);
        window_ = h.window;
    } else {
        auto w = std::make_shared<ui::Window>(app_, ui::WindowOptions{size}, game_);
        window_ = w.get();
        host_ = std::move(w);
    }
    window_->draw();
    // This first draw counts, so draws() is 1 before any frame has run, and it writes nothing to
    // the log.
    ++draws_;
}

Replay::~Replay() {
    // The window was built on the application, so its owner is let go while the application and
    // both entities still live.
    window_ = nullptr;
    host_.reset();
}

void Replay::feed_line(const StreamLine& line) {
    if (line.trace) {
        auto t = hive::trace_from_line(base::to_json(*line.trace));
        if (!t) return;
        // The recorded time gives way to the fake clock's, so ages count from the moment the line
        // is fed.
        t->at = clock_.now_ms();
        if (t->path) t->path = moved(*t->path, project_);
        if (t->cwd) t->cwd = moved(*t->cwd, project_);
        t->transcript = transcript_;
        append(env_.hive() / "trace.jsonl", hive::trace_to_line(*t) + "\n");
    }
    if (line.usage) {
        // Counted up first, so the reports carry the ids m-1, m-2 and so on, none used twice in a
        // replay.
        ++messages_;
        base::Json message{{"type", "assistant"},
                           {"timestamp", "2027-01-15T08:00:00Z"},
                           {"message", {{"id", fmt::format("m-{}", messages_)}, {"model", "claude-replay"}, {"usage", *line.usage},
                                        {"content", base::Json::array()}}}};
        append(transcript_, base::to_json(message) + "\n");
    }
}

void Replay::run(std::uint64_t frames) {
    for (std::uint64_t end = frame_ + frames; frame_ < end; ++frame_) {
        bool fed = false;
        // At stream time a line of frame 90 is due once 1.5 s have passed: with 500 ms frames that
        // is the fourth frame, where by frame number it would wait for frame 90, 45 s in.
        const auto due = [&](const StreamLine& l) { return at_stream_time_ ? l.frame * 1'000'000'000 / 60 <= elapsed_ns_ : l.frame <= frame_; };
        // Lines go in file order, so one that is not due holds back those after it.
        while (next_ < stream_.size() && due(stream_[next_])) {
            feed_line(stream_[next_++]);
            fed = true;
        }
        if (fed) feed_.update(app_, [](feed::Feed& f, ui::Context<feed::Feed>& cx) { feed::refresh_feed(f, true, cx); });
        // The clock moves after the feeding, so a call is stamped with the time before this step
        // and is already one frame old when drawn.
        clock_.advance_ns(frame_ns_);
        elapsed_ns_ += frame_ns_;
        app_.foreground().run_until_idle();
        // A frame that is not wanted still counts in the frame number and the elapsed time.
        if (!window_->needs_frame()) continue;
        window_->draw();
        ++draws_;
        const GameView& g = game_.read(app_);
        // One log line for each sequence number seen, however many frames its event stays current.
        if (g.current_seq() == logged_seq_ || !g.current()) continue;
        logged_seq_ = g.current_seq();
        const feed::CallEntry& e = *g.current();
        // An entry that folded five calls adds five; token reports add none.
        if (!e.tokens) calls_played_ += e.count;
        const std::uint64_t cue = sounds_->cues.empty() ? 0 : sounds_->cues.back();
        if (e.tokens)
            log_ += fmt::format("{} seq {} tokens think {} out {} backlog {} dwell {:.3f} cue {:#x}\n", frame_, g.current_seq(), e.thinking,
                                e.output, g.queued(), g.current_dwell(), cue);
        else
            log_ += fmt::format("{} seq {} {} {} agent {}/{} count {} retargets {} writes {} backlog {} dwell {:.3f} cue {:#x}\n", frame_,
                                g.current_seq(), e.tool, e.target, e.label.text, e.label.slot, e.count, e.retargets, e.writes ? 1 : 0,
                                g.queued(), g.current_dwell(), cue);
    }
}

std::string Replay::dump() {
    const GameView& g = game_.read(app_);
    std::string out = log_;
    // The draw count is part of the text, so one extra or missing draw changes the dump even when
    // the same events played.
    out += fmt::format("at frame {}: queue {} seq {} cued {} pulse {:.4f} cues {} draws {}\n", frame_, g.queued(), g.current_seq(),
                       g.cued_seq(), g.pulse(), sounds_->cues.size(), draws_);
    if (game_dump) {
        auto games = g.games()->borrow_mut();
        out += game_dump(*games);
    }
    return out;
}

::testing::AssertionResult Replay::matches(const std::string& name) {
    const fs::path file = replay_dir() / (name + ".dump");
    const std::string actual = dump();
    // Only the value 1 rewrites the file, and the check then passes without comparing.
    if (const char* u = std::getenv("NB_UPDATE_GOLDEN"); u && std::string(u) == "1") {
        nbtest::write_text(file, actual);
        return ::testing::AssertionSuccess();
    }
    if (!fs::exists(file)) return ::testing::AssertionFailure() << file << " is missing; NB_UPDATE_GOLDEN=1 writes it:\n" << actual;
    const std::string expected = nbtest::read_text(file);
    if (expected == actual) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the replay differs from " << file << ":\n--- expected\n" << expected << "--- actual\n" << actual;
}

}  // namespace game_view::testing
