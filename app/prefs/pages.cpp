/*
 * Picks the builder that matches the view's current page and returns its blocks unchanged, passing
 * the view, window and context straight through; nothing is kept here between calls.
 */
#include "app/prefs/pages.hpp"

#include "app/prefs/bees_page.hpp"
#include "app/prefs/page_parts.hpp"
#include "app/prefs/pages_more.hpp"

namespace prefs {

std::vector<ui::AnyElement> render_settings_page(Preferences& view, ui::Window& window, ui::Context<Preferences>& cx) {
    switch (view.page) {
    case General: return general_page(view, window, cx);
    case Appearance: return appearance_page(view, window, cx);
    case Terminal: return terminal_page(view, window, cx);
    case GameView: return game_view_page(view, window, cx);
    case Sound: return sound_page(view, window, cx);
    case Bees: return render_providers_page(view, window, cx);
    case Account: return account_page(view, window, cx);
    case Keyboard: return keyboard_page(view, window, cx);
    case About: return about_page(view, window, cx);
    // A page value with no case above gives an empty list, not an error.
    default: return {};
    }
}

}  // namespace prefs
