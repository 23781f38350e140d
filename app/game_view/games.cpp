#include "app/game_view/games.hpp"

#include "app/games/chips/chips.hpp"
#include "app/games/factory/factory.hpp"
#include "app/games/loom/frame.hpp"
#include "app/games/rhythm/paint.hpp"
#include "app/games/westworld/westworld.hpp"

namespace game_view {

std::unique_ptr<Minigame> make_game(shell::GameMode mode, const GameContext& context) {
    switch (mode) {
        case shell::GameMode::Westworld: return std::make_unique<games::westworld::Westworld>(context);
        case shell::GameMode::Factory: return std::make_unique<games::Factory>(context);
        case shell::GameMode::Loom: return std::make_unique<loom::Loom>(context);
        case shell::GameMode::Chips: return std::make_unique<games::Chips>(context);
        case shell::GameMode::Rhythm: return std::make_unique<games::rhythm::Rhythm>(context);
        // A mode outside the five (never stored) gets a game that paints nothing.
        default: return std::make_unique<PlaceholderGame>();
    }
}

Games::Games(const GameContext& context)
    : westworld(make_game(shell::GameMode::Westworld, context)),
      factory(make_game(shell::GameMode::Factory, context)),
      rhythm(make_game(shell::GameMode::Rhythm, context)),
      chips(make_game(shell::GameMode::Chips, context)),
      loom(make_game(shell::GameMode::Loom, context)) {}

Minigame& Games::by_mode(shell::GameMode mode) {
    switch (static_cast<std::uint8_t>(mode) % 5) {
        case 0: return *westworld;
        case 1: return *factory;
        case 2: return *chips;
        case 3: return *rhythm;
        default: return *loom;
    }
}

}  // namespace game_view
