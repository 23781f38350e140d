#pragma once
// The 40-px header over the floor's pages: the active terminal's title in its pill (renamed in
// place on a double click), the five page tabs, and on the right the Terminal toggle with its
// key hint, the music and tool-hit toggles and, while an update waits, the round update button.
// With nothing to show the floor holds the welcome panel instead. Built every frame on the UI
// thread; its only state is the `TitleRoom` measurements and the controls' springs.
//
//     floor.child(switcher::render_dashboard(ws, title, program, window, cx));
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell/texts.hpp"
#include "app/workspace/workspace.hpp"
#include "ui/element/element.hpp"
#include "ui/window/window.hpp"

namespace switcher {

inline constexpr float kDashboardHeight = 40;

// What the previous frame measured of the title room, in window pixels; all 0 at first. A value
// that is not finite is kept as 0, so a steady header always compares equal and settles.
struct TitleRoom {
    float room_left = 0;
    float tabs_left = 0;
    float title_width = 0;
    float clip_width = 0;
    // The toggle's key hint, measured while it shows, and whether the last frame showed it: the
    // room without the hint is the same either way, so the choice settles.
    float hint_width = 0;
    bool hint_shown = true;
    friend bool operator==(const TitleRoom&, const TitleRoom&) = default;
};

using RoomField = float TitleRoom::*;
// The record with one measurement stored (a value that is not finite as 0), or none when that
// changes nothing; a measuring canvas defers an update only then.
std::optional<TitleRoom> measured_room(const TitleRoom& stored, RoomField field, float value);

// The pill's maximum width (the whole room), none while the room is not positive.
std::optional<float> title_pill_limit(const TitleRoom& room);
// Whether the Terminal toggle shows its key hint: only while the room left without it still holds
// the pill's icon and the start of the title, so a narrow header gives the hint up first.
bool shows_toggle_hint(const TitleRoom& room);
// The title is wider than its clip by more than half a pixel.
bool title_overflows(const TitleRoom& room);
// "title-{project}-{hive}", the key of the title's pop-in.
std::string title_identity(const workspace::Workspace& ws, ui::App& app);

// Without `measuring` (benchmarks only) the header lays out with the stored measurements and
// takes none.
ui::AnyElement render_dashboard(workspace::Workspace& ws, std::string title, std::optional<std::string> program,
                                ui::Window& window, ui::Context<workspace::Workspace>& cx, bool measuring = true);
ui::AnyElement render_welcome(ui::Context<workspace::Workspace>& cx);
// The icon button that flips `music_on` or `sfx_on` of the sound settings.
enum class SoundField : std::uint8_t { Music, Sfx };
// The update button's tooltip in the current language ("Download NuvrinCode {}" while the update
// is only available).
std::string update_tip(std::string_view version, bool staged);
ui::AnyElement sound_toggle(const char* id, int icon, bool on, const shell::TextRecord& on_label,
                            const shell::TextRecord& off_label, SoundField field, ui::Window& window,
                            ui::Context<workspace::Workspace>& cx);

}  // namespace switcher
