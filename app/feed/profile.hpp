#pragma once
// The profile's figures: five account figures from the hub's usage summary and ten figures of the
// active terminal's agent session, the text forms they use, and the tiles that show one figure
// each. Plain functions of their inputs, built on every render; nothing is kept.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "account/usage.hpp"
#include "app/feed/feed.hpp"
#include "app/feed/hub.hpp"
#include "hive/bee.hpp"
#include "hive/transcripts.hpp"
#include "ui/element/element.hpp"
#include "ui/window/window.hpp"
#include "world/mind.hpp"

namespace feed {

struct Figure {
    std::string_view label;
    std::optional<std::string> value;  // none reads "—"
};

// Token total of one day: the four token kinds (messages are no tokens), saturating.
std::uint64_t day_total(const account::Day& d);
// The sum of every day's total, saturating at 2^64 − 1.
std::uint64_t lifetime_tokens(const account::UsageSummary& s);
struct PeakDay {
    std::int64_t day = 0;
    std::uint64_t total = 0;
};
// The first day with the largest non-zero total.
std::optional<PeakDay> peak_day(const account::UsageSummary& s);
std::uint32_t longest_streak(const account::UsageSummary& s);
// Counted from today, or from yesterday while today has no tokens yet.
std::uint32_t current_streak(const account::UsageSummary& s);
// The four in one walk over the days.
struct AccountStats {
    std::uint64_t lifetime = 0;
    std::optional<PeakDay> peak;
    std::uint32_t longest_streak = 0, current_streak = 0;
};
AccountStats account_stats(const account::UsageSummary& s);

std::string duration_text(std::uint64_t seconds);
std::string ratio_text(std::uint64_t part, std::uint64_t whole);
std::string day_count_text(std::uint64_t days);
std::string cache_hit_text(std::uint64_t input, std::uint64_t cache_read, std::uint64_t cache_creation);
// The session's duration from its first to its last activity; "—" without a start.
std::string session_duration_text(std::optional<std::int64_t> first_at, std::optional<std::int64_t> last_at);

// Without a summary all five values are none.
std::vector<Figure> account_figures(const account::UsageSummary* summary);
std::vector<Figure> session_figures(const hive::SessionTracker& session, std::span<const hive::Bee> bees,
                                    const world::Mind& log);

// The account tile at `index` in its row (a divider left of every tile but the first).
ui::Div account_figure_tile(const Figure& figure, std::size_t index);
ui::Div session_figure_tile(const Figure& figure);

// The card of the profile and the activity view, and their section heading.
ui::Div profile_card();
ui::Div section_title(std::string_view label);
ui::Div display_name_text(std::string name);
// Live while the last activity lies less than 600 s before `now_s`.
bool session_is_live(std::optional<std::int64_t> last_at, std::int64_t now_s);
// Whether `handle` is a valid X handle: 1 to 15 letters, digits and "_".
bool is_x_handle(std::string_view handle);
// The X profile page of a handle; none for a text that is not a valid X handle.
std::optional<std::string> x_profile_url(std::string_view base, std::string_view handle);

// The body of the profile modal: who is signed in, the account row, the session of the active
// terminal and the token activity.
ui::AnyElement render_profile(const ui::Entity<Feed>& feed, const ui::Entity<Hub>& hub, std::string terminal_title,
                              ui::Window& window, ui::App& app);

}  // namespace feed
