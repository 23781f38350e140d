#pragma once
// The Game View of one terminal slot: it follows the agent in the slot's terminal through the
// slot's feed, makes the queued calls current one at a time (sooner the longer the queue), sends
// a hit cue for each, keeps an activity pulse and steps and paints the games whose pages are on
// screen. With nothing moving it asks for no frame.
//
//     auto game = app.new_entity<game_view::GameView>([&](auto& cx) { return game_view::GameView(feed, cx); });
//     game.update(app, [&](game_view::GameView& g, auto& cx) { g.track_terminal(terminal, cx); });
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/feed/consumer.hpp"
#include "app/feed/feed.hpp"
#include "app/game_view/connect.hpp"
#include "app/game_view/detail.hpp"
#include "app/game_view/games.hpp"
#include "app/game_kit/panel.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/state.hpp"
#include "ui/app/app.hpp"
#include "ui/element/element.hpp"
#include "ui/focus/focus.hpp"
#include "ui/window/window.hpp"

namespace terminal {
class Terminal;
}

namespace game_view {

// The engine's own functions.
SoundPort engine_sound_port();

// One rendered frame before the page is built: what the games got (in its last step) and which
// pages show.
struct FrameStep {
    GameFrame frame;
    std::vector<shell::VisiblePage<shell::GameMode>> pages;
    float dt = 0;
    bool animating = false;
};

class GameView : public ui::View<GameView> {
public:
    GameView(ui::Entity<feed::Feed> feed, ui::Context<GameView>& cx, SoundPort sound = engine_sound_port());
    ui::AnyElement render(ui::Window& window, ui::Context<GameView>& cx);

    // Takes the calls that arrived since the last look into the queue; the first look takes none.
    void sync_from_feed(ui::Context<GameView>& cx);
    // Queues one event as a sync does, folding repeats.
    void enqueue_event(feed::CallEntry entry, ui::Context<GameView>& cx);
    // Binds the view to its slot's terminal, once, right after it is made; draws nothing.
    void track_terminal(const ui::Entity<terminal::Terminal>& terminal, ui::Context<GameView>& cx);
    // Every notification of the tracked terminal: notes the coding CLI running in it, announces one
    // whose hook is already installed and installs the hook of one without.
    void on_terminal_changed(const ui::Entity<terminal::Terminal>& terminal, ui::Context<GameView>& cx);

    // The frame loop's step (clocks, the next event, pulse and cue, the frame, pages, updates).
    FrameStep step_frame(ui::Window& window, ui::App& app);
    // The page's canvas paint for one visible page.
    ui::Canvas::PaintFn paint_callback(const FrameStep& step, std::shared_ptr<const world::Mind> log, shell::GameMode mode,
                                       bool repaint) const;

    const ui::Entity<feed::Feed>& feed() const { return feed_; }
    const feed::FeedConsumer& consumer() const { return consumer_; }
    std::uint64_t seen_total() const { return consumer_.seen_total; }
    std::size_t queued() const { return consumer_.queue.size(); }
    const std::deque<feed::CallEntry>& queue() const { return consumer_.queue; }
    std::optional<std::uint64_t> last_key() const { return consumer_.last_tool; }
    const GameEvent& current() const { return current_; }
    std::uint64_t current_seq() const { return current_seq_; }
    double current_dwell() const { return static_cast<double>(current_dwell_.count()) / 1e9; }
    float pulse() const { return pulse_; }
    std::uint64_t cued_seq() const { return cued_seq_; }
    const std::optional<ui::EntityId>& tracked_terminal() const { return tracked_terminal_; }
    const std::optional<std::string>& seen_cli() const { return seen_cli_; }
    std::size_t subscription_count() const { return subscriptions_.size(); }
    const std::shared_ptr<GamesCell>& games() const { return games_; }
    const std::shared_ptr<float>& top_inset() const { return top_inset_; }
    const std::shared_ptr<float>& bottom_inset() const { return bottom_inset_; }
    // The share of the width on the right that the workspace keeps covered.
    float card_cover() const { return card_cover_; }
    void set_card_cover(float cover, ui::Context<GameView>& cx);

    // The mode tab: the mode of every Game View at once, the music that goes with it and
    // `game_mode` in state.json. The mode already shown changes nothing.
    void choose_mode(shell::GameMode mode, ui::Context<GameView>& cx);
    // The detail overlay's three handlers: a section button, the close button or a press
    // outside, and a key while the overlay has the focus (true when consumed).
    void open_detail(DetailSection section, ui::Window& window, ui::Context<GameView>& cx);
    void close_detail(ui::Context<GameView>& cx);
    bool detail_key_down(std::string_view key, ui::Context<GameView>& cx);
    const DetailMotion& detail() const { return detail_; }
    // The detail overlay of this render (app/game_view/overlay.cpp).
    std::optional<ui::Div> overlay(ui::Window& window, ui::Context<GameView>& cx);
    // The feed's session figures and the name of the CLI it follows, as of the last sync.
    const std::optional<SessionFigures>& session() const { return session_; }
    const std::optional<std::string>& followed_cli() const { return followed_cli_; }
    // The connect results, one per CLI tried, in the order of their first attempt.
    const std::vector<CliConnection>& connections() const { return connections_; }
    // The prompt's "Connect" button: tries the CLI's hook again.
    void retry_connect(const hive::CliAdapter& adapter, ui::Context<GameView>& cx);
    // Connects still out on the pool.
    int connecting() const { return connecting_; }
    // The entry the page prompts for: a failed connect of the CLI in the terminal, or one that
    // still needs the user's trust while the feed follows another CLI.
    const CliConnection* prompted_connection() const;

private:
    void start_connect(const hive::CliAdapter& adapter, ui::EntityId terminal, bool check, ui::Context<GameView>& cx);
    // Asks for one render at the next change of what the page shows with time alone (ages,
    // bins, the agents of the last minute) at wall time `next_ms`, put off to the whole second at
    // or after it; none when there is none.
    void wake_at(std::optional<std::uint64_t> next_ms, ui::Context<GameView>& cx);
    // One step of the frame at instant `at` (from `step_from` within a slow frame): the next
    // event, the pulse and its cue, and the frame the games get; whether the view still moves.
    bool play_step(ui::Instant at, std::optional<ui::Instant> step_from, float dt, std::uint64_t agents, GameFrame& f);
    ui::Entity<feed::Feed> feed_;
    // The feed's log, held apart so that a render does not depend on the feed itself: a feed
    // notification that queues nothing draws nothing.
    std::shared_ptr<const world::Mind> log_;
    std::vector<ui::Subscription> subscriptions_;  // the feed's observer first, then the terminal's
    SoundPort sound_;
    feed::FeedConsumer consumer_;  // the queue, `last_key` and the synced totals
    GameEvent current_;
    ui::Instant current_start_{};
    ui::Duration current_dwell_{};
    std::uint64_t current_seq_ = 0, next_seq_ = 0, cued_seq_ = 0;
    ui::Instant last_frame_{};
    bool last_moved_ = false;  // whether the last frame still animated
    DetailMotion detail_;  // the detail overlay's state, for the page
    // Held apart from the feed for the same reason as the log.
    std::optional<SessionFigures> session_;
    std::optional<std::string> followed_cli_, followed_cli_id_;
    std::vector<CliConnection> connections_;
    int connecting_ = 0;
    std::shared_ptr<GamesCell> games_;  // made with the app's clock and the sound port
    std::shared_ptr<float> top_inset_ = std::make_shared<float>(0.0f);
    std::shared_ptr<float> bottom_inset_ = std::make_shared<float>(0.0f);
    std::shared_ptr<float> page_height_ = std::make_shared<float>(0.0f);  // the page's, measured as the bars are
    std::shared_ptr<float> page_width_ = std::make_shared<float>(0.0f);
    float card_cover_ = 0;
    float pulse_ = 0;
    std::optional<std::string> seen_cli_;
    std::optional<ui::EntityId> tracked_terminal_;
    ui::FocusHandle focus_;
    ui::Task<void> wake_;
    std::optional<std::uint64_t> wake_at_ms_;
};

}  // namespace game_view
