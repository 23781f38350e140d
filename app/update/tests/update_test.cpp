// The update task on the UI thread's executor with a fake clock, against the TLS release server
// and real curl: statuses, standard-error lines, toasts, the kept Ready and the Update action.
#include "app/update/update.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/shell/texts.hpp"
#include "app/shell/toasts.hpp"
#include "ui/app/app.hpp"
#include "ui/window/window.hpp"
#include "update/minisign.hpp"
#include "update/tests/support/release_fixture.hpp"

namespace updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An empty root view, for the test that needs a window but no content.
struct Empty : ui::View<Empty> {
    ui::AnyElement render(ui::Window&, ui::Context<Empty>&) { return ui::div(); }
};

class UpdateTask : public ::testing::Test {
protected:
    // The config is built from the layout, the server and the key, so it has to stay declared
    // after all three.
    UpdateTask() : config(layout.config(server.settings(key))) {}
    // The language is not held by the app, so a test that changes it would otherwise pass it on to
    // the next one.
    void TearDown() override { shell::set_language(0); }

    // The UI thread's turns, until `done` (the check jobs run on real threads meanwhile).
    template <class P>
    bool pump_until(P done) {
        // Sleeps 5 ms of real time per turn, so it gives up after about 30 s and returns false for
        // the caller to assert on. The fake clock stands still meanwhile, so no check period can
        // run out in here.
        for (int i = 0; i < 6000; ++i) {
            app.foreground().run_ready();
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // Serves an archive and the manifest that announces it. The archive's path stays the same
    // whatever the version; the version is told by the manifest and by the text signed along with
    // the archive. Only the manifest's installer address is given a body here.
    void publish(const std::string& version, const std::string& archive) {
        update::Sha256 sha;
        sha.update(archive);
        server.serve("/rel/0.1.4/r.tar.gz", {.body = archive});
        server.serve("/rel/stable/latest.json",
                     {.body = fmt::format(R"({{"version":"{}","notes":"","pub_date":"","platforms":{{"linux-x86_64":{{
                         "installer":"{}","archive":"{}","signature":"{}","sha256":"{}"}}}}}})",
                                          version, server.url("/rel/0.1.4/r.tar.gz"), server.url("/rel/0.1.4/s.tar.gz"),
                                          updtest::base64(key.sign(archive, "version:" + version)),
                                          update::sha256_hex(sha.finish()))});
    }
    // Gives an empty string for every state but Failed, so the tests can also print it when a wait
    // for another state runs out.
    std::string message() {
        auto s = update_status(app);
        auto* f = std::get_if<UpdateStatus::Failed>(&s.state);
        return f ? f->message : "";
    }
    std::vector<std::string> toast_titles() {
        std::vector<std::string> out;
        for (const auto& t : shell::toast_list(app).items) out.push_back(*t.title);
        return out;
    }
    fs::path marker() const { return layout.dir / "marker"; }
    // A 0.1.4 whose program writes how it was started to the marker.
    std::string marking_archive() const {
        auto entries = updtest::release_entries("0.1.4");
        for (auto& e : entries)
            if (e.name == "./bin/nuvrin_bees")
                e.content = fmt::format("#!/bin/sh\necho \"args:$#\" > '{0}.tmp'\nmv '{0}.tmp' '{0}'\n", marker().string());
        return updtest::tar_gz(entries);
    }

    base::FakeClock clock;
    ui::App app{clock, 2};
    updtest::ReleaseServer server;
    updtest::SigningKey key = updtest::SigningKey::make();
    updtest::InstalledLayout layout;
    update::UpdaterConfig config;
};

TEST_F(UpdateTask, OffWhenThisCopyCannotUpdateItself) {
    // A leftover stage, planted to show that a copy which cannot update itself leaves it alone.
    updtest::write_file(layout.root() / "staged/NuvrinCode-update.tar.gz", "old");
    start_update_check(app, std::unexpected(std::string("not an installed copy")));
    app.foreground().run_until_idle();
    auto s = update_status(app);
    ASSERT_TRUE(std::holds_alternative<UpdateStatus::Off>(s.state));
    EXPECT_EQ(std::get<UpdateStatus::Off>(s.state).reason, "not an installed copy");
    // A whole period passes without a request, which shows that no timer was started either.
    clock.advance_ns(std::chrono::nanoseconds(kCheckPeriod).count());
    app.foreground().run_until_idle();
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_TRUE(fs::exists(layout.root() / "staged/NuvrinCode-update.tar.gz"));
    // the build tree's own answer
    start_update_check(app);
    EXPECT_EQ(std::get<UpdateStatus::Off>(update_status(app).state).reason, "not an installed copy");
}

TEST_F(UpdateTask, ALaunchCleansAnOldStageEvenWithNothingNewer) {
    updtest::write_file(layout.root() / "staged/0.1.2/bin/nuvrin_bees", "old", 0755);
    // 0.1.3 is the version the layout has installed, so the check finds nothing newer and the
    // dummy archive does not matter.
    publish("0.1.3", "x");
    start_update_check(app, config);
    EXPECT_TRUE(std::holds_alternative<UpdateStatus::Checking>(update_status(app).state));
    // Checked before the executor has had a turn: the cleaning is done by the time
    // start_update_check returns, and only the lock file is left.
    EXPECT_EQ(layout.staged_names(), (std::vector<std::string>{".lock"}));
    ASSERT_TRUE(pump_until([&] { return std::holds_alternative<UpdateStatus::UpToDate>(update_status(app).state); }));
    // The times are equal because nothing has moved the fake clock since the check ended.
    EXPECT_EQ(std::get<UpdateStatus::UpToDate>(update_status(app).state).checked_at, app.now());
    EXPECT_EQ(kept_ready(app), nullptr);
}

TEST_F(UpdateTask, FailingChecksRepeatEverySixHours) {
    // Each round answers with another status, so the rounds tell apart.
    int status = 500;
    server.serve("/rel/stable/latest.json", {.body = "", .status = 500});
    ::testing::internal::CaptureStderr();
    start_update_check(app, config);
    std::vector<std::string> seen;
    for (int round = 0; round < 3; ++round) {
        // The three rounds answer 500, 502 and 504. Waiting for the round's own number keeps the
        // message of the round before from passing as the new one.
        ASSERT_TRUE(pump_until([&] { return message().ends_with("error: " + std::to_string(status)); })) << message();
        seen.push_back(message());
        EXPECT_EQ(server.request_count(), static_cast<std::size_t>(round + 1));
        status += 2;
        // The next answer is in place before the clock moves, so the check that the timer starts
        // cannot get the old status.
        server.serve("/rel/stable/latest.json", {.body = "", .status = status});
        // a moment short of the period: nothing yet
        clock.advance_ns(std::chrono::nanoseconds(kCheckPeriod).count() - 1);
        app.foreground().run_until_idle();
        EXPECT_EQ(server.request_count(), static_cast<std::size_t>(round + 1));
        clock.advance_ns(1);
        if (round == 2) break;
    }
    // The clock has reached the next deadline, but the executor gets no turn after it, so a fourth
    // check has not started and exactly three lines were written.
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string url = server.url("/rel/stable/latest.json");
    EXPECT_EQ(err, fmt::format("nuvrin-bees: update check failed: {0}\nnuvrin-bees: update check failed: {1}\n"
                               "nuvrin-bees: update check failed: {2}\n",
                               seen[0], seen[1], seen[2]));
    // The last round's status, 500 plus 2 twice; 22 is curl's exit code for an HTTP error status.
    EXPECT_EQ(seen[2], "curl " + url + ": curl: (22) The requested URL returned error: 504");
    // A failed check shows in the status and on standard error only.
    EXPECT_TRUE(shell::toast_list(app).items.empty());
}

TEST_F(UpdateTask, AStagedUpdateIsToldOnceAndEndsTheTask) {
    ui::Window window{app, ui::WindowOptions{{100, 100}}, app.insert_entity(Empty{})};
    // Drawn once beforehand, so that the frame wanted later comes from the task's refresh.
    window.draw();
    shell::set_language(2);
    publish("0.1.4", updtest::tar_gz(updtest::release_entries("0.1.4")));
    start_update_check(app, config);
    // The toast, the status and the kept update are set in one callback, so once the last of them
    // is there the others can be checked without another wait.
    ASSERT_TRUE(pump_until([&] { return kept_ready(app) != nullptr; })) << message();
    EXPECT_TRUE(window.needs_frame());
    EXPECT_EQ(kept_ready(app)->version, "0.1.4");
    EXPECT_EQ(kept_ready(app)->installer, layout.root() / "staged/0.1.4");
    auto s = update_status(app);
    ASSERT_TRUE(std::holds_alternative<UpdateStatus::Staged>(s.state));
    EXPECT_EQ(std::get<UpdateStatus::Staged>(s.state).version, "0.1.4");
    const auto& toasts = shell::toast_list(app).items;
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(*toasts[0].title, "アップデートの準備完了");
    EXPECT_EQ(*toasts[0].body, "NuvrinCode0.1.4の準備ができました。アップデートをクリックすると再起動します。");
    EXPECT_EQ(*toasts[0].key, "update");
    const auto requests = server.request_count();
    // Eight periods, two days of fake time, in which a task still alive would have checked again.
    for (int i = 0; i < 8; ++i) {
        clock.advance_ns(std::chrono::nanoseconds(kCheckPeriod).count());
        app.foreground().run_until_idle();
    }
    // Real time, for a stray background job to reach the server before the requests are counted.
    std::this_thread::sleep_for(50ms);
    app.foreground().run_until_idle();
    EXPECT_EQ(server.request_count(), requests);
    EXPECT_EQ(shell::toast_list(app).items.size(), 1u);
}

TEST_F(UpdateTask, InstallWithNothingKeptDoesNothing) {
    install_update(app);
    EXPECT_FALSE(app.quitting());
    EXPECT_TRUE(shell::toast_list(app).items.empty());
}

TEST_F(UpdateTask, InstallStartsTheNewReleaseAndQuits) {
    publish("0.1.4", marking_archive());
    start_update_check(app, config);
    ASSERT_TRUE(pump_until([&] { return kept_ready(app) != nullptr; })) << message();
    install_update(app);
    EXPECT_TRUE(app.quitting());
    // A successful install does not clear the kept update; the process is about to end anyway.
    EXPECT_NE(kept_ready(app), nullptr);
    EXPECT_EQ(fs::read_symlink(layout.root() / "current"), "versions/0.1.4");
    // The new program is a separate process that the fake clock does not govern, so its marker is
    // polled in real time, for up to 20 s.
    for (int i = 0; i < 2000 && !fs::exists(marker()); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(updtest::read_file(marker()), "args:0\n");
}

TEST_F(UpdateTask, AFailedInstallIsReportedEverywhere) {
    shell::set_language(1);
    publish("0.1.4", marking_archive());
    start_update_check(app, config);
    ASSERT_TRUE(pump_until([&] { return kept_ready(app) != nullptr; })) << message();
    // A copy, because the failed install clears the kept update that holds this path.
    const fs::path staged = kept_ready(app)->installer;
    // With the stage gone there is nothing to start, which makes the install fail.
    fs::remove_all(staged);
    ::testing::internal::CaptureStderr();
    install_update(app);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The same text is expected on standard error, in the status and as the toast's body.
    const std::string text = "cannot start " + staged.string() + ": No such file or directory (os error 2)";
    EXPECT_EQ(err, "nuvrin-bees: cannot install 0.1.4: " + text + "\n");
    EXPECT_FALSE(app.quitting());
    EXPECT_EQ(kept_ready(app), nullptr);
    EXPECT_EQ(message(), text);
    // Only one title is left: the failure has the same key as the earlier ready toast and takes
    // its place.
    EXPECT_EQ(toast_titles(), (std::vector<std::string>{"更新失败"}));
    EXPECT_EQ(*shell::toast_list(app).items[0].body, text);
    // The failed install has left the link on the old version.
    EXPECT_EQ(fs::read_symlink(layout.root() / "current"), "versions/0.1.3");
    install_update(app);  // nothing kept any more
    EXPECT_EQ(toast_titles().size(), 1u);
}

}  // namespace
}  // namespace updater
