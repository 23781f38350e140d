/*
 * Looks up actions by name, picks the binding that answers a keystroke, and produces the texts and
 * copies that menus need. Bindings are scanned in the order they were added, so that order decides
 * between rivals. The registry and the keymap live in one global of the app, made on first use.
 */
#include "ui/keymap/keymap.hpp"

#include <algorithm>

#include "ui/app/app.hpp"

namespace ui {

base::Result<std::unique_ptr<Action>> ActionRegistry::build(std::string_view name, const base::Json* value) const {
    auto it = builders_.find(name);
    if (it == builders_.end()) return base::fail("no action named \"{}\"", name);
    return it->second(value);
}

std::vector<std::string> ActionRegistry::names() const {
    std::vector<std::string> out;
    for (const auto& [n, b] : builders_) out.push_back(n);
    return out;
}

base::Result<KeyBinding> KeyBinding::make(std::string_view keystroke, std::unique_ptr<Action> action,
                                          std::optional<std::string> context) {
    auto k = Keystroke::parse(keystroke);
    // A bad keystroke is reported before a missing action. A null action is refused here because a
    // binding without one means an unbinding, which `unbind` creates.
    if (!k) return base::fail("not a keystroke: \"{}\"", keystroke);
    if (!action) return base::fail("no action for \"{}\"", keystroke);
    return KeyBinding(std::move(*k), std::move(action), std::move(context));
}

base::Result<KeyBinding> KeyBinding::unbind(std::string_view keystroke, std::string context) {
    auto k = Keystroke::parse(keystroke);
    if (!k) return base::fail("not a keystroke: \"{}\"", keystroke);
    return KeyBinding(std::move(*k), nullptr, std::move(context));
}

const KeyBinding* Keymap::match(const Keystroke& event, std::span<const std::string> contexts) const {
    const KeyBinding* global = nullptr;
    for (const KeyBinding& b : bindings_) {
        if (!b.keystroke.matches(event)) continue;
        if (!b.context) {
            // The first global match is only remembered, since a context binding added later still
            // beats it.
            if (!global) global = &b;
            continue;
        }
        if (std::find(contexts.begin(), contexts.end(), *b.context) == contexts.end()) continue;
        // The first binding in insertion order whose context is on the path wins, however deep
        // that context lies. If it is an unbinding the result is null at once, with no fall back
        // to the remembered global binding.
        return b.action ? &b : nullptr;
    }
    return global && global->action ? global : nullptr;
}

// Contexts are ignored here, so the keystroke found may belong to a binding that applies in one
// context alone.
std::optional<Keystroke> Keymap::keystroke_for(const Action& action) const {
    for (const KeyBinding& b : bindings_)
        if (b.action && b.action->partial_eq(action)) return b.keystroke;
    return std::nullopt;
}

namespace {
// The shared pointers keep both objects at a fixed heap address, so the references handed out
// below do not depend on where this struct is stored.
struct Actions {
    std::shared_ptr<ActionRegistry> registry = std::make_shared<ActionRegistry>();
    std::shared_ptr<Keymap> keymap = std::make_shared<Keymap>();
};
Actions& actions(App& app) {
    if (!app.has_global<Actions>()) app.set_global(Actions{});
    return app.global<Actions>();
}
}  // namespace

ActionRegistry& action_registry(App& app) { return *actions(app).registry; }
Keymap& keymap(App& app) { return *actions(app).keymap; }

// Copies the whole submenu tree; the action is held by a unique pointer, so it has to be cloned.
MenuItem MenuItem::clone() const {
    MenuItem m{kind, label, action ? action->boxed_clone() : nullptr, {}};
    for (const auto& i : items) m.items.push_back(i.clone());
    return m;
}

Menu Menu::clone() const {
    Menu m{title, {}};
    for (const auto& i : items) m.items.push_back(i.clone());
    return m;
}

std::string keystroke_menu_label(const Keystroke& k) {
    std::string s;
    if (k.modifiers.control) s += "Ctrl+";
    if (k.modifiers.alt) s += "Alt+";
    if (k.modifiers.shift) s += "Shift+";
    if (k.modifiers.platform) s += "Super+";
    std::string key = k.key;
    if (key.size() == 1) {
        if (key[0] >= 'a' && key[0] <= 'z') key[0] = static_cast<char>(key[0] - 'a' + 'A');
    } else if (!key.empty()) {
        // For a named key just the first letter is raised: "escape" with Alt gives "Alt+Escape". A
        // first byte outside a to z stays as it is.
        key[0] = static_cast<char>(key[0] >= 'a' && key[0] <= 'z' ? key[0] - 'a' + 'A' : key[0]);
    }
    return s + key;
}

}  // namespace ui
