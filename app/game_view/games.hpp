#pragma once
// The five games the Game View plays, made from the kit's interface; the view and its paint
// callbacks share them through a cell.
#include <memory>

#include "app/game_kit/frame.hpp"
#include "app/shell/state.hpp"
#include "base/verify.hpp"

namespace game_view {

// The state of each game in its initial form.
std::unique_ptr<Minigame> make_game(shell::GameMode mode, const GameContext& context);

// The five games side by side with the effect list; the view and its paint callbacks share it
// and borrow it one at a time.
struct Games {
    std::unique_ptr<Minigame> westworld, factory, rhythm, chips, loom;
    EffectList effects;
    explicit Games(const GameContext& context = {});
    Minigame& by_mode(shell::GameMode mode);
};

class GamesCell {
public:
    explicit GamesCell(const GameContext& context = {}) : games_(context) {}
    class Borrow {
    public:
        explicit Borrow(GamesCell& c) : cell_(&c) {
            NB_VERIFY(!c.borrowed_, "game: the games borrowed while a game updates or paints");
            c.borrowed_ = true;
        }
        Borrow(const Borrow&) = delete;
        Borrow& operator=(const Borrow&) = delete;
        ~Borrow() { cell_->borrowed_ = false; }
        Games& operator*() const { return cell_->games_; }
        Games* operator->() const { return &cell_->games_; }

    private:
        GamesCell* cell_;
    };
    Borrow borrow_mut() { return Borrow(*this); }
    bool borrowed() const { return borrowed_; }

private:
    Games games_;
    bool borrowed_ = false;
};

}  // namespace game_view
