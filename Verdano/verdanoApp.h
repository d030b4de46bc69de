// The product's application class: the engine's application with the
// product's own script modules registered in front of the engine's.
#pragma once

#include <memory>

#include "Pelgin/app/appApp.h"

struct lua_State;

class CVerdanoApp final : public Pelgin::CGameApp
{
public:
  ~CVerdanoApp() override = default;
  // The login module and the placement functions, then the engine's libraries.
  void RegisterLua() override;
  // The 23 placement functions as globals.
  static void RegisterPlacementLua(lua_State* L);
};

std::unique_ptr<Pelgin::CGameApp> CreateVerdanoApp();
