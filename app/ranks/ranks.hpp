#pragma once
// The leaderboard page. Until its board comes it draws nothing; it knows whether it is shown and
// refreshes each time it becomes shown.
#include <cstdint>

#include "app/feed/hub.hpp"
#include "ui/app/app.hpp"
#include "ui/element/element.hpp"
#include "ui/window/window.hpp"

namespace ranks {

class Ranks : public ui::View<Ranks> {
public:
    Ranks(ui::Entity<feed::Hub> hub, ui::Context<Ranks>&) : hub(std::move(hub)) {}
    ui::AnyElement render(ui::Window& window, ui::Context<Ranks>& cx);

    ui::Entity<feed::Hub> hub;
    bool live = false;
    std::uint64_t refreshes = 0;  // how often the page became shown
};

// Told whether the page is shown; becoming shown refreshes the board.
void set_live(Ranks& ranks, bool live, ui::Context<Ranks>& cx);

}  // namespace ranks
