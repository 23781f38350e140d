#pragma once
// The leaderboard page: one board per window (today, this week, all time), each fetched on the
// background pool when it is asked for, at most once a minute unless the user refreshes, and held
// back 5 s to 10 min after failures; a failed refresh keeps the board it had. A change of who is
// signed in drops every board. While the page is shown (and motion is not reduced) a 66 ms tick
// re-renders it so the stage moves; hidden, it draws nothing.
//
//     ranks.update(app, [](ranks::Ranks& r, auto& cx) { ranks::set_shown(r, true, cx); });
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/hosted.hpp"
#include "app/feed/hub.hpp"
#include "app/ranks/stage.hpp"
#include "ui/app/app.hpp"
#include "ui/element/element.hpp"
#include "ui/window/window.hpp"

namespace ranks {

using account::BoardWindow;  // 0 day, 1 week, 2 all

enum class FetchStatus : std::uint8_t { AccountNeeded, FetchFailed, FetchOk };

struct WindowState {
    BoardWindow window = BoardWindow::ThisWeek;
    std::optional<account::Board> board;
    ui::Duration retry_delay{0};
    std::optional<ui::Instant> fetched_at;
    std::optional<ui::Instant> retry_at;
    bool loading = false;
    FetchStatus status = FetchStatus::FetchOk;
    // The view's count of boards stored when this one came, so two stored at one clock reading
    // still tell apart.
    std::uint64_t serial = 0;
};

enum class StateKind : std::uint8_t { Loading, SignedOut, Failed, Empty, Ranked };

// What a cached `StageInput` was built for.
struct StageInputKey {
    std::optional<std::string> viewer;
    std::optional<ui::Instant> fetched_at;
    BoardWindow window = BoardWindow::ThisWeek;
    std::uint64_t serial = 0;
    friend bool operator==(const StageInputKey&, const StageInputKey&) = default;
};

class Ranks : public ui::View<Ranks> {
public:
    Ranks(ui::Entity<feed::Hub> hub, ui::Context<Ranks>& cx);
    ui::AnyElement render(ui::Window& window, ui::Context<Ranks>& cx);

    std::optional<std::size_t> hovered;
    std::optional<StageInputKey> stage_input_key;
    std::shared_ptr<const StageInput> stage_input;
    ui::Instant created_at{0};
    ui::Task<void> tick;  // valid while the page animates
    ui::Entity<feed::Hub> hub;
    std::map<BoardWindow, WindowState> states;
    // Bumped each time `states` is dropped; a fetch carries the one it started under.
    std::uint64_t generation = 0;
    std::shared_ptr<StageCache> stage_cache = std::make_shared<StageCache>();
    ui::Subscription subscription;
    bool shown = false;
    BoardWindow window = BoardWindow::ThisWeek;

    std::uint64_t fetches_started = 0;
    std::uint64_t stage_inputs_built = 0;
    std::uint64_t times_shown = 0;
    std::uint64_t boards_stored = 0;
};

// Starts a fetch of the chosen window's board unless signed out, one is running, or (unless
// `force`) the board is younger than a minute or a failure's hold-off has not passed.
void load_board(Ranks& ranks, bool force, ui::Context<Ranks>& cx);
// Stores a fetch's result; one started under an earlier `generation` belonged to the dropped
// states and is ignored.
void apply_board_result(Ranks& ranks, BoardWindow window, std::uint64_t generation,
                        account::AccountResult<account::Board> result, ui::Context<Ranks>& cx);
// Told by the workspace whether the page is on screen.
void set_shown(Ranks& ranks, bool shown, ui::Context<Ranks>& cx);
// Starts the tick on a shown page whose motion is not reduced, and stops it once motion is
// reduced; every render calls it, so a switch of the setting takes effect at once.
void follow_motion(Ranks& ranks, ui::Context<Ranks>& cx);
// The hub's profile changed: every board belonged to the old one.
void reset_boards(Ranks& ranks, ui::Context<Ranks>& cx);
void refresh_board(Ranks& ranks, ui::Context<Ranks>& cx);
void select_window(Ranks& ranks, BoardWindow window, ui::Context<Ranks>& cx);

// The failure's text as one safe line: control bytes as \xNN, at most 500 bytes.
std::string failure_text(std::string_view text);

// ---- page ----

std::uint64_t entry_seed(std::string_view user_id);
// "<base>/<handle>" with the handle percent-encoded as one path segment; empty for no handle or
// one that is only dots.
std::string x_profile_address(std::string_view base, std::string_view handle);
StageInput build_stage_input(const account::Board& board, const std::optional<account::Profile>& viewer,
                             std::string_view x_base);
StateKind state_kind(const feed::AccountState& session, const WindowState* state, bool has_entries);
std::string_view window_label(BoardWindow window);
std::string headline_text(std::size_t n);
// The figure under a point (window coordinates), front-most first; none when nothing is hit.
std::optional<std::size_t> hit_figure(const StageLayout& layout, ui::Point position);
void update_hover(Ranks& ranks, ui::Point position, ui::Context<Ranks>& cx);
void clear_hover(Ranks& ranks, ui::Context<Ranks>& cx);
ui::AnyElement render_ranks(Ranks& ranks, ui::Window& window, ui::Context<Ranks>& cx);

// ---- frame ----

ui::Div stage_frame(StateKind kind, BoardWindow window, const std::optional<account::WeekTotals>& usage,
                    ui::AnyElement stage, ui::WeakEntity<Ranks> view);

// ---- theatre ----

std::vector<ui::AnyElement> theatre_overlay(StageCache& cache, const StageInput& input, std::string title,
                                            std::string headline, bool hover_valid, std::size_t hover_index);

}  // namespace ranks
