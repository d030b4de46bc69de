// The game's state machine: the steps that start a game and end it. Each
// step returns an error category, null on success.
#pragma once

#include "Corvel/core/crError.h"

namespace Pelgin {

class GameState
{
public:
  virtual ~GameState() = default;
  virtual Corvel::ErrorCategory Init() { return nullptr; }
  virtual Corvel::ErrorCategory Start() { return nullptr; }
  // The four ending steps, in this order.
  virtual Corvel::ErrorCategory Stop() { return nullptr; }
  virtual Corvel::ErrorCategory DoneRealm() { return nullptr; }
  virtual Corvel::ErrorCategory ClearRealmName() { return nullptr; }
  virtual Corvel::ErrorCategory Done() { return nullptr; }
};

extern GameState* g_pGameState;

} // namespace Pelgin
