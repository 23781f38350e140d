#include "app/ranks/ranks.hpp"

namespace ranks {

Ranks::Ranks(ui::Entity<feed::Hub> h, ui::Context<Ranks>& cx) : hub(std::move(h)) {
    account_changes = cx.subscribe<feed::AccountChanged>(
        hub, [](Ranks& self, const feed::AccountChanged&, ui::Context<Ranks>& rcx) { account_changed(self, rcx); });
}

ui::AnyElement Ranks::render(ui::Window&, ui::Context<Ranks>&) { return ui::div().id("ranks").size_full(); }

void set_live(Ranks& ranks, bool live, ui::Context<Ranks>& cx) {
    if (live == ranks.live) return;
    ranks.live = live;
    if (live) {
        ++ranks.refreshes;
        cx.notify();
    }
}

void account_changed(Ranks& ranks, ui::Context<Ranks>& cx) {
    ++ranks.boards_dropped;
    if (ranks.live) ++ranks.refreshes;
    cx.notify();
}

}  // namespace ranks
