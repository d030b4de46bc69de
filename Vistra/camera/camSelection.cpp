// The max camera's selection sphere.
#include "Vistra/camera/camSelection.h"

#include <atomic>
#include <cmath>
#include <mutex>

#include "lua.hpp"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geHandleManager.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaGet.h"
#include "Pelgin/luaBase/luaState.h"

namespace Vistra {

namespace {

// Null until the shell sets it, and the editor's selection then counts as empty. Atomic, so it can
// be set while another thread is querying.
std::atomic<EditorSelectionSource> s_pEditorSelection{nullptr};

constexpr char kGetSelection[] = "GetSelection";

void EditorSelection(std::vector<Pelgin::GameObject*>& out)
{
  EditorSelectionSource pSource = s_pEditorSelection.load();
  Pelgin::HandleManager* pHandles = Pelgin::HandleManager::Get();
  if (!pSource || !pHandles)
    return;
  std::vector<uint32_t> handles;
  pSource(handles);
  // A handle whose object is gone is simply left out.
  for (uint32_t uHandle : handles)
    if (Pelgin::GameObject* pObject = uHandle ? pHandles->Resolve(uHandle) : nullptr)
      out.push_back(pObject);
}

// World points are in hundredths of a metre. A point without a height counts as height 0, so the
// marker value never gets into a sphere.
Corvel::Vec3F Metres(const Corvel::Point& p)
{
  return {float(p.x) * 0.01f, float(p.y) * 0.01f, float(p.z == Corvel::InvalidZ ? 0 : p.z) * 0.01f};
}

} // namespace

// Each step replaces the running sphere by the smallest one around it and the next. The result
// holds all spheres but depends on their order and need not be the smallest for the whole list.
// out is untouched when the list is empty.
bool MergeSelectionSpheres(const std::vector<CameraSphere>& spheres, CameraSphere& out)
{
  if (spheres.empty())
    return false;
  CameraSphere S = spheres.front();
  for (size_t i = 1; i < spheres.size(); ++i) {
    const CameraSphere& s = spheres[i];
    const float d = Corvel::Vec3Length(Corvel::Vec3Sub(s.centre, S.centre));
    if (S.fRadius >= d + s.fRadius)
      continue;
    if (s.fRadius >= d + S.fRadius) {
      S = s;
      continue;
    }
    // d > 0 here: equal centres always take one of the two cases above.
    const Corvel::Vec3F sum = Corvel::Vec3Scale(Corvel::Vec3Add(S.centre, s.centre), d);
    // The centre slides along the line between both centres towards the larger sphere. Radius 3 at
    // x = 0 and radius 1 at x = 10 give (100 - 20) / 20 = 4 and radius 7, which spans -3 to 11.
    const Corvel::Vec3F diff = Corvel::Vec3Scale(Corvel::Vec3Sub(S.centre, s.centre), S.fRadius - s.fRadius);
    S.centre = Corvel::Vec3Scale(Corvel::Vec3Add(sum, diff), 1.0f / (2.0f * d));
    S.fRadius = (d + s.fRadius + S.fRadius) * 0.5f;
  }
  out = S;
  return true;
}

CameraSphere ObjectSelectionSphere(const Pelgin::GameObject& object)
{
  CameraSphere out;
  Corvel::Point lo, hi;
  if (Pelgin::IRenderObj* pRender = object.GetRenderObj(); pRender && pRender->GetBBox(&lo, &hi)) {
    const Corvel::Vec3F a = Metres(lo), b = Metres(hi);
    out.centre = Corvel::Vec3Scale(Corvel::Vec3Add(a, b), 0.5f);
    // Half the diagonal reaches the box's corners: a box of 6 by 8 by 0 m gives 5 m.
    out.fRadius = 0.5f * Corvel::Vec3Length(Corvel::Vec3Sub(b, a));
    return out;
  }
  Corvel::Point centre;
  int32_t nRadius = 0;
  object.GetBSphere(centre, nRadius);
  out.centre = Metres(centre);
  out.fRadius = float(nRadius) * 0.01f;
  return out;
}

// The stack is put back to its old top on every path, so the caller's values stay where they were.
void ScriptSelection(lua_State* L, std::vector<Pelgin::GameObject*>& out)
{
  out.clear();
  if (!L)
    return;
  const int nTop = lua_gettop(L);
  Pelgin::LuaLookupGlobal(L, kGetSelection);
  const bool bFunction = lua_isfunction(L, -1);
  lua_settop(L, nTop);
  // Most games have no selection function: no call, nothing to report.
  if (bFunction) {
    Pelgin::LuaPrepareCall(L, nullptr, kGetSelection);
    // Nil passes as an empty selection. Only a call that succeeded and returned something else is
    // reported here.
    if (Pelgin::LuaProtectedCall(L, 0, 1, kGetSelection) == 0 && !Pelgin::LuaReadObjList(L, -1, &out) &&
        !lua_isnil(L, -1))
      Pelgin::LuaReportFuncError(L, kGetSelection, Pelgin::LuaTypeError(-1, L, "objlist"));
  }
  lua_settop(L, nTop);
}

void SetEditorSelectionSource(EditorSelectionSource pSource)
{
  s_pEditorSelection.store(pSource);
}

bool SelectionSphere(bool bEditorActive, Corvel::Vec3F& centre, float& fRadius)
{
  // Held to the end, because the raw object pointers gathered here are still used for the spheres.
  // The mutex is recursive, so a thread that already holds it may call this.
  std::lock_guard<std::recursive_mutex> lock(Pelgin::g_GameLock);
  std::vector<Pelgin::GameObject*> objects;
  if (bEditorActive)
    EditorSelection(objects);
  else
    ScriptSelection(Pelgin::g_pLuaState, objects);
  std::vector<CameraSphere> spheres;
  spheres.reserve(objects.size());
  for (const Pelgin::GameObject* pObject : objects)
    spheres.push_back(ObjectSelectionSphere(*pObject));
  // centre and fRadius are written only on success; on false the caller's values remain.
  CameraSphere merged;
  if (!MergeSelectionSpheres(spheres, merged))
    return false;
  centre = merged.centre;
  fRadius = merged.fRadius;
  return true;
}

} // namespace Vistra
