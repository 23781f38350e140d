// The frame log's line (written and read back, and what is not a line), the file it appends to,
// and the figures a window and the foreground executor give it only when asked.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "ui/executor/executor.hpp"
#include "ui/window/frame_log.hpp"
#include "ui/window/window.hpp"

namespace ui {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

// The times stand in the order events, render, layout, paint, submit, longest task. The first five
// add up to 9125 us; the task is not part of the total.
FrameRecord sample() {
    FrameRecord r;
    r.start = std::chrono::steady_clock::time_point(5123456789us);
    r.window = 2;
    r.frame = 42;
    r.times = {200us, 1500us, 2ms, 3125us, 2300us, 800us};
    r.pixels = 5120;
    return r;
}

TEST(FrameLogLine, ReadsBackWhatItWrites) {
    const FrameRecord r = sample();
    const std::string line = frame_log_line(r);
    // Pins the exact text: t is in seconds and the durations are in milliseconds, so 5123456789 us
    // reads 5123.456789 and 1500 us reads 1.500.
    EXPECT_EQ(line,
              "t=5123.456789 window=2 frame=42 total=9.125 events=0.200 render=1.500 layout=2.000 paint=3.125 "
              "submit=2.300 task=0.800 pixels=5120");
    const auto back = parse_frame_log_line(line);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->start, r.start);
    EXPECT_EQ(back->window, 2u);
    EXPECT_EQ(back->frame, 42u);
    EXPECT_EQ(back->times.events, r.times.events);
    EXPECT_EQ(back->times.render, r.times.render);
    EXPECT_EQ(back->times.layout, r.times.layout);
    EXPECT_EQ(back->times.paint, r.times.paint);
    EXPECT_EQ(back->times.submit, r.times.submit);
    EXPECT_EQ(back->times.longest_task, r.times.longest_task);
    EXPECT_EQ(back->times.total(), 9125us);
    EXPECT_EQ(back->pixels, 5120u);

    // Times below the microsecond are rounded to it; a frame that cost nothing reads as zeros.
    FrameRecord fine;
    // 1234.567 us is written as 1.235 ms, so 1235 us comes back.
    fine.times.render = nanoseconds(1'234'567);
    EXPECT_EQ(parse_frame_log_line(frame_log_line(fine))->times.render, 1235us);
    EXPECT_EQ(parse_frame_log_line(frame_log_line(FrameRecord{}))->times.total(), nanoseconds(0));
}

TEST(FrameLogLine, AnythingElseIsNoLine) {
    const std::string good = frame_log_line(sample());
    // The whole string has to match: one blank or newline after a good line is enough to refuse
    // it, so readers strip the line end first, as getline does below.
    for (const std::string& bad : {std::string(), std::string("frame log: cannot open"), good + " ", good + "\n",
                                  good.substr(0, good.size() - 1) + "x", good.substr(0, good.rfind(" pixels=")) + " ",
                                  "x" + good, std::string("t=1 window=1")}) {
        EXPECT_FALSE(parse_frame_log_line(bad)) << bad;
    }
    std::string negative = good;
    // The replacement is as long as the original 12 characters, so nothing but the sign and the
    // digits differs.
    negative.replace(negative.find("render=1.500"), 12, "render=-1.50");
    EXPECT_FALSE(parse_frame_log_line(negative));
    std::string swapped = good;
    swapped.replace(swapped.find("window="), 7, "frame==");
    EXPECT_FALSE(parse_frame_log_line(swapped));
    // Numbers past what they are read into.
    for (auto [from, to] : {std::pair{"window=2", "window=1000000000000000000000"}, std::pair{"frame=42", "frame=18446744073709551616"},
                            std::pair{"t=5123.456789", "t=10000000000000"}, std::pair{"paint=3.125", "paint=10000000000000000"},
                            std::pair{"pixels=5120", "pixels=100000000000000000000"}}) {
        // Each number overflows 64 bits: 18446744073709551616 is 2^64, and 10^13 seconds or 10^16
        // milliseconds are both 10^22 ns, where a signed 64-bit count ends near 9.2 * 10^18.
        std::string big = good;
        big.replace(big.find(from), std::string_view(from).size(), to);
        EXPECT_FALSE(parse_frame_log_line(big)) << big;
    }
}

TEST(FrameLogLine, ALineWrittenBeforePixelsWereCountedStillReads) {
    const std::string good = frame_log_line(sample());
    // Cuts before the blank, so the line ends cleanly after the task field. The same cut with a
    // blank left behind is refused above.
    const auto old = parse_frame_log_line(good.substr(0, good.rfind(" pixels=")));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->frame, 42u);
    EXPECT_EQ(old->times.total(), 9125us);
    EXPECT_EQ(old->pixels, 0u);
}

// The process id keeps test processes running side by side off each other's file, and the
// destructor removes it even when an ASSERT leaves the test early.
struct TempPath {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("ui_frame_log_" + std::to_string(::getpid()) + ".log");
    ~TempPath() { std::filesystem::remove(path); }
};

TEST(FrameLogFile, AppendsOneLinePerFrameAfterWhatWasThere) {
    TempPath file;
    // The temporary stream closes at the end of the statement, so its text is in the file before
    // the log opens it.
    std::ofstream(file.path) << "earlier\n";
    {
        // Lives only in this block, so the log is closed before the file is read back.
        auto log = FrameLog::open(file.path);
        ASSERT_TRUE(log);
        FrameRecord r = sample();
        log->append(r);
        r.frame = 43;
        log->append(r);
    }
    std::ifstream in(file.path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // Stops the test here on a wrong count, since the checks below index into lines.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "earlier");
    EXPECT_EQ(parse_frame_log_line(lines[1])->frame, 42u);
    EXPECT_EQ(parse_frame_log_line(lines[2])->frame, 43u);

    // Opening does not create missing folders, and the error names the call that failed.
    const auto missing = FrameLog::open(file.path.parent_path() / "no-such-folder-here" / "frames.log");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().call, "open");
}

// Fifty rows of text give each phase enough work to take a measurable time.
struct Rows : View<Rows> {
    AnyElement render(Window&, Context<Rows>&) {
        auto root = div().flex_col();
        for (int i = 0; i < 50; ++i) root = std::move(root).child(div().h(10).child("row"));
        return root;
    }
};

TEST(FrameTiming, OnlyATimedWindowAndExecutorMeasure) {
    base::FakeClock clock;
    App app{clock, 1};
    Window w(app, {{200, 600}}, app.insert_entity(Rows{}));
    w.draw();
    EXPECT_EQ(w.frame_times().total(), nanoseconds(0));
    app.foreground().post([] {});
    app.foreground().run_until_idle();
    EXPECT_EQ(app.foreground().take_longest_job(), nanoseconds(0));

    w.set_frame_timing(true);
    // The first draw already rendered this unchanged tree, so everything is asked for anew to give
    // the timed draw work to measure.
    w.refresh_all();
    w.draw();
    // The fake clock is never advanced here, so times above zero have to come from a real one.
    const FrameTimes t = w.frame_times();
    EXPECT_GT(t.render, nanoseconds(0));
    EXPECT_GT(t.layout, nanoseconds(0));
    EXPECT_GT(t.paint, nanoseconds(0));
    EXPECT_EQ(t.submit, nanoseconds(0));  // the host's to add

    app.foreground().set_job_timing(true);
    app.foreground().post([] { std::this_thread::sleep_for(1ms); });
    // A short job after the long one: the figure has to be the longest, not the latest.
    app.foreground().post([] {});
    app.foreground().run_until_idle();
    EXPECT_GE(app.foreground().take_longest_job(), 1ms);
    // Taking the figure resets it, so each reading covers only the jobs since the one before.
    EXPECT_EQ(app.foreground().take_longest_job(), nanoseconds(0));  // taken
}

}  // namespace
}  // namespace ui
