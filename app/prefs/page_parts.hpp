#pragma once
// What the page files share: the handler adaptor and the pages themselves.
#include <string_view>
#include <utility>
#include <vector>

#include "app/prefs/rows.hpp"
#include "app/prefs/view.hpp"

namespace prefs {

// An action that runs `f(view, cx)` while the view lives.
template <class F>
Action on_view(ui::WeakEntity<Preferences> view, F f) {
    return [view = std::move(view), f = std::move(f)](ui::Window&, ui::App& app) {
        view.update(app, [&](Preferences& self, ui::Context<Preferences>& cx) { f(self, cx); });
    };
}

// The language row's hint in the current language.
std::string_view language_hint_text();

std::vector<ui::AnyElement> general_page(Preferences& view, ui::Window& window, ui::Context<Preferences>& cx);
std::vector<ui::AnyElement> appearance_page(Preferences& view, ui::Window& window, ui::Context<Preferences>& cx);
std::vector<ui::AnyElement> terminal_page(Preferences& view, ui::Window& window, ui::Context<Preferences>& cx);

}  // namespace prefs
