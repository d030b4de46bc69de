// The product's application class and its script registrations.
#include "Verdano/verdanoApp.h"

#include "Corvel/core/crChannels.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/online/luaSrp.h"
#include "Pelgin/place/plLua.h"

void CVerdanoApp::RegisterPlacementLua(lua_State* L) { Pelgin::RegisterPlacementFunctions(L); }

void CVerdanoApp::RegisterLua()
{
  // Without a script state the product's modules are skipped, but the engine's registration below
  // still runs.
  if (lua_State* L = Pelgin::g_pLuaState) {
    CR_PRINT(Corvel::g_chDebug, "%s", "Register: srp module");
    Pelgin::RegisterSrpLua(L);
    CR_PRINT(Corvel::g_chDebug, "%s", "Register: placement functions");
    RegisterPlacementLua(L);
  }
  Pelgin::CGameApp::RegisterLua();
}

// VerdanoMain passes this function's address to Pelgin::AppMain, so the signature has to keep
// matching what that call takes.
std::unique_ptr<Pelgin::CGameApp> CreateVerdanoApp()
{
  return std::make_unique<CVerdanoApp>();
}
