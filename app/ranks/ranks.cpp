#include "app/ranks/ranks.hpp"

namespace ranks {

ui::AnyElement Ranks::render(ui::Window&, ui::Context<Ranks>&) { return ui::div().id("ranks").size_full(); }

void set_live(Ranks& ranks, bool live, ui::Context<Ranks>& cx) {
    if (live == ranks.live) return;
    ranks.live = live;
    if (live) {
        ++ranks.refreshes;
        cx.notify();
    }
}

}  // namespace ranks
