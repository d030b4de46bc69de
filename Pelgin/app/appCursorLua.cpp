// The scripts' terrain cursor: what lies under the mouse, the game
// controller's cursor or a given pixel. Each pick starts from nothing found
// and the point (0, 0, InvalidZ), which is what it returns without a world.
#include "Pelgin/app/appRenderApi.h"

#include <atomic>

#include "lua.hpp"
#include "Corvel/core/crTerminal.h"
#include "Pelgin/app/appScriptApi.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Vistra/frame/frViewsLayout.h"
#include "Vistra/ui/inpPicking.h"

namespace Pelgin {

namespace {

// Only scripts read the filter.
std::atomic<int32_t> s_nPreciseFilter{0};

// Test modes handed to the picker as its last argument; only l_GetClosestWalkSurfHitPoint asks for
// the walkable one.
constexpr int32_t kTestAll = 0;
constexpr int32_t kTestWalkable = 1;

// Everything one pick can yield, so that each script function takes the part it needs. The object
// pointers are plain references and own nothing.
struct Pick
{
  GameObject* pNearest = nullptr;
  GameObject* pEditorSelected = nullptr;
  Corvel::Point hit{0, 0, Corvel::InvalidZ};
};

// The nearest object is the picker's return value, while the editor's object and the hit point
// come back through the pointers. Without a layout the defaults of Pick are returned untouched.
Pick PickAt(const Corvel::Point& screen, bool bSelectable, int32_t nTestMode)
{
  Pick pick;
  if (ViewsLayout* pLayout = g_pViewsLayout)
    pick.pNearest = Vistra::PickTerrainCursor(pLayout->GetTerrainCursor(), screen.x, screen.y,
                                              &pick.pEditorSelected, &pick.hit, bSelectable, nTestMode);
  return pick;
}

// The member pointer selects which stored cursor to read, so the mouse and controller functions
// share one check for a missing layout. No pick is run.
Corvel::Point CursorPoint(Corvel::Point TerrainCursor::*pField)
{
  ViewsLayout* pLayout = g_pViewsLayout;
  return pLayout ? pLayout->GetTerrainCursor().*pField : Corvel::Point(0, 0);
}

// The nearest selectable object under the pixel given as a point.
int SelectableAtPoint(lua_State* L, const char* pFunction)
{
  Corvel::Point screen;
  if (const char* pError = LuaReadArgs<Corvel::Point>(L, &screen).pError)
    return LuaFailNil(L, pFunction, pError);
  return LuaPushGameObject(L, PickAt(screen, true, kTestAll).pNearest);
}

} // namespace

int l_GetTerrainCursor(lua_State* L)
{
  return LuaReturnPoint(L, CursorPoint(&TerrainCursor::cursor));
}

int l_GetTerrainXInputCursor(lua_State* L)
{
  return LuaReturnPoint(L, CursorPoint(&TerrainCursor::xinputCursor));
}

int l_GetTerrainCursorXY(lua_State* L)
{
  Corvel::Point screen;
  if (const char* pError = LuaReadArgs<Corvel::Point>(L, &screen).pError)
    return LuaFailNil(L, "Pelgin::l_GetTerrainCursorPointXY", pError);
  // Stays the answer when there is no layout to convert with.
  Corvel::Point world(0, 0);
  if (ViewsLayout* pLayout = g_pViewsLayout)
    Vistra::CameraScreenToWorld(pLayout->GetTerrainCursor(), screen.x, screen.y, pLayout->GetCamera(-1), world);
  return LuaReturnPoint(L, world);
}

// Returns two values in a fixed order, the nearest object and then the editor's. This pick is not
// limited to selectable objects, unlike l_GetTerrainCursorObjSel.
int l_GetTerrainCursorObj(lua_State* L)
{
  Pick pick = PickAt(Corvel::Terminal::GetMousePos(), false, kTestAll);
  LuaPushGameObject(L, pick.pNearest);
  LuaPushGameObject(L, pick.pEditorSelected);
  return 2;
}

int l_GetTerrainCursorObjSel(lua_State* L)
{
  return LuaPushGameObject(L, PickAt(Corvel::Terminal::GetMousePos(), true, kTestAll).pNearest);
}

// Runs the same pick as l_GetTerrainCursorObjSelXY; the two differ only in the function name an
// argument error is reported under.
int l_GetTerrainCursorObjXY(lua_State* L)
{
  return SelectableAtPoint(L, "Pelgin::l_GetTerrainCursorObjXY");
}

int l_GetTerrainCursorObjSelXY(lua_State* L)
{
  return SelectableAtPoint(L, "Pelgin::l_GetTerrainCursorObjSelXY");
}

// Picks under the mouse like the object functions but keeps only the hit point, with the walkable
// test in place of the general one.
int l_GetClosestWalkSurfHitPoint(lua_State* L)
{
  return LuaReturnPoint(L, PickAt(Corvel::Terminal::GetMousePos(), false, kTestWalkable).hit);
}

int l_GetClosestSurfHitPoint(lua_State* L)
{
  return LuaReturnPoint(L, PickAt(Corvel::Terminal::GetMousePos(), false, kTestAll).hit);
}

// Takes the object straight from the picking module, without PickAt, so neither the mouse position
// nor the layout is read here.
int l_GetPreciseCursorObj(lua_State* L)
{
  return LuaPushGameObject(L, Vistra::GetPreciseCursorObject());
}

int l_SetPreciseCursorFilter(lua_State* L)
{
  int32_t nFilter = 0;
  if (const char* pError = LuaReadArgs<int32_t>(L, &nFilter).pError)
    return LuaFailNil(L, "Pelgin::l_SetPreciseSelectionFilter", pError);
  // Stored as given, with no range check. A bad argument returns before this line and leaves the
  // previous filter in force.
  s_nPreciseFilter = nFilter;
  return 0;
}

// Gives back the last value a script stored, 0 before the first.
int l_GetPreciseSelectionFilter(lua_State* L)
{
  return LuaPushInt(L, s_nPreciseFilter);
}

} // namespace Pelgin
