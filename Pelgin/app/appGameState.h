// The game's state machine: which phase the game is in (boot, menus, world
// loading, playing, ending) and the steps between them.
#pragma once

namespace Pelgin {

class GameState
{
public:
  virtual ~GameState() = default;
};

extern GameState* g_pGameState;

} // namespace Pelgin
