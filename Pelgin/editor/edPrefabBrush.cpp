// The prefab selection brush and the prefab functions of the table "editor".
#include "Pelgin/editor/edPrefabBrush.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "Pelgin/editor/edDraw.h"
#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edEditorState.h"
#include "Pelgin/editor/edPrefab.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaFail.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/frame/frViewsLayout.h"
#include "Vistra/ui/inpPicking.h"
#include "lua.hpp"

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;

namespace EDIT {

namespace {

// Links the terrain selection and the held prefab to the scripts. The brush owns the selection:
// SetSelection sorts, clips and snaps two corners to cells, and l_GetPrefabGrids copies the ground
// under those cells into a temporary prefab and returns its texts. In the other direction,
// l_SetPrefabGrids loads texts into the editor's own prefab and places it at the view's centre,
// after which l_ApplyPrefabGrids can stamp it. The Lua functions look up the editor, brush or
// terrain on each call and fall back to a neutral result when one is absent.
constexpr int32_t kSelTile = Pelgin::Terrain::kHeightTile;

// Folds three conditions into one pointer: null means no realm, no terrain or one not yet
// initialised.
Pelgin::Terrain* CurrentTerrain()
{
  Pelgin::Realm* pRealm = Pelgin::GetRealm();
  Pelgin::Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
  return pTerrain && pTerrain->IsInitialised() ? pTerrain : nullptr;
}

void CallUpdateInterface()
{
  if (lua_State* L = Pelgin::g_pLuaState)
    Pelgin::LuaCallGlobal(L, "editor", "UpdateInterface");
}

} // namespace

void SelectPrefabBrush::ResetCorners()
{
  // Equal corners make a selection of zero cells.
  m_CornerMin = m_CornerMax = m_CellMin = m_CellMax = Point(0, 0, InvalidZ);
}

void SelectPrefabBrush::Attach(Pelgin::Terrain*, const StrokeBuffers&) { ResetCorners(); }

void SelectPrefabBrush::OnMouseDown(const Point& p)
{
  ResetCorners();
  m_Press = p;
}

// Leaves the undo argument untouched, since selecting changes no terrain.
void SelectPrefabBrush::OnMouseUp(const Point&, EditOpPtr&)
{
  m_State.StatusText1 = "Select Prefab";
  m_State.PublishVars();
  CallUpdateInterface();
}

void SelectPrefabBrush::SetSelection(const Point& a, const Point& b)
{
  // If either point missed the terrain, the earlier selection stays as it was.
  if (a.x == kNoTerrainX || b.x == kNoTerrainX)
    return;
  m_CornerMin = Point(std::min(a.x, b.x), std::min(a.y, b.y), InvalidZ);
  m_CornerMax = Point(std::max(a.x, b.x), std::max(a.y, b.y), InvalidZ);
  if (const Pelgin::Terrain* pTerrain = CurrentTerrain()) {
    for (Point* p : {&m_CornerMin, &m_CornerMax}) {
      // The upper limit is one short of the map size because of the snapping below: on a map of
      // 3000, a corner at 2999 rounds up to 3000, while 3000 itself would go on to 3300.
      p->x = std::clamp(p->x, 0, pTerrain->m_nMapWidth - 1);
      p->y = std::clamp(p->y, 0, pTerrain->m_nMapHeight - 1);
    }
  }
  // The single-precision 1/300 lies above 1/300, so (multiplied out in
  // double) a maximum on a cell line snaps one cell further while a minimum
  // there stays.
  const double f = double(1.0f / 300.0f);
  // Minimum corners round down and maximum corners up, so partly touched cells are included.
  // Corners (100, 700) and (950, 1200) give cells from (0, 600) to (1200, 1500), shown as size (4,
  // 3); the 1200 moves on to 1500 because it lies on a cell line.
  m_CellMin = Point(int32_t(std::floor(m_CornerMin.x * f)) * kSelTile, int32_t(std::floor(m_CornerMin.y * f)) * kSelTile,
                    InvalidZ);
  m_CellMax = Point(int32_t(std::ceil(m_CornerMax.x * f)) * kSelTile, int32_t(std::ceil(m_CornerMax.y * f)) * kSelTile,
                    InvalidZ);
  char text[64];
  std::snprintf(text, sizeof text, "Selected size: (%d, %d)", std::max(m_CellMax.x - m_CellMin.x, 0) / kSelTile,
                std::max(m_CellMax.y - m_CellMin.y, 0) / kSelTile);
  m_State.StatusText2 = text;
  m_State.PublishVars();
  CallUpdateInterface();
}

void SelectPrefabBrush::Draw(const Pelgin::Terrain& t) const
{
  int32_t xc = std::max(m_CellMax.x - m_CellMin.x, 0) / kSelTile, yc = std::max(m_CellMax.y - m_CellMin.y, 0) / kSelTile;
  // Larger selections get the outline alone, which limits the grid to 100 lines each way.
  if (xc < 100 && yc < 100) {
    // The loop includes xc because n cells need n + 1 lines.
    for (int32_t k = 0; k <= xc; ++k)
      DrawTerrainLine(t, Point(m_CellMin.x + kSelTile * k, m_CellMin.y), Point(m_CellMin.x + kSelTile * k, m_CellMax.y),
                      0xFFFF0000);
    for (int32_t k = 0; k <= yc; ++k)
      DrawTerrainLine(t, Point(m_CellMin.x, m_CellMin.y + kSelTile * k), Point(m_CellMax.x, m_CellMin.y + kSelTile * k),
                      0xFFFF0000);
  }
  // The outline follows the clipped corners as picked, not the snapped cells.
  DrawTerrainBoxOutline(t, Box(m_CornerMin, m_CornerMax));
}

bool HeldPrefabFootprint(Point (&corners)[4])
{
  // On false the corners are left unwritten, so callers must test the result first.
  if (!g_pEditor || g_pEditor->GetPrefab().IsEmpty())
    return false;
  g_pEditor->GetPrefab().GetCorners(corners);
  return true;
}

// If the allocation fails, the result holds null instead of an exception being thrown.
BrushPtr CreateSelectPrefabBrush(EditorState& state) { return BrushPtr(new (std::nothrow) SelectPrefabBrush(state)); }

namespace {

SelectPrefabBrush* PrefabBrush()
{
  // The cast also gives null when that slot holds no brush or one of another class.
  return g_pEditor ? dynamic_cast<SelectPrefabBrush*>(g_pEditor->GetBrushAt(kSelectPrefab)) : nullptr;
}

EditorPrefab* Prefab() { return g_pEditor ? &g_pEditor->GetPrefab() : nullptr; }

// The ground under the window's centre as the current view sees it; the
// map's centre when no view can tell.
Point ViewCentre()
{
  Pelgin::Terrain* pTerrain = CurrentTerrain();
  if (!pTerrain)
    return Point(0, 0, InvalidZ);
  Point out(pTerrain->m_nMapWidth / 2, pTerrain->m_nMapHeight / 2);
  // Loaded once, so the null test and the later uses see the same pointer.
  Pelgin::ViewsLayout* pViews = Pelgin::g_pViewsLayout.load();
  int32_t w = Corvel::Terminal::GetViewWidth(), h = Corvel::Terminal::GetViewHeight();
  Point hit;
  if (pViews && w > 0 && h > 0 && !std::isnan(pViews->GetCamera(-1).m_Transform.position.x) &&
      Vistra::CameraScreenToWorld(pViews->GetTerrainCursor(), w / 2, h / 2, pViews->GetCamera(-1), hit) &&
      hit.x != kNoTerrainX)
    out = hit;
  // Sampled last, because the height depends on which centre was chosen. l_SetPrefabGrids passes
  // this z to MoveTo as the reference that later vertical moves are measured from.
  out.z = pTerrain->SampleHeight(out, pTerrain->m_pVisHeightMap, pTerrain->m_nHeightMapWidth,
                                 pTerrain->m_nHeightMapHeight, kSelTile);
  return out;
}

int l_IsPrefabActive(lua_State* L)
{
  lua_pushboolean(L, Prefab() && !Prefab()->IsEmpty());
  return 1;
}

int l_IsPrefabSelectionEmpty(lua_State* L)
{
  // Without an editor or brush this is false, so false alone does not prove that there is a
  // selection.
  lua_pushboolean(L, PrefabBrush() && PrefabBrush()->IsEmpty());
  return 1;
}

int l_SetPrefabGrids(lua_State* L)
{
  const char *pHeights = nullptr, *pVisible = nullptr, *pTypes = nullptr;
  Point size, typeSize;
  if (auto r = Pelgin::LuaReadArgs<const char*, Point, const char*, const char*, Point>(L, &pHeights, &size, &pVisible,
                                                                                        &pTypes, &typeSize);
      r.pError)
    return Pelgin::LuaFailNil(L, "EDIT::l_SetPrefabGrids", r.pError);
  EditorPrefab* pPrefab = Prefab();
  // Nothing is returned either way. A refused load leaves the prefab empty, which a script can
  // find out through IsPrefabActive.
  if (pPrefab && pPrefab->LoadFromText(pHeights, size, pVisible, pTypes, typeSize))
    pPrefab->MoveTo(ViewCentre());
  return 0;
}

void PushTexts(lua_State* L, const PrefabTexts& texts)
{
  // The first five values come in the order that l_SetPrefabGrids reads them, and l_GetPrefabGrids
  // returns a fixed count of 7, so the three have to change together.
  lua_pushstring(L, texts.heights.c_str());
  Pelgin::LuaPushPointValue(L, texts.size);
  lua_pushstring(L, texts.visibleHeights.c_str());
  lua_pushstring(L, texts.types.c_str());
  Pelgin::LuaPushPointValue(L, texts.typeSize);
  Pelgin::LuaPushPointValue(L, texts.worldSize);
  Pelgin::LuaPushPointValue(L, texts.position);
}

int l_GetPrefabGrids(lua_State* L)
{
  PrefabTexts texts;
  // These stay when nothing is selected: the script still receives seven values, with empty texts
  // and zero points.
  texts.size = texts.typeSize = texts.worldSize = texts.position = Point(0, 0, InvalidZ);
  SelectPrefabBrush* pBrush = PrefabBrush();
  Pelgin::Terrain* pTerrain = CurrentTerrain();
  if (pBrush && pTerrain && !pBrush->IsEmpty()) {
    // A local prefab leaves the held one alone. MoveTo is not called on it, so the texts carry the
    // ground's heights unshifted and unblended.
    EditorPrefab copy;
    copy.CopyFromTerrain(*pTerrain, Box(pBrush->GetCellMin(), pBrush->GetCellMax()));
    copy.EncodeToText(texts);
  }
  PushTexts(L, texts);
  return 7;
}

int l_GetPrefabPos(lua_State* L)
{
  // Clear keeps the position, so this can report the last place even when no prefab is held.
  Pelgin::LuaPushPointValue(L, Prefab() ? Prefab()->GetPosition() : Point(0, 0, InvalidZ));
  return 1;
}

int l_ClearPrefab(lua_State*)
{
  if (EditorPrefab* p = Prefab())
    p->Clear();
  return 0;
}

int l_ApplyPrefabGrids(lua_State* L)
{
  Point pos;
  bool bSnap = false;
  if (auto r = Pelgin::LuaReadArgs<Point, bool>(L, &pos, &bSnap); r.pError)
    return Pelgin::LuaFailNil(L, "EDIT::l_ApplyPrefabGrids", r.pError);
  Box box(Point(0, 0, InvalidZ), Point(0, 0, InvalidZ));
  // g_pEditor needs no test of its own, since Prefab() is null without it. Stamping does not clear
  // the prefab, so it can be applied again.
  if (EditorPrefab* p = Prefab())
    box = p->Stamp(pos, bSnap, Pelgin::GetRealm(), g_pEditor->GetUndo());
  Pelgin::LuaPushBoxValue(L, box);
  return 1;
}

int l_PrefabContainsPoint(lua_State* L)
{
  Point p;
  bool bTyped = false;
  if (auto r = Pelgin::LuaReadArgs<Point, bool>(L, &p, &bTyped); r.pError)
    return Pelgin::LuaFailNil(L, "EDIT::l_PrefabContainsPoint", r.pError);
  lua_pushboolean(L, Prefab() && !Prefab()->IsEmpty() && Prefab()->ContainsPoint(p, bTyped));
  return 1;
}

int l_PrefabApplyTransform(lua_State* L)
{
  Point pos;
  int32_t nAngle = 0, nScale = 0;
  const Point *pAxis = nullptr, *pOrigin = nullptr;
  if (auto r = Pelgin::LuaReadArgs<Point, int32_t, const Point*, int32_t, const Point*>(L, &pos, &nAngle, &pAxis,
                                                                                        &nScale, &pOrigin);
      r.pError)
    return Pelgin::LuaFailNil(L, "EDIT::l_PrefabApplyTransform", r.pError);
  // Working on copies keeps the script's origin intact while TransformPlacement reads it; both
  // values are overwritten only afterwards. Without an editor, angle, axis and scale come back
  // unchanged.
  Point axis = *pAxis, out;
  if (EditorPrefab* p = Prefab())
    p->TransformPlacement(CurrentTerrain(), pos, nAngle, axis, nScale, *pOrigin, out);
  // The script's own axis and origin values take the results.
  *const_cast<Point*>(pAxis) = axis;
  *const_cast<Point*>(pOrigin) = out;
  lua_pushinteger(L, nAngle);
  Pelgin::LuaPushPointValue(L, axis);
  lua_pushinteger(L, nScale);
  Pelgin::LuaPushPointValue(L, out);
  return 4;
}

int l_PrefabCopyType(lua_State* L)
{
  Point target, source;
  int32_t nRadius = 0, nAngle = 0;
  if (auto r = Pelgin::LuaReadArgs<Point, Point, int32_t, int32_t>(L, &target, &source, &nRadius, &nAngle); r.pError)
    return Pelgin::LuaFailNil(L, "EDIT::l_PrefabCopyType", r.pError);
  if (EditorPrefab* p = Prefab(); p && !p->IsEmpty())
    p->CopyTypeDisc(Pelgin::GetRealm(), target, source, nRadius, float(nAngle));
  return 0;
}

int l_SetPrefabSelection(lua_State* L)
{
  Point a, b;
  if (auto r = Pelgin::LuaReadArgs<Point, Point>(L, &a, &b); r.pError)
    return Pelgin::LuaFailNil(L, "EDIT::l_SetPrefabSelection", r.pError);
  // Takes the same path as any other selection, so the status text and the script's
  // UpdateInterface follow from here too.
  if (SelectPrefabBrush* pBrush = PrefabBrush())
    pBrush->SetSelection(a, b);
  return 0;
}

} // namespace

void RegisterPrefabLua(lua_State* L)
{
  // The empty last entry marks the end of the list, as usual for luaL_Reg arrays; new functions go
  // before it.
  static const luaL_Reg s_Functions[] = {{"IsPrefabActive", l_IsPrefabActive},
                                         {"IsPrefabSelectionEmpty", l_IsPrefabSelectionEmpty},
                                         {"SetPrefabGrids", l_SetPrefabGrids},
                                         {"GetPrefabGrids", l_GetPrefabGrids},
                                         {"GetPrefabPos", l_GetPrefabPos},
                                         {"ClearPrefab", l_ClearPrefab},
                                         {"ApplyPrefabGrids", l_ApplyPrefabGrids},
                                         {"PrefabContainsPoint", l_PrefabContainsPoint},
                                         {"PrefabApplyTransform", l_PrefabApplyTransform},
                                         {"PrefabCopyType", l_PrefabCopyType},
                                         {"SetPrefabSelection", l_SetPrefabSelection},
                                         {}};
  AddEditorFunctions(L, s_Functions);
}

} // namespace EDIT
