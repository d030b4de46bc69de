// What the three gizmos share: their view of the selection, centre and
// size, the mouse ray of the current view, the drag's batch, the missed
// press and the drawing of handle meshes.
#include "Pelgin/editor/edGizmo.h"

#include <algorithm>
#include <cmath>

#include "Corvel/core/crTerminal.h"
#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edPrefab.h"
#include "Pelgin/editor/edSelection.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjList.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Vistra/frame/frViewsLayout.h"
#include "Vistra/overlay/ovGrSink.h"

using Corvel::InvalidZ;
using Corvel::Point;
using Corvel::Vec3Add;
using Corvel::Vec3Scale;
using Corvel::Vec3Sub;
namespace C = Pelgin::Var::const_;

namespace EDIT {

// Holds what the move, scale and rotate gizmos have in common: the filtered selection, its centre,
// the size on screen, the mouse ray and the drawing of handles. FilterSelection prunes the
// editor's list and keeps a pointer to it, which ComputeCentre later reads, so it has to run
// first; the centre then feeds UpdateSize. While the terrain prefab holds data, its position
// replaces the selection's centre. A drag opens the realm's batch in BeginDrag, and EndGizmoBatch
// must close it.
IGizmoBrush::IGizmoBrush()
{
  // A new gizmo starts with the selection brush's filter, so that a reload
  // does not empty the selection until a script sets the filter again.
  if (SelectObjectsBrush* pSel = GetSelectionBrush()) {
    m_Filter = pSel->GetFilter();
    m_bFilterInverted = pSel->IsInverted();
  } else {
    m_Filter.push_back(Corvel::StrID("CObject"));
  }
}

Pelgin::ObjList* IGizmoBrush::FilterSelection()
{
  if (!g_pEditor)
    return m_pSelection = nullptr;
  Pelgin::ObjList& list = g_pEditor->GetSelection();
  // Selections hold runs of one class: the class manager is asked once a run.
  Corvel::StrID lastClass;
  // bAsked covers the first object, whose class could equal the still default lastClass and would
  // then take an answer that was not asked for.
  bool bLastKind = false, bAsked = false;
  // i advances only past kept entries, as erasing moves the next one into its place.
  for (size_t i = 0; i < list.GetCount();) {
    Pelgin::GameObject* pObject = list.ResolveAt(i);
    bool bKeep = pObject != nullptr;
    if (pObject) {
      Corvel::StrID cls = pObject->m_pClass ? pObject->m_pClass->m_Name : Corvel::StrID();
      if (!bAsked || cls != lastClass) {
        bLastKind = Pelgin::IsKindOfAny(cls, m_Filter);
        lastClass = cls;
        bAsked = true;
      }
      // With a plain filter the objects that do not match are dropped; with an inverted one those
      // that do.
      if (bLastKind == m_bFilterInverted) {
        pObject->ClearFlags(Pelgin::gofEditorSelection);
        bKeep = false;
      }
    }
    if (bKeep)
      ++i;
    else
      list.m_Handles.erase(list.m_Handles.begin() + std::ptrdiff_t(i));
  }
  return m_pSelection = &list;
}

void IGizmoBrush::BeginDrag()
{
  m_bDragging = true;
  if (Pelgin::Realm* pRealm = Pelgin::GetRealm())
    pRealm->OpenBatch();
}

// m_bLocal is not written here: Rebuild has to set it, and the base Rebuild does nothing. Turning
// local axes on needs exactly one object left after filtering.
void IGizmoBrush::ToggleLocal()
{
  if (m_bLocal) {
    Rebuild(false);
    return;
  }
  Pelgin::ObjList* pList = FilterSelection();
  if (pList && pList->GetCount() == 1)
    Rebuild(true);
}

Point IGizmoBrush::FrameCentre()
{
  // A held prefab is drawn only here: each frame, where it gives the centre.
  if (PrefabHoldsData())
    if (Pelgin::Terrain* pTerrain = Pelgin::GetTerrain())
      g_pEditor->GetPrefab().Draw(*pTerrain);
  return ComputeCentre();
}

Point IGizmoBrush::ComputeCentre()
{
  if (PrefabHoldsData())
    return g_pEditor->GetPrefab().GetPosition();
  return m_pSelection ? GetSelectionCentre(*m_pSelection) : Point(0, 0, 0);
}

void IGizmoBrush::UpdateSize(const Point& centre)
{
  Vec3F eye, dir;
  GetMouseRay(eye, dir);
  float fDist = float(C::RenderGizmoScreenDist);
  // A zero constant is replaced by 1 to avoid dividing by zero. At distance 50 and a constant of
  // 20 the size is 2.5; growing with distance keeps the handles equally large on screen.
  m_fSize = Corvel::Vec3Length(Vec3Sub(ToGizmoSpace(centre), eye)) / (fDist != 0.0f ? fDist : 1.0f);
}

Point GetSelectionCentre(Pelgin::ObjList& list)
{
  // The sums are 64-bit, since many coordinates added together can exceed int32_t.
  int64_t x = 0, y = 0, z = 0;
  for (size_t i = 0; i < list.GetCount(); ++i) {
    Pelgin::GameObject* pObject = list.ResolveAt(i);
    if (!pObject)
      continue;
    Point p = pObject->GetVisualTransform(pObject->GetTime(), false);
    x += p.x;
    y += p.y;
    // An object on the ground adds no height, yet counts in the divisor.
    if (p.z != InvalidZ)
      z += p.z;
  }
  // One object at height 100 and one on the ground give 100 / 2 = 50. Stale handles count too,
  // unless FilterSelection has removed them.
  int64_t n = int64_t(list.GetCount());
  if (n == 0)
    return Point(0, 0, 0);
  return Point(int32_t(x / n), int32_t(y / n), int32_t(z / n));
}

void EndGizmoBatch()
{
  if (Pelgin::Realm* pRealm = Pelgin::GetRealm())
    pRealm->CloseBatch(false);
}

void CallGizmoMissed(const Point& p) { CallEditorFunction("GizmoMissed", &p); }

namespace {

struct ViewFrame
{
  Vec3F eye, right, up, forward;
  float fTanX = 1.0f, fTanY = 1.0f, fNear = 1.0f;
};

ViewFrame CurrentViewFrame()
{
  ViewFrame f;
  Pelgin::ViewsLayout* pViews = Pelgin::g_pViewsLayout.load();
  if (!pViews)
    return f;
  const Vistra::Camera& cam = pViews->GetCamera(-1);
  f.eye = cam.m_Transform.position;
  f.right = cam.m_Transform.right;
  f.up = cam.m_Transform.up;
  f.forward = cam.m_Transform.forward;
  f.fTanX = std::tan(cam.m_fFovX * 0.5f);
  f.fTanY = std::tan(cam.m_fFovY * 0.5f);
  f.fNear = cam.m_fNearZ;
  return f;
}

} // namespace

void GetMouseRay(Vec3F& eye, Vec3F& dir, const Vec3F* pAxis, Corvel::PlaneF* pPlane)
{
  namespace T = Corvel::Terminal;
  ViewFrame f = CurrentViewFrame();
  int32_t nX = 0, nY = 0;
  T::GetCursorScreenPos(nX, nY);
  // The cursor is scaled to -1..1 from the client centre: with a client area 800 wide starting at
  // x 100, a cursor at 700 gives (700 - 400 - 100) / 400 = 0.5.
  int32_t hw = T::GetClientWidth() / 2, hh = T::GetClientHeight() / 2;
  // A client area under two pixels has no halves: the ray goes through the centre.
  float xf = hw ? float(nX - hw - T::GetClientX()) / float(hw) : 0.0f;
  float yf = hh ? float(nY - hh - T::GetClientY()) / float(hh) : 0.0f;
  float n = f.fNear;
  Vec3F d = Vec3Scale(f.forward, n);
  d = Vec3Add(d, Vec3Scale(f.right, xf * n * f.fTanX));
  // Screen y grows downwards, hence the subtraction along up.
  d = Vec3Sub(d, Vec3Scale(f.up, yf * n * f.fTanY));
  eye = f.eye;
  dir = Corvel::Vec3Normalize(d);
  if (pAxis && pPlane)
    MakeRayAxisPlane(eye, dir, *pAxis, *pPlane);
}

// The plane holds the ray and the direction perpendicular to both ray and axis, so it cuts a line
// along the axis at that line's point nearest the ray. The axis must not run along the ray, or the
// cross product vanishes and the three points span no plane.
void MakeRayAxisPlane(const Vec3F& eye, const Vec3F& dir, const Vec3F& axis, Corvel::PlaneF& out)
{
  out = Corvel::PlaneFromPoints(eye, Vec3Add(eye, dir), Vec3Add(eye, Corvel::Vec3Cross(dir, axis)));
}

Vec3F GetViewForward() { return CurrentViewFrame().forward; }

void GetViewHalfExtents(Vec3F& right, Vec3F& up)
{
  ViewFrame f = CurrentViewFrame();
  right = Vec3Scale(f.right, f.fNear * f.fTanX);
  up = Vec3Scale(f.up, f.fNear * f.fTanY);
}

Point AddKeepingGround(const Point& a, const Point& b)
{
  // InvalidZ is a marker, not a height; arithmetic on it would produce a false height.
  bool bZ = a.z != InvalidZ && b.z != InvalidZ;
  return Point(a.x + b.x, a.y + b.y, bZ ? a.z + b.z : InvalidZ);
}

Point SubKeepingGround(const Point& a, const Point& b)
{
  bool bZ = a.z != InvalidZ && b.z != InvalidZ;
  return Point(a.x - b.x, a.y - b.y, bZ ? a.z - b.z : InvalidZ);
}

bool PrefabHoldsData() { return g_pEditor && !g_pEditor->GetPrefab().IsEmpty(); }

void PushGizmoOp(EditOpPtr op)
{
  if (op && g_pEditor && g_pEditor->GetUndo())
    g_pEditor->GetUndo()->Push(op);
}

void DrawPoints(int32_t nKind, const PointList& points, const Vec3F& c, uint32_t uColour)
{
  if (points.empty())
    return;
  Vistra::IGrSink& gr = Vistra::OvGr();
  gr.Begin(nKind, 1, 0);
  gr.Color(uColour);
  for (const Vec3F& p : points)
    gr.Vertex(p.x + c.x, p.y + c.y, p.z + c.z);
  gr.Flush();
}

void DrawStripList(const Vec3F& centre, const StripList& strips, uint32_t uColour)
{
  for (const PointList& list : strips)
    DrawPoints(kGizmoStrip, list, centre, uColour);
}

void DrawStripList(const Vec3F& centre, const StripList& strips)
{
  // The top byte is forced to full alpha: 0x0000FF00 becomes 0xFF00FF00.
  DrawStripList(centre, strips, uint32_t(int32_t(C::SphereColor)) | 0xFF000000u);
}

void BeginGizmoDraw()
{
  Vistra::IGrSink& gr = Vistra::OvGr();
  gr.Reset();
  gr.SetDepthWrite(true);
}

// Leaves the sink reset, so depth writing does not carry over to later drawing.
void EndGizmoDraw() { Vistra::OvGr().Reset(); }

} // namespace EDIT
