// The registrars of the steps that other areas fill; an area that is not
// there yet leaves its registrar empty, so the registration order never changes.
#include "Pelgin/app/appRegister.h"

#include <cmath>

#include "lua.hpp"

#include "Pelgin/app/appGameSession.h"
#include "Pelgin/app/appGameState.h"
#include "Pelgin/app/appInput.h"
#include "Pelgin/app/appRealmPassLua.h"
#include "Pelgin/app/appSaveGame.h"
#include "Pelgin/app/appXInputLua.h"
#include "Pelgin/collide/colCollideLua.h"
#include "Pelgin/ge/geLuaQuery.h"
#include "Pelgin/collide/colPassLua.h"
#include "Pelgin/editor/edEditor.h"
#include "Pelgin/entity/entFile.h"
#include "Pelgin/ge/geObjectLua.h"
#include "Pelgin/ge/geObjectStats.h"
#include "Pelgin/ge/geRealmLua.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaGrid/luaGrid.h"
#include "Pelgin/online/luaInertPlatform.h"
#include "Pelgin/pf/pfLua.h"
#include "Pelgin/pf/pfMove.h"
#include "Pelgin/surfaces/srfBounceController.h"
#include "Pelgin/terrain/terLua.h"
#include "Vistra/camera/camLua.h"
#include "Vistra/camera/camWorld.h"
#include "Vistra/frame/frViewsLayout.h"
#include "Vistra/scene/scLights.h"
#include "Vistra/engine/enDebugLua.h"
#include "Vistra/engine/enRenderObjCountLua.h"
#include "Vistra/engine/enRendererLua.h"
#include "Vistra/engine/enSplineLua.h"
#include "Vistra/engine/enVistraLua.h"
#include "Vistra/granny/grnStateRenderDataLua.h"
#include "Vistra/particles/parLua.h"
#include "Vistra/texture/txDtmLua.h"
#include "Vistra/texture/txReloadLua.h"
#include "Vistra/postproc/ppVolumeBakeLua.h"
#include "Vistra/ui/uiLua.h"

namespace Pelgin {

// Connects the steps of the registration table to the modules that supply the script functions,
// mostly by handing the state on. A registrar does more where its area has several function lists,
// leaves a value on the stack or needs callbacks. The camera and renderer steps install such
// callbacks, which read the session clock, the editor or the current view when called, so they
// follow whatever is current then and not what existed at registration.
void RegisterUILua(lua_State* L)
{
  Vistra::UIL::RegisterUILLibrary(L);
}

void RegisterTimeLua(lua_State* L)
{
  RegisterTimeFunctions(L);
}

void RegisterSaveGameLua(lua_State* L)
{
  RegisterSaveGameFunctions(L);
}

void RegisterGameObjectLua(lua_State* L)
{
  RegisterGameObjectFunctions(L);
  RegisterObjectStatsFunctions(L);
}

void RegisterTerrainLua(lua_State* L)
{
  RegisterTerrainTable(L);
  // Takes off the value RegisterTerrainTable leaves, so the next call starts at the stack height
  // this step began with.
  lua_pop(L, 1);
  RegisterStandInTerrainLoader(L);
}

void RegisterPassMapLua(lua_State* L)
{
  RegisterPassEditFunctions(L);
  // These are set with lua_register, which overwrites, so a global of the same name set by an
  // earlier call would be replaced.
  RegisterRealmPassFunctions(L);
}

void RegisterObjectQueryLua(lua_State* L)
{
  RegisterObjectQueryFunctions(L);
}

void RegisterXInputLua(lua_State* L)
{
  RegisterXInputFunctions(L);
}

void RegisterPrefabLua(lua_State* L)
{
  RegisterTerrainGenLib(L);
}

void RegisterKeybindingLua(lua_State* L)
{
  RegisterKeybindingFunctions(L);
}

void RegisterGridLua(lua_State* L)
{
  RegisterGridLib(L);
}

namespace {

// The drag rectangle's heading: the current view's direction in arc-minutes,
// turned so that 0 looks along +y.
int32_t CurrentCameraHeading()
{
  ViewsLayout* pViews = g_pViewsLayout;
  // Without a layout there is no view to ask, and the heading falls back to 0.
  if (!pViews)
    return 0;
  const Corvel::Vec3F& d = pViews->GetView(-1).transform.forward;
  // A view straight up or down has no direction in the ground plane, so it also gets 0, as does
  // one whose x is not a number.
  if (std::isnan(d.x) || (d.x == 0.0f && d.y == 0.0f))
    return 0;
  // The factor is 10800 / pi, the arc-minutes in a radian, so the angle runs from -10800 to 10800,
  // counted from +x towards +y.
  int32_t nAngle = int32_t(std::atan2(double(d.y), double(d.x)) * 3437.7468);
  // Reverses the angle's sense and brings it into 0 to 21599. 64800 is three full turns, which
  // keeps the difference positive. A view along +x gives 0; one along +y has the angle 5400, and
  // 59400 % 21600 gives 16200.
  return ((64800 - nAngle) % 21600 + 21600) % 21600;
}

} // namespace

// The cameras' clocks are the game session's; the drag rectangle follows
// the current view's heading.
void RegisterCameraLua(lua_State* L)
{
  Vistra::CameraWorldHooks hooks;
  hooks.pGameTime = [] { return ReadGameSessionClock().nGameTime; };
  hooks.pRealTime = [] { return ReadGameSessionClock().nRealTime; };
  // The pointer is tested on each call, so having no editor counts as an inactive one.
  hooks.pEditorActive = [] { return EDIT::g_pEditor && EDIT::g_pEditor->IsActive(); };
  // Saves older than version 7 carry the third-person camera's object list.
  hooks.pSaveVersion = [] { return GetSavegameVersion(); };
  // Installed before the camera functions are registered, so no script can call those without the
  // hooks in place.
  Vistra::SetCameraWorldHooks(hooks);
  // Passes the function and not its result, so the heading is worked out whenever it is asked for.
  SetDragHeadingSource(&CurrentCameraHeading);
  Vistra::RegisterCameraLua(L);
}

void RegisterRendererLua(lua_State* L)
{
  Vistra::Particles::RegisterLuaFunctions(L);
  Vistra::RegisterRendererFunctions(L);
  Vistra::RegisterDebugFunctions(L);
  Vistra::RegisterSplineFunctions(L);
  // The unit log is given game time, not real time, from the same session clock the camera hooks
  // read.
  Vistra::SetUnitLogClock([] { return ReadGameSessionClock().nGameTime; });
  Vistra::RegisterStateRenderDataLua(L);
  Vistra::RegisterRenderObjCountLua(L);
  Vistra::RegisterVolumeBakeLua(L);
}

// The streaming table, then the reload globals.
void RegisterDTMLua(lua_State* L)
{
  Vistra::RegisterDTMLua(L);
  Vistra::RegisterReloadFunctions(L);
}

void RegisterTerminalLua(lua_State* L)
{
  RegisterTerminalFunctions(L);
}

// The reload globals come with the DTM step, which runs earlier. This body gives the table a
// function to call and keeps the numbers of later steps unchanged.
void RegisterAssetReloadLua(lua_State*)
{
}

void RegisterBounceControllerLua(lua_State* L)
{
  LuaRegisterBounceController(L);
}

void RegisterLightConstants(lua_State* L)
{
  // Walks the renderer's own table, so a constant added there reaches scripts without an edit
  // here.
  for (const Vistra::Lights::LightConstant& c : Vistra::Lights::g_LightConstants)
    LuaSetConst(L, "const", c.pName, c.nValue);
}

void RegisterClockSetters(lua_State* L)
{
  RegisterClockSetterFunctions(L);
}

void RegisterPathStatusLua(lua_State* L)
{
  RegisterPathLua(L);
}

void RegisterMovementLua(lua_State* L)
{
  RegisterMoveLua(L);
}

void RegisterCollisionLua(lua_State* L)
{
  RegisterObjectCollisionLua(L);
}

void RegisterCollisionCheckLua(lua_State* L)
{
  RegisterPassabilityCollisionLua(L);
}

void RegisterVistraTableLua(lua_State* L)
{
  Vistra::RegisterVistraTable(L);
}

void RegisterEntityPersistLua(lua_State* L)
{
  RegisterEntityPersistFunctions(L);
}

void RegisterSteamLua(lua_State* L)
{
  RegisterDistributionClientLua(L);
}

void RegisterOnLiveLua(lua_State* L)
{
  RegisterStreamingServiceLua(L);
}

void RegisterEditorLua(lua_State* L)
{
  // EDIT::g_pEditor is not tested here, so both calls are made whether or not an editor exists.
  EDIT::RegisterEditorEntryLua(L);
  EDIT::RegisterEditorLua(L);
}

} // namespace Pelgin
