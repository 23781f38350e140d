#pragma once
// What the Game View hands its games each frame: the event being played and the counters around
// it (GameFrame), the interface every game implements (Minigame), and the pure steps of the frame
// loop: how long an event stays current and the hit cue it sends.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/feed/consumer.hpp"
#include "app/game_kit/fx.hpp"
#include "app/shell/state.hpp"
#include "base/clock.hpp"
#include "base/verify.hpp"
#include "ui/geometry/geometry.hpp"
#include "world/mind.hpp"

namespace ui {
class Window;
class App;
}  // namespace ui

namespace game_view {

// Cue kinds of the Game View (the low byte of a cue): a tool hit, and new tokens.
inline constexpr std::uint64_t kToolHitCue = 0;
inline constexpr std::uint64_t kTokensCue = 1;

// None, or the feed's queue entry: a tool call (several folded into one) or a token report.
using GameEvent = std::optional<feed::CallEntry>;

struct FrameEvent {
    std::uint64_t seq = 0;  // 1 for the view's first event
    GameEvent entry;
};

struct GameFrame {
    std::optional<std::uint64_t> last_key;  // the tool of the latest call made current
    std::optional<std::pair<std::string, std::uint64_t>> agent;  // label and slot of a current call
    FrameEvent event;
    std::uint64_t backlog = 0;
    std::uint64_t think_total = 0, out_total = 0;
    std::uint64_t agents = 0;  // seen within the last minute
    float since = 1, progress = 1;
    float pulse = 0;
    float side_share = 0;
    float top_inset = 0, bottom_inset = 0;
};

// A frame plays the time since the last one, at most kMostFrameTime seconds of it, in steps of at
// most kMostStep seconds: a slow host keeps real time, and no step makes a game jump.
inline constexpr double kMostStep = 0.05, kMostFrameTime = 1.0;

// What the view hands the sound engine; tests pass a recorder. An empty member sends nothing.
struct SoundPort {
    std::function<void(std::uint64_t)> cue;
    std::function<void(float)> activity;  // 0..1 of the live scene; the engine clamps
    std::function<void(std::uint8_t)> music_mode;
    std::function<void(float)> effect_level;  // how busy a game's effects are, for the music

    void send_cue(std::uint64_t c) const {
        if (cue) cue(c);
    }
    void send_effect_level(float level) const {
        if (effect_level) effect_level(level);
    }
};

// What every game state is made with: the application's clock (monotonic instants and Unix
// milliseconds; `update` gets no application) and the view's sound port.
struct GameContext {
    const base::Clock* clock = &base::system_clock();
    SoundPort sound;
};

// One game. Its object is its state: made with the terminal slot, kept while the slot lives.
class Minigame {
public:
    virtual ~Minigame() = default;
    // Whether the game still animates without anything new arriving.
    virtual bool update(float dt, const world::Mind& log, const GameFrame& frame) = 0;
    // Paints into `bounds` (clipped to them); adds its bursts to `effects` with its mode number.
    virtual void paint(ui::Bounds bounds, const world::Mind& log, const GameFrame& frame, EffectList& effects, ui::Window& window,
                       ui::App& app) = 0;
};

// Stands in for a game that is not built yet: paints nothing and never animates.
class PlaceholderGame final : public Minigame {
public:
    bool update(float, const world::Mind&, const GameFrame&) override { return false; }
    void paint(ui::Bounds, const world::Mind&, const GameFrame&, EffectList&, ui::Window&, ui::App&) override {}
};

// Seconds a newly current event stays current, with `waiting` events left behind it.
double event_dwell(const feed::CallEntry& entry, std::size_t waiting, const std::optional<std::uint64_t>& last_key);
// The class of a tool hit: its name when the table knows it, else its kind.
std::uint8_t tool_class(std::string_view name, std::uint8_t kind);
// The cue an event sends as it becomes current: 1 for tokens; for a call its class in bits 16-23,
// the agent's slot (at most 255) in bits 8-15 and the folded calls in bits 32-63.
std::uint64_t hit_cue(const feed::CallEntry& entry);
// Agents of the log seen at most a minute before `now_ms` (a future stamp counts).
std::uint64_t active_agents(const world::Mind& log, std::uint64_t now_ms);

}  // namespace game_view
