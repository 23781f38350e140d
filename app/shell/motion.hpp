#pragma once
// Motion shared by every view: a damped spring solved in closed form and stepped with the real
// time since its last step, timed tweens with an eased progress, animated pages, and the fade
// adapters for the toolkit's timed animations. Durations and spring constants come from one
// scale, the Pace. Everything runs on the UI thread inside renders; frames are asked for only
// while something moves.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/executor/executor.hpp"
#include "world/ease.hpp"

namespace ui {
class App;
class Window;
}  // namespace ui

namespace shell {

enum class Pace : std::uint8_t { Short, Medium, Long };

// Seconds of a full leg at this pace.
float pace_duration(Pace p);

struct Spring {
    ui::Instant last{};
    float position = 0;
    float velocity = 0;
    float stiffness = 0;
    float damping = 0;
    float mass = 1;
    float target = 0;
    float tolerance = 0.001f;

    // At rest at `value`, with the constants of `pace`.
    static Spring at(float value, ui::Instant now, Pace pace = Pace::Medium);
};

struct SpringCoefficients {
    float a, b, c, d;
};
SpringCoefficients spring_coefficients(float stiffness, float damping, float mass, float dt);

// Steps the spring to now and toward `target`; gives the new position. Asks `window` for another
// frame unless the spring came to rest. With `reduced` it jumps to the target.
float spring_step(Spring& spring, float target, ui::Window& window, bool reduced);
// The same at a given instant; `wants_frame` tells whether the spring still moves.
float spring_step_at(Spring& spring, float target, ui::Instant now, bool reduced, bool& wants_frame);

// The cubic Bézier (0.38, 0.7, 0.125, 1.0), kept in `world` for the games.
using world::ease;

struct Tween {
    ui::Instant start{};
    float progress = 0;
    bool alive = false;
    bool forward = false;
    Pace pace = Pace::Medium;
};

// Progress at `now` in its current direction, uneased.
float tween_raw_progress(ui::Instant start, float progress, bool forward, Pace pace, ui::Instant now);
void open_tween(Tween& t, ui::Instant now);
void close_tween(Tween& t, ui::Instant now);
// The eased progress, or nothing once closed; asks for frames while it moves.
std::optional<float> tween_progress(Tween& t, ui::Window& window, bool reduced);
std::optional<float> tween_progress_at(Tween& t, ui::Instant now, bool reduced, bool& wants_frame);

struct KeyedTween {
    std::optional<std::string> key;
    ui::Instant start{};
    float progress = 0;
    bool forward = false;
    Pace pace = Pace::Medium;
};
// Opens the tween for a newly selected item.
void set_tween_key(KeyedTween& t, std::string key, ui::Instant now);

// One page of a paged view.
template <class T>
struct Page {
    Spring presence;  // 1 fully shown, 0 gone
    Spring offset;    // slide offset along the paging axis
    T value;

    static Page fresh(T value, float distance, ui::Instant now) {
        return Page{Spring::at(0, now), Spring::at(distance, now), std::move(value)};
    }
};

template <class T>
struct VisiblePage {
    float presence;
    float offset;
    T value;
    bool current;
};

// Steps a page toward shown (the current one) or gone; false once it has finished leaving.
template <class T>
bool page_is_alive(Page<T>& page, const T& current_value, ui::Window& window, bool reduced, float distance,
                   std::vector<VisiblePage<T>>& visible) {
    const bool current = page.value == current_value;
    spring_step(page.presence, current ? 1.0f : 0.0f, window, reduced);
    spring_step(page.offset, current ? 0.0f : -distance, window, reduced);
    if (!current && page.presence.velocity == 0 && page.presence.position == page.presence.target) return false;
    const float p = page.presence.position;
    visible.push_back({p < 0 ? 0 : (p > 1 ? 1 : p), page.offset.position, page.value, current});
    return true;
}

// Adapters for the toolkit's timed animations.
struct FadeIn {
    template <class E>
    E operator()(E element, float progress) const {
        return std::move(element).opacity(progress);
    }
};
inline constexpr FadeIn fade_in{};

struct FadeSlideIn {
    float distance;
    template <class E>
    E operator()(E element, float progress) const {
        const float d = (1 - progress) * distance;
        if (d == 0) return std::move(element).opacity(progress);
        // Drawn d lower without changing the space it takes.
        return std::move(element).opacity(progress).mt(d).mb(-d);
    }
};
inline FadeSlideIn fade_slide_in(float distance) { return FadeSlideIn{distance}; }

// The hover and active animation of one control.
struct ControlState {
    Spring hover;
    Spring active;
    bool hovered = false;
};
struct ControlAmounts {
    float hover, active;
};
ControlAmounts step_control_state(ControlState& state, float active_target, ui::Window& window, bool reduced);

// The application's reduced-motion flag (false until the launch decides it).
bool reduced_motion(ui::App& app);
void set_reduced_motion(ui::App& app, bool reduced);
// Reduced when the preference says so, or when the system turned animations off.
bool decide_reduced_motion(bool preference, std::optional<bool> system_animations_enabled);

}  // namespace shell
