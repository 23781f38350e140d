#include "app/game_view/game_view.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "app/shell/hook_trust.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/shell/toasts.hpp"
#include "app/terminal/terminal.hpp"
#include "app/widgets/containers.hpp"
#include "app/game_view/sent_cues.hpp"
#include "hive/cli/adapter.hpp"
#include "sound/engine.hpp"

namespace game_view {
namespace {

// The frame's seconds from a monotonic span, whole seconds plus nanoseconds.
double seconds(ui::Duration d) {
    const auto ns = d.count();
    if (ns <= 0) return 0;
    return static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9;
}

#if defined(NB_TEST_ENDPOINTS)
std::mutex sent_mutex;
SentCues sent;

void note_cue(std::uint64_t cue) {
    const std::lock_guard lock(sent_mutex);
    if (sent.last.size() >= 256) sent.last.erase(sent.last.begin());
    sent.last.push_back(cue);
    ++sent.total;
}
#else
void note_cue(std::uint64_t) {}
#endif

}  // namespace

SentCues sent_cues() {
#if defined(NB_TEST_ENDPOINTS)
    const std::lock_guard lock(sent_mutex);
    return sent;
#else
    return {};
#endif
}

SoundPort engine_sound_port() {
    return SoundPort{
        [](std::uint64_t cue) {
            note_cue(cue);
            sound::play_cue(cue);
        },
        [](float level) { sound::set_activity_level(level); },
        [](std::uint8_t mode) { sound::set_music_mode(mode); },
        [](float level) { sound::set_effect_level(level); },
    };
}

GameView::GameView(ui::Entity<feed::Feed> feed, ui::Context<GameView>& cx, SoundPort sound)
    : feed_(std::move(feed)),
      sound_(std::move(sound)),
      games_(std::make_shared<GamesCell>(GameContext{&cx.app().frame_clock(), sound_})) {
    log_ = feed_.read(cx.app()).log;
    subscriptions_.push_back(cx.observe(feed_, [](GameView& self, ui::Context<GameView>& cx) { self.sync_from_feed(cx); }));
    last_frame_ = cx.app().now();
    sync_from_feed(cx);
}

void GameView::sync_from_feed(ui::Context<GameView>& cx) {
    const feed::Feed& feed = feed_.read(cx.app());
    bool changed = feed::sync_from_feed(consumer_, feed);
    const auto& tracker = feed::feed_session(feed);
    std::optional<SessionFigures> session;
    std::optional<std::string> cli, cli_id;
    if (tracker) {
        session = SessionFigures{tracker->model, tracker->thinking_tokens, tracker->output_tokens};
        if (tracker->adapter) {
            cli = std::string(tracker->adapter->name());
            cli_id = std::string(tracker->adapter->id());
        }
    }
    const auto same = [](const std::optional<SessionFigures>& a, const std::optional<SessionFigures>& b) {
        return a.has_value() == b.has_value() && (!a || (a->model == b->model && a->thinking == b->thinking && a->output == b->output));
    };
    // A call through the CLI's hook has arrived: the user has trusted it.
    if (cli_id) shell::set_hook_awaits_trust(cx.app(), *cli_id, false);
    if (!same(session, session_) || cli != followed_cli_ || cli_id != followed_cli_id_) {
        session_ = std::move(session);
        followed_cli_ = std::move(cli);
        followed_cli_id_ = std::move(cli_id);
        changed = true;
    }
    if (changed) cx.notify();
}

void GameView::enqueue_event(feed::CallEntry entry, ui::Context<GameView>& cx) {
    feed::push_call_entry(consumer_, std::move(entry));
    cx.notify();
}

void GameView::track_terminal(const ui::Entity<terminal::Terminal>& terminal, ui::Context<GameView>& cx) {
    tracked_terminal_ = terminal.id();
    // Weak both ways: neither keeps the other alive, and a notification that finds either gone
    // does nothing.
    subscriptions_.push_back(cx.app().observe(
        terminal.id(), [term = terminal.downgrade(), view = cx.weak_entity()](ui::App& app) {
            auto t = term.upgrade();
            if (!t) return;
            view.update(app, [&](GameView& g, ui::Context<GameView>& c) { g.on_terminal_changed(*t, c); });
        }));
}

void GameView::on_terminal_changed(const ui::Entity<terminal::Terminal>& terminal, ui::Context<GameView>& cx) {
    const auto& program = terminal.read(cx.app()).program();
    const hive::CliAdapter* adapter = program ? program->adapter : nullptr;
    if (!adapter) {
        if (!seen_cli_) return;
        seen_cli_.reset();
        cx.notify();
        return;
    }
    // Every output batch of the terminal lands here: the same CLI costs one comparison.
    if (seen_cli_ && *seen_cli_ == adapter->id()) return;
    seen_cli_ = std::string(adapter->id());
    start_connect(*adapter, terminal.id(), true, cx);
    cx.notify();
}

void GameView::retry_connect(const hive::CliAdapter& adapter, ui::Context<GameView>& cx) {
    if (!tracked_terminal_) return;
    start_connect(adapter, *tracked_terminal_, false, cx);
}

void GameView::start_connect(const hive::CliAdapter& adapter, ui::EntityId terminal, bool check, ui::Context<GameView>& cx) {
    // The settings file is read and written on the pool: it may be anything a path can name.
    ++connecting_;
    cx.spawn_background([a = &adapter, check] { return install_cli_hook(*a, check); },
                        [a = &adapter, terminal](GameView& g, ConnectResult r, ui::Context<GameView>& c) {
                            --g.connecting_;
                            take_connect_result(c.app(), g.connections_, *a, terminal, r);
                            c.notify();
                        })
        .detach();
}

const CliConnection* GameView::prompted_connection() const {
    return prompt_entry(connections_, tracked_terminal_.has_value(), seen_cli_, followed_cli_id_);
}

void GameView::set_card_cover(float cover, ui::Context<GameView>& cx) {
    if (cover == card_cover_) return;
    card_cover_ = cover;
    cx.notify();
}

void GameView::wake_at(std::optional<std::uint64_t> next_ms, ui::Context<GameView>& cx) {
    // Rows, bins and agents change at their own millisecond phases; on the next whole second
    // they share one frame, each drawn at most a second late and right for the moment drawn.
    if (next_ms) next_ms = (*next_ms + 999) / 1000 * 1000;
    if (next_ms == wake_at_ms_) return;
    wake_at_ms_ = next_ms;
    wake_ = {};
    if (!next_ms) return;
    const std::uint64_t now_ms = cx.app().clock().now_ms();
    const std::uint64_t wait = *next_ms > now_ms ? *next_ms - now_ms : 0;
    wake_ = cx.after(std::chrono::milliseconds(wait), [](GameView& g, ui::Context<GameView>& c) {
        g.wake_at_ms_.reset();
        c.notify();
    });
}

FrameStep GameView::step_frame(ui::Window& window, ui::App& app) {
    FrameStep out;
    // 1. The clocks, once.
    const ui::Instant now = app.now();
    const std::uint64_t now_ms = app.frame_clock().now_ms();
    // 2. Agents seen within the last minute.
    const world::Mind& log = *log_;
    const std::uint64_t agents = active_agents(log, now_ms);
    // 3. The time to play: what passed since a frame that still moved (a second at most), in
    // steps of at most 50 ms, so that a slow host keeps real time without any game jumping. After
    // a rest the gap was no one's time, and one short step starts the new motion.
    const double elapsed = std::min(seconds(now - last_frame_), last_moved_ ? kMostFrameTime : kMostStep);
    const int steps = std::max(1, static_cast<int>(std::ceil(elapsed / kMostStep - 1e-9)));
    const ui::Duration step = ui::Duration(static_cast<std::int64_t>(std::llround(elapsed / steps * 1e9)));
    out.dt = static_cast<float>(elapsed / steps);
    const ui::Instant from = now - step * steps;
    last_frame_ = now;
    // 9, 10. The pages: the current mode's, and one sliding out during a switch.
    const auto mode = static_cast<shell::GameMode>(static_cast<std::uint8_t>(shell::current_game_mode()) % 5);
    auto& pages = window.element_state<std::vector<shell::Page<shell::GameMode>>>(ui::ElementId("game-mode"), [] {
        return std::vector<shell::Page<shell::GameMode>>{};
    });
    if (std::ranges::none_of(pages, [&](const auto& p) { return p.value == mode; }))
        pages.push_back(shell::Page<shell::GameMode>::fresh(mode, 1, now));
    const bool reduced = shell::reduced_motion(app);
    std::erase_if(pages, [&](auto& p) { return !shell::page_is_alive(p, mode, window, reduced, 1, out.pages); });
    std::ranges::stable_partition(out.pages, [](const auto& p) { return !p.current; });
    auto& queue = consumer_.queue;
    for (int k = 1; k <= steps; ++k) {
        const ui::Instant at = k == steps ? now : from + step * k;
        out.frame = GameFrame{};
        // Within a slow frame's steps an event follows the last one when its dwell ends, so the
        // steps' grain does not add up over a long queue.
        const std::optional<ui::Instant> step_from = steps > 1 ? std::optional(from + step * (k - 1)) : std::nullopt;
        out.animating = play_step(at, step_from, out.dt, agents, out.frame);
        // 12. The games of the visible pages, in list order.
        auto games = games_->borrow_mut();
        for (const auto& page : out.pages) out.animating = games->by_mode(page.value).update(out.dt, log, out.frame) || out.animating;
    }
    // 7. The activity the music follows.
    if (sound_.activity) sound_.activity(pulse_ * 1.2f + static_cast<float>(queue.size()) / 12.0f);
    // 11. Still animating.
    out.animating = out.animating || out.pages.size() >= 2;
    last_moved_ = out.animating;
    return out;
}

bool GameView::play_step(ui::Instant at, std::optional<ui::Instant> step_from, float dt, std::uint64_t agents, GameFrame& f) {
    // 4. At most one event a step.
    auto& queue = consumer_.queue;
    if ((!current_ || at - current_start_ >= current_dwell_) && !queue.empty()) {
        const bool follows = current_ && step_from && current_start_ + current_dwell_ > *step_from;
        const ui::Instant start = follows ? current_start_ + current_dwell_ : at;
        feed::CallEntry next = std::move(queue.front());
        queue.pop_front();
        const double dwell = event_dwell(next, queue.size(), consumer_.last_tool);
        if (!next.tokens) consumer_.last_tool = next.tool_index;
        next_seq_ += 1;
        current_ = std::move(next);
        current_start_ = start;
        current_dwell_ = ui::Duration(static_cast<std::int64_t>(std::llround(dwell * 1e9)));
        current_seq_ = next_seq_;
    }
    // 5. The new event's pulse and its one hit cue.
    if (current_ && current_seq_ != cued_seq_) {
        cued_seq_ = current_seq_;
        pulse_ = std::min(pulse_ + 0.18f, 1.0f);
        if (sound_.cue) sound_.cue(hit_cue(*current_));
    }
    // 6. Decay.
    pulse_ = std::max(pulse_ - 0.4f * dt, 0.0f);
    // 8. The frame.
    f.last_key = consumer_.last_tool;
    if (current_ && !current_->tokens) f.agent = std::pair{current_->label.text, current_->label.slot};
    f.event = FrameEvent{current_seq_, current_};
    if (current_) {
        const double since = seconds(at - current_start_);
        f.since = static_cast<float>(since);
        f.progress = static_cast<float>(std::min(since / std::max(seconds(current_dwell_), 0.001), 1.0));
    }
    f.backlog = queue.size();
    f.think_total = consumer_.seen_thinking;
    f.out_total = consumer_.seen_output;
    f.agents = agents;
    f.pulse = pulse_;
    f.side_share = card_cover_;
    f.top_inset = *top_inset_;
    f.bottom_inset = *bottom_inset_;
    return !queue.empty() || (current_ && f.progress < 1) || pulse_ > 0;
}

ui::Canvas::PaintFn GameView::paint_callback(const FrameStep& step, std::shared_ptr<const world::Mind> log, shell::GameMode mode,
                                             bool repaint) const {
    // The insets are read when painting: a frame painted again without a new render (or the one
    // after the panel wrapped beside the card) takes the panel's last measured height, not the
    // one its step saw, so no game draws its parts under the panel.
    return [frame = step.frame, log = std::move(log), games = games_, mode, repaint, top = top_inset_, bottom = bottom_inset_](
               ui::Bounds bounds, ui::Window& window, ui::PaintContext& paint) mutable {
        frame.top_inset = *top;
        frame.bottom_inset = *bottom;
        ui::App& app = window.app();
        auto cell = games->borrow_mut();
        paint.with_mask(ui::ContentMask{bounds, {}}, [&] { cell->by_mode(mode).paint(bounds, *log, frame, cell->effects, window, app); });
        if (repaint) {
            window.request_animation_frame();
            return;
        }
        if (expire_effects(cell->effects, app.now())) window.request_animation_frame();
    };
}

}  // namespace game_view
