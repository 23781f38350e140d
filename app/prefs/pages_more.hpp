#pragma once
// The Game View, Sound, Account, Keyboard and About pages, and the two lazy row builders they
// walk their tables with.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/prefs/view.hpp"
#include "app/shell/keys.hpp"

namespace prefs {

// Over the key-binding table: the next visible row of `group`, with one keycap per binding of
// the group with the same label (hidden ones included); none at the end.
struct KeyRowCursor {
    std::size_t position = 0;
    std::uint8_t group = 0;
};
std::optional<ui::Div> keybinding_row(KeyRowCursor& cursor);
// The keycaps of a row: every binding of its group with its label, in table order.
std::vector<std::string_view> row_keystrokes(const shell::KeyBindingRow& row);

// Over the six previews: the next chip, none after the sixth. `silent`: no device to play on, so
// the chips are drawn off and take no click.
struct PreviewCursor {
    std::size_t position = 0;
    bool silent = false;
};
std::optional<ui::Div> sound_preview_chip(PreviewCursor& cursor);

// "Checked just now…", or the minutes since the check.
std::string updated_hint(ui::Instant checked_at, ui::Instant now);

std::vector<ui::AnyElement> game_view_page(Preferences& view, ui::Window& window, ui::Context<Preferences>& cx);
std::vector<ui::AnyElement> sound_page(Preferences& view, ui::Window& window, ui::Context<Preferences>& cx);
std::vector<ui::AnyElement> account_page(Preferences& view, ui::Window& window, ui::Context<Preferences>& cx);
std::vector<ui::AnyElement> keyboard_page(Preferences& view, ui::Window& window, ui::Context<Preferences>& cx);
std::vector<ui::AnyElement> about_page(Preferences& view, ui::Window& window, ui::Context<Preferences>& cx);

}  // namespace prefs
