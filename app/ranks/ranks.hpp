#pragma once
// The leaderboard page. Until its board comes it draws nothing; it knows whether it is shown and
// refreshes each time it becomes shown, and when the signed-in account changes (its boards
// belong to the account they were fetched for).
#include <cstdint>

#include "app/feed/hub.hpp"
#include "ui/app/app.hpp"
#include "ui/element/element.hpp"
#include "ui/window/window.hpp"

namespace ranks {

class Ranks : public ui::View<Ranks> {
public:
    Ranks(ui::Entity<feed::Hub> hub, ui::Context<Ranks>& cx);
    ui::AnyElement render(ui::Window& window, ui::Context<Ranks>& cx);

    ui::Entity<feed::Hub> hub;
    bool live = false;
    std::uint64_t refreshes = 0;      // how often the boards were fetched anew
    std::uint64_t boards_dropped = 0;  // how often an account change dropped them
    ui::Subscription account_changes;
};

// Told whether the page is shown; becoming shown refreshes the board.
void set_live(Ranks& ranks, bool live, ui::Context<Ranks>& cx);
// The hub's `AccountChanged`: drops the boards and, while shown, fetches again.
void account_changed(Ranks& ranks, ui::Context<Ranks>& cx);

}  // namespace ranks
