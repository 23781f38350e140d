/*
 * Decides on the caller's side what the audio renderer gets to hear about. Calls arrive through
 * the free functions at the end, which forward to the engine held in g_engine, and the
 * state-changing methods run under one mutex by way of locked(). A cue must pass the level, focus,
 * scene, budget and repeat checks before it enters the ring, while commands such as pings and
 * previews skip those gates. Levels, scene and music mode travel separately, as atomics in the
 * shared control block. When no stream is running, the wake callback is what brings the audio
 * thread to look at either.
 */
#include "sound/engine.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace sound {
namespace {

constexpr std::uint64_t kSecond = 1'000'000'000;

// The price of a cue in budget units, and the shortest gap between two accepted cues on the same
// voice clock.
struct Gate {
    std::uint8_t voice;  // kinds 0 and 7 take theirs from the cue
    float cost;
    std::uint64_t interval_ns;  // whole nanoseconds, rounded down
};

constexpr std::uint64_t kShort = 60'000'000;
// Indexed by cue kind, so its length must match the limit of 13 in play_cue. Voice clocks 0 to 16
// belong to kind 0, and 23 to 25 to the three judgements of kind 7, which is why kind 8 continues
// at 26. The highest, 31, is the last index of voice_times_.
constexpr Gate kGates[14] = {
    {0, 1, kShort},         {17, 1, 500'000'000}, {18, 0, kSecond / 30}, {19, 0, kShort}, {20, 0, kShort},
    {21, 0, kShort},        {22, 0, kShort},      {23, 0, kShort},       {26, 0, kShort}, {27, 0, kShort},
    {28, 0, kShort},        {29, 0, kShort},      {30, 0, kShort},       {31, 0, kShort},
};

// The music mode (modulo 5) each family of game cues needs, or none for the tool and output hits.
bool family_passes(std::uint8_t kind, std::uint8_t scene, std::uint8_t mode) {
    // The ranges are tested in rising order, so each line covers just the kinds the earlier ones
    // left over. The mode must already be reduced modulo 5, as play_cue does.
    if (kind <= 1) return scene == 1;
    if (kind == 2) return scene == 1 && mode == 0;
    if (kind <= 6) return scene == 1 && mode == 1;
    if (kind <= 8) return scene == 1 && mode == 2;
    if (kind <= 10) return scene == 1 && mode == 3;
    return scene == 2;  // 11 to 13
}

// A time earlier than the stored one counts as no time passed; the plain unsigned difference would
// wrap to a huge interval and open every gate.
std::uint64_t since(std::uint64_t from, std::uint64_t now) { return now > from ? now - from : 0; }

// std::clamp passes NaN through; a NaN level would reach the device.
float unit(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

// The default branch takes Mute and also any value outside the enum, so an odd setting ends in
// silence.
float background_factor(Background b) {
    switch (b) {
        case Background::Play: return 1.0f;
        case Background::Duck: return 0.25f;
        default: return 0.0f;
    }
}

// Holds no ownership: whoever installs an engine must keep it alive for as long as it is
// installed.
std::atomic<SoundEngine*> g_engine{nullptr};

}  // namespace

// Members are initialised in the order the class declares them, and ring_ stands before writer_
// there, because the writer is taken from the finished ring.
SoundEngine::SoundEngine(const base::Clock& clock, std::function<void()> wake)
    : clock_(clock),
      wake_(std::move(wake)),
      control_(std::make_shared<SoundControl>()),
      ring_(std::make_shared<CueRing>()),
      writer_(CueWriter::take(ring_)) {}

// Runs f under the mutex and lets no exception out to the caller. The mutex is not recursive, so f
// may use the private helpers, which take no lock, but not the public methods that do. The same
// goes for the wake callback, which runs inside f.
template <class F>
void SoundEngine::locked(F&& f) noexcept {
    try {
        std::lock_guard g(mutex_);
        if (broken_) return;
        try {
            f();
        } catch (...) {
            // An exception may have left the state half changed, so the engine stays silent from
            // here on: later calls return before running their f. The flag is set while the mutex
            // is still held.
            broken_ = true;
        }
    } catch (...) {
        // The lock itself failed: there is nothing to mark.
    }
}

void SoundEngine::play_cue(Cue cue) {
    locked([&] {
        const std::uint8_t kind = cue_kind(cue);
        if (kind > 13) return;
        // The tool voice indexes the voice clocks and the recipes: nothing above 16 is a voice.
        if (kind == 0 && cue_voice(cue) > 16) return;
        // Written as !(x > 0) so that a NaN level also counts as silent.
        if (levels_.mute || !levels_.sfx_on || !(levels_.master > 0) || !(levels_.sfx > 0)) return;
        if (!focused_ && levels_.background == Background::Mute) return;
        const std::uint8_t scene = control_->scene.load(std::memory_order_relaxed);
        // set_music_mode stores large values as they come, so a stored 7 is read here as mode 2.
        const std::uint8_t mode = control_->music_mode.load(std::memory_order_relaxed) % 5;
        if (!family_passes(kind, scene, mode)) return;
        const std::uint64_t now = clock_.steady_ns();
        // The budget refills at 8 units a second up to 5. With 1 left and a quarter of a second
        // gone it becomes 3. The first cue finds the full starting budget and needs no refill.
        if (last_refill_) {
            const double secs = static_cast<double>(since(*last_refill_, now)) / 1e9;
            budget_ = static_cast<float>(std::min(static_cast<double>(budget_) + 8.0 * secs, 5.0));
        }
        // Moved on even if the cue is refused below, because the time up to now has already been
        // credited.
        last_refill_ = now;
        const Gate& gate = kGates[kind];
        std::uint8_t voice = gate.voice;
        if (kind == 0) voice = cue_voice(cue);
        // A judgement past GOOD would index past the voice clocks: it shares GOOD's.
        if (kind == 7) voice = static_cast<std::uint8_t>(23 + std::min<std::uint8_t>(cue_sub(cue), 2));
        auto& last = voice_times_[voice];
        // Both refusals come before the two updates below, so a refused cue costs no budget and
        // does not push back the voice's next chance.
        if (last && since(*last, now) < gate.interval_ns) return;
        if (gate.cost > budget_) return;
        budget_ -= gate.cost;
        last = now;
        if (writer_ && writer_->push(cue)) wake_audio();
    });
}

// Expects the lock to be held. Other commands than the ping wake the audio thread even while
// nothing is audible.
void SoundEngine::push_command(Cue cue) {
    if (!writer_ || !writer_->push(cue)) return;
    // The meadow pings on every render: while nothing can be heard the device would open and
    // close every second and a half for nothing. The ping still waits in the ring.
    if (cue == kActivityPing && !audible()) return;
    wake_audio();
}

// Reads the background factor from the control block, so recompute_levels has to store the new
// factor before it asks.
bool SoundEngine::audible() const {
    return levels_.master > 0 && !levels_.mute && SoundControl::get(control_->background_factor) > 0;
}

void SoundEngine::set_music_mode(std::uint8_t mode) {
    if (mode == 4) return;
    locked([&] {
        // The exchange yields the old mode in the same step, so setting the same mode again sends
        // no ping. Outside scene 1 the mode is just stored.
        const std::uint8_t old = control_->music_mode.exchange(mode, std::memory_order_relaxed);
        if (old != mode && control_->scene.load(std::memory_order_relaxed) == 1) push_command(kActivityPing);
    });
}

void SoundEngine::set_sound_scene(std::uint8_t scene) {
    locked([&] {
        const std::uint8_t old = control_->scene.exchange(scene, std::memory_order_relaxed);
        // Scene 0 asks for no music, so there is nothing to wake the device for.
        if (scene != 0 && scene != old) push_command(kActivityPing);
    });
}

void SoundEngine::set_window_focus(bool focused) {
    locked([&] {
        if (focused == focused_) return;
        focused_ = focused;
        recompute_levels();
    });
}

void SoundEngine::set_effect_level(float level) {
    locked([&] {
        SoundControl::set(control_->effect_level, unit(level));
        // Counts calls, so setting the same level twice still shows up as two events.
        control_->effect_counter.fetch_add(1, std::memory_order_relaxed);
    });
}

void SoundEngine::set_activity_level(float level) {
    locked([&] {
        // Infinity lands here too and becomes 0, not the maximum, and sends no ping.
        if (!std::isfinite(level)) {
            SoundControl::set(control_->activity, 0.0f);
            return;
        }
        const float l = std::max(level, 0.0f);
        if (l > 1.0f) {
            SoundControl::set(control_->activity, 1.0f);
        } else {
            SoundControl::set(control_->activity, l);
            // Levels under 0.3 are stored without waking anything. From 0.3 up, pings are at least
            // half a second apart: after one at 0 s, a call at 0.4 s is dropped and one at 0.5 s
            // goes out.
            if (!(l >= 0.3f)) return;
        }
        const std::uint64_t now = clock_.steady_ns();
        if (last_ping_ && since(*last_ping_, now) < kSecond / 2) return;
        last_ping_ = now;
        push_command(kActivityPing);
    });
}

void SoundEngine::preview_sound(std::uint8_t deck) {
    locked([&] { push_command(plain_cue(kMusicPreview, deck)); });
}

void SoundEngine::preview_tool_hits() {
    locked([&] { push_command(kToolTour); });
}

void SoundEngine::apply_levels(const Levels& levels) {
    locked([&] {
        levels_ = levels;
        recompute_levels();
    });
}

// Publishes clamped copies and leaves levels_ as it was given. A part that is switched off is
// published as level 0. Call it with the lock held.
void SoundEngine::recompute_levels() {
    SoundControl& c = *control_;
    SoundControl::set(c.master, unit(levels_.master));
    SoundControl::set(c.music, levels_.music_on ? unit(levels_.music) : 0.0f);
    SoundControl::set(c.sfx, levels_.sfx_on ? unit(levels_.sfx) : 0.0f);
    c.muted.store(levels_.mute ? 1 : 0, std::memory_order_relaxed);
    const float factor = focused_ ? 1.0f : background_factor(levels_.background);
    SoundControl::set(c.background_factor, factor);
    // Pings that arrived in silence are still waiting in the ring, so a change that makes sound
    // audible again has to wake the thread itself.
    if (audible()) wake_audio();
}

bool SoundEngine::check_output() {
    bool asked = false;
    locked([&] {
        // A running stream has its device: nothing to look for.
        if (control_->running.load(std::memory_order_relaxed) || !wake_) return;
        // Set before the wake call, so that the request is already there when the thread starts
        // looking.
        control_->probe.store(1, std::memory_order_relaxed);
        wake_();
        asked = true;
    });
    return asked;
}

OutputState SoundEngine::output_state() const {
    return static_cast<OutputState>(control_->output.load(std::memory_order_relaxed));
}

std::uint32_t SoundEngine::output_looks() const { return control_->looks.load(std::memory_order_acquire); }

void SoundEngine::wake_audio() {
    // Calling an empty std::function throws, which inside locked() would mark the engine broken;
    // hence the test of wake_.
    if (control_->running.load(std::memory_order_relaxed) || !wake_) return;
    wake_();
}

Levels SoundEngine::levels() const {
    std::lock_guard g(mutex_);
    return levels_;
}

bool SoundEngine::focused() const {
    std::lock_guard g(mutex_);
    return focused_;
}

float SoundEngine::budget() const {
    std::lock_guard g(mutex_);
    return budget_;
}

std::optional<std::uint64_t> SoundEngine::voice_time(std::uint8_t voice) const {
    std::lock_guard g(mutex_);
    // A voice of 32 or more has no clock and reads as none.
    return voice < voice_times_.size() ? voice_times_[voice] : std::nullopt;
}

bool SoundEngine::broken() const {
    std::lock_guard g(mutex_);
    return broken_;
}

void install_engine(SoundEngine* engine) { g_engine.store(engine); }
SoundEngine* current_engine() { return g_engine.load(); }

void play_cue(Cue cue) {
    // The pointer is loaded once per call, so the null test and the call see the same engine even
    // if another is installed in between.
    if (SoundEngine* e = g_engine.load()) e->play_cue(cue);
}
void set_music_mode(std::uint8_t mode) {
    if (SoundEngine* e = g_engine.load()) e->set_music_mode(mode);
}
void set_sound_scene(Scene scene) {
    if (SoundEngine* e = g_engine.load()) e->set_sound_scene(static_cast<std::uint8_t>(scene));
}
void set_window_focus(bool active) {
    if (SoundEngine* e = g_engine.load()) e->set_window_focus(active);
}
void set_activity_level(float level) {
    if (SoundEngine* e = g_engine.load()) e->set_activity_level(level);
}
void set_effect_level(float level) {
    if (SoundEngine* e = g_engine.load()) e->set_effect_level(level);
}
void preview_sound(std::uint8_t deck) {
    if (SoundEngine* e = g_engine.load()) e->preview_sound(deck);
}
void preview_tool_hits() {
    if (SoundEngine* e = g_engine.load()) e->preview_tool_hits();
}
void apply_levels(const Levels& levels) {
    if (SoundEngine* e = g_engine.load()) e->apply_levels(levels);
}
bool check_output() {
    SoundEngine* e = g_engine.load();
    return e && e->check_output();
}
std::uint32_t output_looks() {
    const SoundEngine* e = g_engine.load();
    return e ? e->output_looks() : 0;
}
OutputState output_state() {
    const SoundEngine* e = g_engine.load();
    return e ? e->output_state() : OutputState::Unknown;
}

}  // namespace sound
