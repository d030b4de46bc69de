// Suspending passability edits from scripts: the realm's change batch opens,
// every change meanwhile joins it, and resuming re-evaluates the union once.
#include "Pelgin/ge/geRealmLua.h"

#include "lua.hpp"

#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

// Set by SuspendPassEdits(true): resuming re-evaluates the whole map.
bool s_bFullRebuild = false;

Realm* RealmOrReport(lua_State* L, const char* pName)
{
  Realm* pRealm = GetRealm();
  if (!pRealm)
    LuaReportFuncError(L, pName, "pRealm != 0");
  return pRealm;
}

int l_SuspendPassEdits(lua_State* L)
{
  Realm* pRealm = RealmOrReport(L, "Pelgin::l_SuspendPassEdits");
  if (!pRealm)
    return LuaPushNil(L);
  if (lua_isboolean(L, 1) && lua_toboolean(L, 1))
    s_bFullRebuild = true;
  pRealm->OpenBatch();
  return 0;
}

int l_ResumePassEdits(lua_State* L)
{
  const char* pName = "Pelgin::l_ResumePassEdits";
  Realm* pRealm = RealmOrReport(L, pName);
  if (!pRealm)
    return LuaPushNil(L);
  // What joins the batch here is re-evaluated with the rest when it closes.
  if (s_bFullRebuild) {
    s_bFullRebuild = false;
    if (Terrain* pTerrain = pRealm->GetTerrain())
      pRealm->OnBoxChanged(pTerrain->GetMapBox(), esAll);
  } else if (lua_gettop(L) == 1) {
    const Corvel::Box* pBox = nullptr;
    if (const char* pError = LuaReadArgs<const Corvel::Box*>(L, &pBox).pError) {
      LuaReportFuncError(L, pName, pError);
      return LuaPushNil(L);
    }
    pRealm->OnBoxChanged(*pBox, esAll);
  }
  pRealm->CloseBatch(false);
  return 0;
}

int l_IsPassEditSuspended(lua_State* L)
{
  Realm* pRealm = RealmOrReport(L, "Pelgin::l_IsPassEditSuspended");
  if (!pRealm)
    return LuaPushNil(L);
  lua_pushboolean(L, pRealm->IsBatchOpen());
  return 1;
}

} // namespace

void RegisterPassEditFunctions(lua_State* L)
{
  lua_register(L, "SuspendPassEdits", &l_SuspendPassEdits);
  lua_register(L, "ResumePassEdits", &l_ResumePassEdits);
  lua_register(L, "IsPassEditSuspended", &l_IsPassEditSuspended);
}

} // namespace Pelgin
