#pragma once
// Input events as the window dispatches them, whether a platform host or a test feeds them in.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/geometry/geometry.hpp"

namespace ui {

enum class MouseButton : std::uint8_t { Left, Right, Middle };

struct Modifiers {
    bool control = false, alt = false, shift = false, platform = false;
    // "secondary" is Ctrl on this platform.
    bool secondary() const { return control; }
    bool any() const { return control || alt || shift || platform; }
    friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

// Capture runs from the window's root down to the target, bubble from the target back up.
enum class DispatchPhase : std::uint8_t { Capture, Bubble };

// A key with its modifiers. `key` is the lower-case name of the key without shift applied
// ("a", "1", ",", "tab", "escape", "f3", "pageup"); `key_char` is the text it types, if any.
struct Keystroke {
    Modifiers modifiers;
    std::string key;
    std::string key_char;

    // "secondary-alt-shift-c", "ctrl-shift-home", "f2", "secondary--"; nullopt for nonsense.
    static std::optional<Keystroke> parse(std::string_view text);
    // The same key and exactly the same modifiers (the typed text does not matter).
    bool matches(const Keystroke& event) const { return key == event.key && modifiers == event.modifiers; }
    // Back to the syntax `parse` reads, with "ctrl" for the secondary modifier.
    std::string unparse() const;
};

struct KeyDownEvent {
    Keystroke keystroke;
    bool is_held = false;  // a repeat of a held key
};
struct KeyUpEvent {
    Keystroke keystroke;
};
struct ModifiersChangedEvent {
    Modifiers modifiers;
};

struct MouseMoveEvent {
    Point position;
    std::optional<MouseButton> pressed_button;
    Modifiers modifiers;
};

// Wheels report whole lines, touchpads pixels.
struct ScrollDelta {
    enum class Unit : std::uint8_t { Pixels, Lines } unit = Unit::Pixels;
    Point delta;
    static ScrollDelta pixels(Point p) { return {Unit::Pixels, p}; }
    static ScrollDelta lines(Point p) { return {Unit::Lines, p}; }
    Point to_pixels(float line_height) const { return unit == Unit::Lines ? delta * line_height : delta; }
};

// Touchpads mark where a gesture starts and ends; a mouse wheel's notches are all Moved.
enum class ScrollPhase : std::uint8_t { Started, Moved, Ended };

struct ScrollWheelEvent {
    Point position;
    ScrollDelta delta;
    Modifiers modifiers;
    ScrollPhase phase = ScrollPhase::Moved;
};

}  // namespace ui
