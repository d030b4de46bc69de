// The game session: the clocks and the random generator of one game.
#pragma once

namespace Pelgin {

class GameSession
{
public:
  virtual ~GameSession() = default;
};

extern GameSession* g_pGameSession;

} // namespace Pelgin
