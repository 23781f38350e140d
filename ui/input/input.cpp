/*
 * Converts between shortcut text and keystrokes: parsing splits at dashes, reads all parts but the
 * last as modifiers and lower-cases the last as the key; unparsing joins them again.
 */
#include "ui/input/input.hpp"

#include <vector>

namespace ui {

std::optional<Keystroke> Keystroke::parse(std::string_view text) {
    Keystroke k;
    std::vector<std::string_view> parts;
    std::size_t b = 0;
    // `<=` gives a trailing separator an empty last part, so "ctrl-" is rejected below instead of
    // naming a key "ctrl".
    while (b <= text.size()) {
        std::size_t dash = text.find('-', b);
        if (dash == std::string_view::npos) dash = text.size();
        // A "-" right after a separator (or at the start) is the minus key itself.
        if (dash == b && dash < text.size()) {
            // The minus key must end the text: "ctrl--" passes, "--a" fails.
            if (dash + 1 != text.size()) return std::nullopt;
            parts.push_back(text.substr(dash, 1));
            break;
        }
        parts.push_back(text.substr(b, dash - b));
        b = dash + 1;
    }
    if (parts.empty() || parts.back().empty()) return std::nullopt;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string_view m = parts[i];
        if (m == "ctrl" || m == "control" || m == "secondary") k.modifiers.control = true;
        else if (m == "alt") k.modifiers.alt = true;
        else if (m == "shift") k.modifiers.shift = true;
        else if (m == "platform" || m == "super" || m == "cmd" || m == "win") k.modifiers.platform = true;
        else return std::nullopt;
    }
    // Folds ASCII letters only; "A" becomes "a" without setting shift.
    for (char c : parts.back()) k.key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    return k;
}

std::string Keystroke::unparse() const {
    // Fixed order normalizes aliases and sequence: "cmd-shift-P" comes back as "shift-platform-p".
    std::string s;
    if (modifiers.control) s += "ctrl-";
    if (modifiers.alt) s += "alt-";
    if (modifiers.shift) s += "shift-";
    if (modifiers.platform) s += "platform-";
    return s + key;
}

}  // namespace ui
