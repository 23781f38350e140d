#pragma once
// The Bees page: the providers of config.json, the active one's wire, endpoint, models and API
// key, the swarm's turn limit and parallel flights, and the Claude Code integration. Every change
// goes to config.json at once; keys go only to their 0600 files and are never shown whole.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/prefs/view.hpp"
#include "hive/config.hpp"

namespace prefs {

std::vector<ui::AnyElement> render_providers_page(Preferences& view, ui::Window& window, ui::Context<Preferences>& cx);

// The key as the page shows it: one "•" per character below 20 characters; from 20 on the first
// and last four characters around "••••", so at least 12 stay hidden. Counted in characters.
std::string mask_key(std::string_view key);
// The stored key of a provider masked, or empty when there is none.
std::string masked_stored_key(std::string_view provider_id);

std::string_view wire_label(hive::Wire wire);

// The steppers' changes; the ups saturate.
void turns_down(hive::Config& c);
void turns_up(hive::Config& c);
void parallel_down(hive::Config& c);
void parallel_up(hive::Config& c);

void select_provider(Preferences& view, const std::string& id, ui::Context<Preferences>& cx);
void add_custom_provider(Preferences& view, hive::Wire wire, ui::Context<Preferences>& cx);
void set_provider_wire(Preferences& view, const std::string& id, hive::Wire wire, ui::Context<Preferences>& cx);
// The first click arms, the second deletes the active custom provider (its key file stays).
void delete_active_provider(Preferences& view, ui::Context<Preferences>& cx);
void adjust_config(Preferences& view, void (*change)(hive::Config&), ui::Context<Preferences>& cx);
void install_integration(Preferences& view, ui::Context<Preferences>& cx);

}  // namespace prefs
