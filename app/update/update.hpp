#pragma once
// Where the update library meets the desktop program: the launch step that decides whether this
// copy updates itself, the update task (a check right away, then every six hours until a release
// is staged), and the Update action. `UpdateStatus` and the kept `Ready` are process-wide values
// in the app's globals, read and changed on the UI thread only; the About page and the
// dashboard's notice read them and call `install_update`.
#include <optional>
#include <string>
#include <variant>

#include "ui/executor/executor.hpp"
#include "update/fetch.hpp"

namespace ui {
class App;
}

namespace updater {

inline constexpr ui::Duration kCheckPeriod = std::chrono::hours(6);

struct UpdateStatus {
    struct Off {
        std::string reason;  // why self-update is off for this run
    };
    struct Checking {};
    struct UpToDate {
        ui::Instant checked_at;
    };
    struct Failed {
        std::string message;  // the error chain
    };
    struct Staged {
        std::string version;
    };
    std::variant<Off, Checking, UpToDate, Failed, Staged> state = Checking{};
};

// The update found, from the check that found it until an install fails. `staged`: downloaded and
// verified, ready to install; otherwise only known to exist (its installer path is empty). The
// update task keeps only staged ones.
struct KeptReady {
    std::optional<update::Ready> ready;
    bool staged = true;
};

// The launch step, once the main window is open: the settings of this copy, else status `Off`;
// with them, the old stage is cleaned, the status set to `Checking` and the update task started.
void start_update_check(ui::App& app);
void start_update_check(ui::App& app, std::expected<update::UpdaterConfig, std::string> config);

// The Update action: applies the kept `Ready` and quits, or reports why it could not (an update
// that is not staged has nothing to install yet).
void install_update(ui::App& app);

// The current values; `Checking` and none before the launch step ran.
UpdateStatus update_status(ui::App& app);
const update::Ready* kept_ready(ui::App& app);
bool kept_ready_staged(ui::App& app);

}  // namespace updater
