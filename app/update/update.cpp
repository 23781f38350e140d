/*
 * Checks for a release in the background, repeats every period until one is staged, and installs
 * it on request. run_check does the work off the UI thread and hands the outcome to on_outcome on
 * the foreground executor; an error or no news leads through wait_then_check back to run_check,
 * while a staged release ends the loop. The status and the kept update are app globals, which the
 * functions at the end read for the user interface.
 */
#include "app/update/update.hpp"

#include <cstdio>
#include <memory>

#include <fmt/format.h>

#include "app/shell/texts.hpp"
#include "app/shell/toasts.hpp"
#include "ui/app/app.hpp"

namespace updater {
namespace {

// Shared by the ready and the failure toast, so that a failed install replaces the ready toast
// instead of adding a second one.
constexpr std::string_view kToastKey = "update";

using Outcome = base::Result<std::optional<update::Ready>>;

template <class S>
void set_status(ui::App& app, S state) {
    app.set_global(UpdateStatus{std::move(state)});
}

// One line on standard error; lost when the process has none, as when started from the desktop.
void report(const std::string& line) {
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

// Declared ahead because the three functions form a cycle.
void run_check(ui::App& app, std::shared_ptr<const update::UpdaterConfig> config);

void wait_then_check(ui::App& app, std::shared_ptr<const update::UpdaterConfig> config) {
    auto wait = ui::timer(app.foreground(), kCheckPeriod);
    // The callback holds the app by reference, so the app has to outlive the pending timer; the
    // settings are shared and stay alive with the callback.
    wait.then(app.foreground(), [&app, config](std::monostate) { run_check(app, config); });
    wait.detach();
}

void on_outcome(ui::App& app, std::shared_ptr<const update::UpdaterConfig> config, Outcome outcome) {
    if (!outcome) {
        const std::string text = outcome.error().to_string();
        report(fmt::format("nuvrin-bees: update check failed: {}\n", text));
        set_status(app, UpdateStatus::Failed{text});
        wait_then_check(app, std::move(config));
        return;
    }
    if (!*outcome) {
        set_status(app, UpdateStatus::UpToDate{app.now()});
        wait_then_check(app, std::move(config));
        return;
    }
    // The outer layer is the result, the inner one the optional; both were checked above.
    update::Ready ready = std::move(**outcome);
    shell::push_toast(app, shell::with_key(shell::with_body(shell::new_toast(shell::ToastKind::Success,
                                                                              std::string(shell::update_ready_title_text())),
                                                             shell::update_ready_body_text(ready.version)),
                                           std::string(kToastKey)));
    // Copies the version, as the toast did, so both must come before the next line moves the
    // update away.
    set_status(app, UpdateStatus::Staged{ready.version});
    app.set_global(KeptReady{std::move(ready)});
    app.refresh_windows();
    // The task ends here: no further checks in this process.
}

void run_check(ui::App& app, std::shared_ptr<const update::UpdaterConfig> config) {
    // The job owns its copy; nothing is shared with it while it runs.
    auto job = ui::spawn_background(app.background(), [copy = *config]() -> Outcome { return update::check_for_update(copy); });
    job.then(app.foreground(), [&app, config](Outcome outcome) { on_outcome(app, config, std::move(outcome)); });
    job.detach();
}

}  // namespace

void start_update_check(ui::App& app) { start_update_check(app, update::updater_config()); }

void start_update_check(ui::App& app, std::expected<update::UpdaterConfig, std::string> config) {
    if (!config) {
        set_status(app, UpdateStatus::Off{std::move(config.error())});
        return;
    }
    // Has to come before the first check, which may stage a release of its own.
    update::clean_staged_update(*config);
    set_status(app, UpdateStatus::Checking{});
    run_check(app, std::make_shared<const update::UpdaterConfig>(std::move(*config)));
}

void install_update(ui::App& app) {
    KeptReady* kept = app.try_global<KeptReady>();
    if (!kept || !kept->ready) return;
    const std::string version = kept->ready->version;
    // An update that is only known to exist takes the same failure path as one that could not be
    // applied.
    auto applied = kept->staged ? update::apply_update(*kept->ready)
                                : base::Result<>(std::unexpected(base::Error("the update is not downloaded yet")));
    if (applied) {
        app.quit();
        return;
    }
    const std::string text = applied.error().to_string();
    report(fmt::format("nuvrin-bees: cannot install {}: {}\n", version, text));
    // Forgets the update, so a further call returns at the top without trying again.
    kept->ready.reset();
    set_status(app, UpdateStatus::Failed{text});
    shell::push_toast(app, shell::with_key(shell::with_body(shell::new_toast(shell::ToastKind::Error,
                                                                              std::string(shell::update_failed_title_text())),
                                                             text),
                                           std::string(kToastKey)));
}

UpdateStatus update_status(ui::App& app) {
    const UpdateStatus* s = app.try_global<UpdateStatus>();
    return s ? *s : UpdateStatus{};
}

// Points into the global, so the pointer must not be kept past a failed install, which empties it.
const update::Ready* kept_ready(ui::App& app) {
    const KeptReady* k = app.try_global<KeptReady>();
    return k && k->ready ? &*k->ready : nullptr;
}

// The flag is true by default, so it means nothing without an update beside it.
bool kept_ready_staged(ui::App& app) {
    const KeptReady* k = app.try_global<KeptReady>();
    return k && k->ready && k->staged;
}

}  // namespace updater
