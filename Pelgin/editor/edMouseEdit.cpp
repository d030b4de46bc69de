// The outside answers the mouse editing needs, the map-interior clamps, the
// callback messages of the drags and the undo records of the gestures.
#include "Pelgin/editor/edMouseEdit.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "Corvel/core/crMath.h"
#include "Corvel/core/crTerminal.h"
#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edObjectRecord.h"
#include "Pelgin/editor/edObjectsEditOps.h"
#include "Pelgin/editor/edSelection.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/game/gameClock.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geHandleManager.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geObjectLife.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/frame/frCamera.h"
#include "Vistra/frame/frViewsLayout.h"
#include "Vistra/overlay/ovPicking.h"
#include "lua.hpp"

using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::GameObject;
namespace T = Corvel::Terminal;

namespace EDIT {

MouseEditLinks& GetMouseEditLinks()
{
  // Built on the first call and shared from then on: a link written through the returned reference
  // changes the later answers of the functions below that consult it.
  static MouseEditLinks s_Links;
  return s_Links;
}

bool MouseKeyDown(int32_t nKey)
{
  if (GetMouseEditLinks().pfnKeyDown)
    return GetMouseEditLinks().pfnKeyDown(nKey);
  return T::IsKeyDown(nKey);
}

int32_t MouseRealTime()
{
  // Loaded once into a local, so the null test and the call see the same pointer even if the
  // global changes in between.
  Pelgin::IGameClock* pClock = Pelgin::g_pGameClock.load();
  return pClock ? pClock->GetRealTime() : 0;
}

// Without a main window the answer is true, so headless runs count as active.
bool MouseWindowActive() { return !T::HasWindow() || !T::IsInactive(); }

namespace {

void ViewSize(int32_t& w, int32_t& h)
{
  // This link and pfnCursorPixel are tested separately: filling only one mixes its answer with the
  // terminal's.
  if (GetMouseEditLinks().pfnViewSize) {
    GetMouseEditLinks().pfnViewSize(w, h);
    return;
  }
  w = T::GetClientWidth();
  h = T::GetClientHeight();
}

void CursorPixel(int32_t& x, int32_t& y)
{
  if (GetMouseEditLinks().pfnCursorPixel) {
    GetMouseEditLinks().pfnCursorPixel(x, y);
    return;
  }
  x = T::GetMouseX();
  y = T::GetMouseY();
}

const Vistra::Camera* ViewCamera()
{
  // A filled link decides alone: its null is passed on, not replaced by the layout's camera, so
  // callers test for null.
  if (GetMouseEditLinks().pfnCamera)
    return GetMouseEditLinks().pfnCamera();
  Pelgin::ViewsLayout* pLayout = Pelgin::g_pViewsLayout.load();
  return pLayout ? &pLayout->GetCamera(-1) : nullptr;
}

} // namespace

bool GroupSelectionEnabled() { return int32_t(Pelgin::Var::vistra::DisableGroupSelection) == 0; }

GameObject* RootObject(GameObject* pObject)
{
  // Attachments change on this thread only: an unattached object needs no lock.
  if (!pObject || !pObject->Ex().m_pParent)
    return pObject;
  std::lock_guard<std::recursive_mutex> lock(Pelgin::g_AttachLock);
  // The cap of 64 steps ends the walk even on a cyclic chain; the object reached by then is
  // returned.
  for (int n = 0; pObject && pObject->Ex().m_pParent && n < 64; ++n)
    pObject = pObject->Ex().m_pParent;
  return pObject;
}

// The added full turn makes negative angles positive before the modulo: -5400 gives 16200, while
// 5400 stays 5400.
int32_t BearingTo(const Point& a, const Point& b) { return (Corvel::ATan2(b.y - a.y, b.x - a.x) + 21600) % 21600; }

float MouseRelY()
{
  int32_t x = 0, y = 0, w = 0, h = 0;
  CursorPixel(x, y);
  ViewSize(w, h);
  if (h <= 0)
    return 0.0f;
  // Pixel 150 of a 600 high view gives 0.25 * 2 - 1 = -0.5.
  return float(y) / float(h) * 2.0f - 1.0f;
}

Point CameraEye()
{
  const Vistra::Camera* pCamera = ViewCamera();
  // A NaN position counts as no camera, since converting NaN to an integer is undefined.
  if (!pCamera || std::isnan(pCamera->m_Transform.position.x))
    return Point(InvalidZ, InvalidZ, InvalidZ);
  const Corvel::Vec3F& e = pCamera->m_Transform.position;
  // The cast truncates, so the 0.1 keeps a positive product such as 1233.9999 from losing a unit:
  // it becomes 1234.
  return Point(int32_t(e.x * 100.0f + 0.1f), int32_t(e.y * 100.0f + 0.1f), int32_t(e.z * 100.0f + 0.1f));
}

int32_t CameraHeading()
{
  const Vistra::Camera* pCamera = ViewCamera();
  if (!pCamera)
    return 0;
  const Corvel::Vec3F& f = pCamera->m_Transform.forward;
  int32_t nBearing = int32_t(std::atan2(f.y, f.x) * 10800.0 / 3.14159265358979323846);
  // The bearing is subtracted, so the heading runs against atan2's direction. Three full turns
  // keep the difference positive: a bearing of 5400 gives 59400 % 21600 = 16200, and -5400 gives
  // 5400.
  return ((64800 - nBearing) % 21600 + 21600) % 21600;
}

bool IsViewCameraLocked()
{
  Pelgin::ViewsLayout* pLayout = Pelgin::g_pViewsLayout.load();
  return pLayout && pLayout->IsCameraLocked(-1);
}

void UnlockViewCamera()
{
  if (Pelgin::ViewsLayout* pLayout = Pelgin::g_pViewsLayout.load())
    pLayout->UnlockCamera();
}

void PickAtCursor(CursorPick& out, bool bAll)
{
  // Reset first, so an early return leaves an empty pick and not the previous one.
  out = CursorPick();
  const Vistra::Camera* pCamera = ViewCamera();
  int32_t x = 0, y = 0, w = 0, h = 0;
  CursorPixel(x, y);
  ViewSize(w, h);
  if (!pCamera || w <= 0 || h <= 0)
    return;
  Point eye = CameraEye();
  GameObject* pSecond = nullptr;
  GameObject* pObject = Vistra::PickWithCamera(*pCamera, x, y, w, h, eye, &pSecond, nullptr, false, 0,
                                               bAll ? &out.ray : nullptr, bAll ? &out.hits : nullptr);
  if (pObject && !(pObject->GetEnumFlags() & Pelgin::efVisible))
    pObject = nullptr;
  // The second pick wins over the first and skips the visibility test above.
  if (pSecond)
    pObject = pSecond;
  out.pObject = RootObject(pObject);
  // Replaced in place, so the entries keep their order beside the hit points; parts of one
  // attachment tree can leave the same root several times.
  for (GameObject*& p : out.ray)
    p = RootObject(p);
}

void MapSize(int32_t& w, int32_t& h)
{
  Pelgin::Terrain* pTerrain = Pelgin::GetTerrain();
  w = pTerrain ? pTerrain->m_nMapWidth : 0;
  h = pTerrain ? pTerrain->m_nMapHeight : 0;
}

int32_t GetAttachmentReach(const GameObject& object)
{
  // The recursion below takes this lock again on the same thread, which only a recursive mutex
  // allows.
  std::lock_guard<std::recursive_mutex> lock(Pelgin::g_AttachLock);
  int32_t nReach = 0;
  Pelgin::Entity* pEntity = object.Ex().m_pShapeshifterEntity ? object.Ex().m_pShapeshifterEntity : object.GetEntity();
  if (!pEntity)
    return 0;
  for (GameObject* pChild : object.Ex().m_attaches) {
    if (!pChild)
      continue;
    Point spot = pEntity->GetSpotPos(pChild->Ex().m_idxAttachSpot);
    int64_t nLen = int64_t(std::sqrt(double(spot.x) * spot.x + double(spot.y) * spot.y +
                                     (spot.z == InvalidZ ? 0.0 : double(spot.z) * spot.z)));
    // The farthest child counts, not the sum. A spot at (300, 400) is 500 away; at scale 200 that
    // is 1000, and a child reach of 50 makes 1050.
    nReach = std::max<int64_t>(nReach, GetAttachmentReach(*pChild) + nLen * object.GetScale() / 100);
  }
  return nReach;
}

namespace {

Point ClampInside(const Point& p, int32_t r)
{
  int32_t w = 0, h = 0;
  MapSize(w, h);
  Point out = p;
  // With w = 10000 and r = 500, x stays within 1500..8499. On a map too small for both margins the
  // upper bound is raised to the lower one, because std::clamp requires ordered bounds. The z of p
  // is kept.
  out.x = std::clamp(p.x, r + 1000, std::max(r + 1000, w - r - 1001));
  out.y = std::clamp(p.y, r + 1000, std::max(r + 1000, h - r - 1001));
  return out;
}

} // namespace

Point ClampToMapInterior(const GameObject& object, const Point& p)
{
  // Without a map there is no interior to keep to.
  if (!Pelgin::GetTerrain() || (object.m_pClass && (object.m_pClass->m_uClassFlags & Pelgin::cfOutsider)))
    return p;
  return ClampInside(p, GetAttachmentReach(object));
}

Point ClampToMap(const Point& p) { return ClampInside(p, 0); }

namespace {

// Pushes "Msg" with its first three arguments; the caller adds the rest.
bool BeginCallback(lua_State* L, const char* pKind, const std::vector<GameObject*>& objects)
{
  // Refused before anything is pushed, so a caller can simply return without restoring the stack.
  if (!L || objects.empty())
    return false;
  Pelgin::LuaPrepareCall(L, nullptr, "Msg");
  lua_pushstring(L, "EditorCallback");
  lua_pushstring(L, pKind);
  Pelgin::LuaPushObjList(L, objects);
  return true;
}

void EndCallback(lua_State* L, int nTop, int nArgs)
{
  Pelgin::LuaProtectedCall(L, nArgs, 1, "Msg");
  // nTop must be read before BeginCallback; going back to it drops the result and whatever the
  // call preparation left.
  lua_settop(L, nTop);
}

} // namespace

void SendMoveCallback(const std::vector<GameObject*>& objects, const std::vector<Point>& before,
                      const std::vector<Point>& after)
{
  SendEditorCallback("CallbackMove", objects, {before, after});
}

void SendRotateCallback(const std::vector<GameObject*>& objects, const std::vector<Point>& axesBefore,
                        const std::vector<int32_t>& anglesBefore, const std::vector<Point>& axesAfter,
                        const std::vector<int32_t>& anglesAfter)
{
  SendEditorCallback("CallbackRotate", objects, {axesBefore, anglesBefore, axesAfter, anglesAfter});
}

void SendCloneCallback(const std::vector<GameObject*>& clones, const std::vector<GameObject*>& sources)
{
  lua_State* L = Pelgin::g_pLuaState;
  int nTop = L ? lua_gettop(L) : 0;
  if (!BeginCallback(L, "CallbackClone", clones))
    return;
  Pelgin::LuaPushObjList(L, sources);
  // Three arguments from BeginCallback plus the sources; the count must grow with each further
  // push.
  EndCallback(L, nTop, 4);
}

} // namespace EDIT
