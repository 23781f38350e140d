#pragma once
// Actions by name, the keymap that binds keystrokes to them, and the menu model built on both.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "base/error.hpp"
#include "base/json_fwd.hpp"
#include "ui/input/input.hpp"

namespace ui {

class App;

// A named command. Actions carry no data: two of the same type are equal.
class Action {
public:
    virtual ~Action() = default;
    virtual std::string_view name() const = 0;
    virtual std::type_index type() const = 0;
    virtual std::unique_ptr<Action> boxed_clone() const = 0;
    bool partial_eq(const Action& other) const { return type() == other.type(); }
};

// struct Quit : ui::ActionOf<Quit> { static constexpr std::string_view kName = "bees::Quit"; };
template <class D>
class ActionOf : public Action {
public:
    std::string_view name() const override { return D::kName; }
    std::type_index type() const override { return typeid(D); }
    std::unique_ptr<Action> boxed_clone() const override { return std::make_unique<D>(); }
    // Any value given is ignored: the action is built from its name alone.
    static std::unique_ptr<Action> build(const base::Json* = nullptr) { return std::make_unique<D>(); }
};

// Every action type the application knows, by name.
class ActionRegistry {
public:
    using Build = std::function<std::unique_ptr<Action>(const base::Json*)>;
    template <class A>
    void register_action() {
        add(std::string(A::kName), [](const base::Json* v) { return A::build(v); });
    }
    void add(std::string name, Build build) { builders_[std::move(name)] = std::move(build); }
    base::Result<std::unique_ptr<Action>> build(std::string_view name, const base::Json* value = nullptr) const;
    bool contains(std::string_view name) const { return builders_.find(name) != builders_.end(); }
    std::vector<std::string> names() const;

private:
    std::map<std::string, Build, std::less<>> builders_;
};

struct KeyBinding {
    Keystroke keystroke;
    std::optional<std::string> context;  // applies only while this key context is on the focus path
    std::unique_ptr<Action> action;      // none: the keystroke is unbound in the context

    KeyBinding(Keystroke k, std::unique_ptr<Action> a, std::optional<std::string> ctx = std::nullopt)
        : keystroke(std::move(k)), context(std::move(ctx)), action(std::move(a)) {}
    KeyBinding(const KeyBinding& o) : keystroke(o.keystroke), context(o.context), action(o.action ? o.action->boxed_clone() : nullptr) {}
    KeyBinding(KeyBinding&&) = default;
    KeyBinding& operator=(KeyBinding o) {
        keystroke = std::move(o.keystroke), context = std::move(o.context), action = std::move(o.action);
        return *this;
    }
    // Reads the keystroke syntax; an error for text that is not a keystroke.
    static base::Result<KeyBinding> make(std::string_view keystroke, std::unique_ptr<Action> action,
                                         std::optional<std::string> context = std::nullopt);
    template <class A>
    static KeyBinding of(std::string_view keystroke, std::optional<std::string> context = std::nullopt) {
        return *make(keystroke, std::make_unique<A>(), std::move(context));
    }
    // While `context` is on the focus path the keystroke runs no action and goes on to the
    // focused element's key listeners.
    static base::Result<KeyBinding> unbind(std::string_view keystroke, std::string context);
};

// Bindings in the order they were added. A keystroke matches the first binding of a context on
// the focus path, else the first global one; an unbinding that matches leaves it unbound.
class Keymap {
public:
    void add(KeyBinding b) { bindings_.push_back(std::move(b)); }
    void add(std::vector<KeyBinding> list) {
        for (auto& b : list) bindings_.push_back(std::move(b));
    }
    void clear() { bindings_.clear(); }
    const std::vector<KeyBinding>& bindings() const { return bindings_; }
    // `contexts` are the key contexts on the focus path, outermost first. Never an unbinding.
    const KeyBinding* match(const Keystroke& event, std::span<const std::string> contexts) const;
    // The first keystroke bound to this action (for menus and hints).
    std::optional<Keystroke> keystroke_for(const Action& action) const;

private:
    std::vector<KeyBinding> bindings_;
};

// The application's registry and keymap, kept among its globals.
ActionRegistry& action_registry(App& app);
Keymap& keymap(App& app);

// The application menus: what the platform host turns into its menu bar.
struct MenuItem {
    enum class Kind : std::uint8_t { Action, Separator, Submenu } kind = Kind::Action;
    std::string label;
    std::unique_ptr<Action> action;
    std::vector<MenuItem> items;  // of a submenu

    static MenuItem separator() { return MenuItem{Kind::Separator, {}, nullptr, {}}; }
    static MenuItem of(std::string label, std::unique_ptr<Action> action) {
        return MenuItem{Kind::Action, std::move(label), std::move(action), {}};
    }
    static MenuItem submenu(std::string label, std::vector<MenuItem> items) {
        return MenuItem{Kind::Submenu, std::move(label), nullptr, std::move(items)};
    }
    MenuItem clone() const;
};

struct Menu {
    std::string title;
    std::vector<MenuItem> items;
    Menu clone() const;
};

// "Ctrl+Shift+C": the label shown next to a menu item.
std::string keystroke_menu_label(const Keystroke& k);

}  // namespace ui
