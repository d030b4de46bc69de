// The move gizmo's handles, picking, drags and scripted moves.
#include "Pelgin/editor/edGizmoMove.h"

#include <algorithm>

#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edMouseEdit.h"
#include "Pelgin/editor/edObjectsEditOps.h"
#include "Pelgin/editor/edPrefab.h"
#include "Pelgin/editor/edSnap.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjList.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/luaVars/luaVarsOther.h"
#include "Pelgin/surfaces/srfSurfacesGrids.h"
#include "Pelgin/terrain/terTerrain.h"

using Corvel::InvalidZ;
using Corvel::Point;
using Corvel::Vec3Add;
using Corvel::Vec3Scale;
using Corvel::Vec3Sub;
using Pelgin::GameObject;
namespace C = Pelgin::Var::const_;

namespace EDIT {

namespace {


// A press tests the mouse ray against the handles, marks what it met in m_bHit and records the
// stored positions. Each drag step turns the ray into a point on the grabbed axis or plane, and
// the distance from the grab point goes to ApplyMove, which snaps it, moves the objects and
// advances m_Centre. The release snaps the group, clears the marks and hands back an undo
// operation. Scripted moves use the same recording and ApplyMove but push their operation
// themselves. Update refreshes the selection, centre and meshes and draws them.
uint32_t Colour(int32_t n) { return uint32_t(n); }

} // namespace

void GizmoMoveBrush::Attach(Pelgin::Terrain* pTerrain, const StrokeBuffers&)
{
  m_pTerrain = pTerrain;
  // Asks for the local frame; Rebuild grants it when exactly one object is selected.
  Rebuild(true);
  std::fill(std::begin(m_bHit), std::end(m_bHit), false);
  // Cleared after Rebuild, which works with the selection.
  m_pSelection = nullptr;
}

bool GizmoMoveBrush::IsHandleActive() { return AnySet(m_bHit); }

// With bFiltered set, m_pSelection is taken as already filtered and the filter is not run again.
void GizmoMoveBrush::Rebuild(bool bLocal, bool bFiltered)
{
  Pelgin::ObjList* pList = bFiltered ? m_pSelection : FilterSelection();
  // Update passes m_bLocal back in, so once a second object is selected the local frame is dropped
  // and does not return by itself when one remains.
  m_bLocal = bLocal && pList && pList->GetCount() == 1;
  Vec3F u[3];
  GameObject* pFirst = nullptr;
  // An index equal to the count means no live object; pFirst then stays null and the world axes
  // are used.
  if (m_bLocal)
    if (size_t i = pList->FirstValid(0); i < pList->GetCount())
      pFirst = pList->ResolveAt(i);
  if (pFirst)
    GetObjectAxes(*pFirst, u[0], u[1], u[2]);
  else
    GetWorldAxes(u[0], u[1], u[2]);
  float s = m_fSize, h = float(C::AxisCylinderHeight), ch = float(C::AxisConusHeight);
  for (int i = 0; i < 3; ++i) {
    // m_Axes are not unit vectors: they have the length of the plane lines, while u keeps the unit
    // directions for shafts, heads and bounds.
    m_Axes[i] = Vec3Scale(u[i], float(C::PlaneLineHeight));
    GizmoAxisHandle& a = m_Handles[i];
    float r = s * float(C::AxisCylinderRadius);
    BuildTruncatedCone({}, Vec3Scale(u[i], h * s), r, r, C::AxisCylinderSlices, a.shaft);
    BuildCone({}, Vec3Scale(u[i], ch * s), s * float(C::AxisConusRadius), C::AxisConusSlices, a.head);
    // The head is built at the origin and then moved to the shaft's far end.
    TranslatePoints(a.head, Vec3Scale(u[i], h * s));
    // The sphere sits halfway along shaft and head and reaches both ends. With h = 1, ch = 0.5 and
    // s = 2 the handle is 3 long, so centre and radius are both 1.5.
    a.boundCentre = Vec3Scale(u[i], s * (ch + h) / 2.0f);
    a.boundRadius = (ch + h) * s / 2.0f;
  }
  const Vec3F& X = m_Axes[0];
  const Vec3F& Y = m_Axes[1];
  const Vec3F& Z = m_Axes[2];
  float lr = s * float(C::PlaneLineRadius);
  // Each line starts at the tip of first and runs parallel to second: for X and Z it goes from X
  // to X + Z.
  auto line = [&](PointList& out, const Vec3F& first, const Vec3F& second) {
    BuildTruncatedCone({}, Vec3Scale(second, s), lr, lr, C::PlaneLineSlices, out);
    TranslatePoints(out, Vec3Scale(first, s));
  };
  line(m_Lines[0], X, Z);
  line(m_Lines[1], X, Y);
  line(m_Lines[2], Y, Z);
  line(m_Lines[3], Y, X);
  line(m_Lines[4], Z, X);
  line(m_Lines[5], Z, Y);
  // These planes pass through the origin, like the meshes; PlanePoint moves them to the centre
  // when they are needed.
  m_Planes[0] = Corvel::PlaneFromPoints({}, X, Y);
  m_Planes[1] = Corvel::PlaneFromPoints({}, X, Z);
  m_Planes[2] = Corvel::PlaneFromPoints({}, Y, Z);
  float r = float(C::PlaneLineRadius);
  // The corners go round the square, 0, a, a + b, b, so that a fan from the first one covers it.
  // The lift raises the sheet by the radius of the lines.
  auto square = [&](PointList& out, const Vec3F& a, const Vec3F& b, const Vec3F& lift) {
    Vec3F l = Vec3Scale(lift, r);
    out = {Vec3Scale(l, s), Vec3Scale(Vec3Add(a, l), s), Vec3Scale(Vec3Add(Vec3Add(a, b), l), s),
           Vec3Scale(Vec3Add(b, l), s)};
  };
  square(m_Squares[0], Y, X, u[2]);
  square(m_Squares[1], Z, X, u[1]);
  square(m_Squares[2], Y, Z, u[0]);
  // Corners 0 and 2 are opposite, so this is the diagonal and their midpoint is the square's
  // centre. The axes have equal lengths, so one square's diagonal stands for the three.
  float D = Corvel::Vec3Length(Vec3Sub(m_Squares[0][2], m_Squares[0][0]));
  for (int i = 0; i < 3; ++i)
    m_SquareCentres[i] = Vec3Scale(Vec3Add(m_Squares[i][0], m_Squares[i][2]), 0.5f);
  m_fSquareRadius = s * (D / 2.0f + s * r);
}

// The order matters: Rebuild reads the filtered selection and the size, and the size is worked out
// from the new centre.
void GizmoMoveBrush::Update()
{
  FilterSelection();
  m_Centre = FrameCentre();
  UpdateSize(m_Centre);
  Rebuild(m_bLocal, true);
  BeginGizmoDraw();
  Draw(ToGizmoSpace(m_Centre));
  EndGizmoDraw();
}

void GizmoMoveBrush::Draw(const Vec3F& c)
{
  const uint32_t normal[3] = {Colour(C::XAxisColor), Colour(C::YAxisColor), Colour(C::ZAxisColor)};
  const uint32_t selected[3] = {Colour(C::XAxisColorSelected), Colour(C::YAxisColorSelected),
                                Colour(C::ZAxisColorSelected)};
  // Each line's axis colour and the plane that lights it.
  static const int32_t kLineAxis[6] = {0, 0, 1, 1, 2, 2};
  static const int32_t kLinePlane[6] = {kXY, kXZ, kXY, kYZ, kYZ, kXZ};
  Vistra::IGrSink& gr = Vistra::OvGr();
  for (int pass = 0; pass < 2; ++pass) {
    // First through the scene, then depth-tested.
    gr.SetDepthTest(pass == 1);
    gr.SetDepthWrite(pass == 1);
    for (int i = 0; i < 3; ++i) {
      uint32_t uColour = m_bHit[i] ? selected[i] : normal[i];
      DrawPoints(kGizmoFan, m_Handles[i].head, c, uColour);
      DrawPoints(kGizmoStrip, m_Handles[i].shaft, c, uColour);
    }
    for (int i = 0; i < 6; ++i) {
      int32_t a = kLineAxis[i];
      DrawPoints(kGizmoStrip, m_Lines[i], c, m_bHit[kLinePlane[i]] ? selected[a] : normal[a]);
    }
    // A sheet is drawn just for a marked plane. The plane flags must follow kXY in the order of
    // m_Squares, here and in HitTest.
    for (int i = 0; i < 3; ++i)
      if (m_bHit[kXY + i])
        DrawPoints(kGizmoFan, m_Squares[i], c, Colour(C::PlaneColor));
  }
}

// Gives the point on the axis line through the centre that the ray stands for; false means this
// step has no usable point.
bool GizmoMoveBrush::AxisPoint(const Vec3F& eye, const Vec3F& dir, int32_t nAxis, Vec3F& out) const
{
  Vec3F c = ToGizmoSpace(m_Centre);
  Corvel::PlaneF plane;
  MakeRayAxisPlane(eye, dir, m_Axes[nAxis], plane);
  // A ray along the axis gives no plane: no point.
  if (plane.a == 0.0f && plane.b == 0.0f && plane.c == 0.0f)
    return false;
  return Corvel::PlaneIntersectLine(plane, c, Vec3Add(c, m_Axes[nAxis]), out);
}

bool GizmoMoveBrush::PlanePoint(const Vec3F& eye, const Vec3F& dir, int32_t nPlane, Vec3F& out) const
{
  Vec3F c = ToGizmoSpace(m_Centre);
  Corvel::Mat4F inv;
  if (!Corvel::Mat4Inverse(Corvel::Mat4Translation(c.x, c.y, c.z), inv))
    return false;
  // A plane is transformed by the inverse transpose of the matrix that moves points. With the
  // centre at z = 5, the plane z = 0 becomes z = 5.
  Corvel::PlaneF moved = Corvel::PlaneTransform(m_Planes[nPlane], Corvel::Mat4Transpose(inv));
  return Corvel::PlaneIntersectLine(moved, eye, Vec3Add(eye, dir), out);
}

bool GizmoMoveBrush::PlaneHit(const Vec3F& eye, const Vec3F& dir, int32_t nPlane, bool bEnlarged, Vec3F& hit) const
{
  Vec3F c = ToGizmoSpace(m_Centre);
  static const int32_t kPlaneLines[3][2] = {{0, 2}, {1, 5}, {3, 4}};
  if (!RayHitsSphere(eye, dir, c, m_SquareCentres[nPlane], m_fSquareRadius))
    return false;
  // The sheet is tried before its lines and the first success ends the chain, so hit comes from
  // that part. It means nothing when the result is false.
  return RayHitsFan(eye, dir, c, m_Squares[nPlane], bEnlarged, &hit) ||
         RayHitsStrip(eye, dir, c, m_Lines[kPlaneLines[nPlane][0]], bEnlarged, &hit) ||
         RayHitsStrip(eye, dir, c, m_Lines[kPlaneLines[nPlane][1]], bEnlarged, &hit);
}

// Axes take precedence over planes. On success grabbed lies on the axis or plane itself, not on
// the mesh surface, so that drag steps can be measured against it.
bool GizmoMoveBrush::HitTest(const Vec3F& eye, const Vec3F& dir, bool bEnlarged, Vec3F& grabbed)
{
  Vec3F c = ToGizmoSpace(m_Centre);
  std::fill(std::begin(m_bHit), std::end(m_bHit), false);
  for (int i = 0; i < 3; ++i) {
    const GizmoAxisHandle& a = m_Handles[i];
    m_bHit[i] = RayHitsSphere(eye, dir, c, a.boundCentre, a.boundRadius) &&
                (RayHitsStrip(eye, dir, c, a.shaft, bEnlarged) || RayHitsFan(eye, dir, c, a.head, bEnlarged));
  }
  // Several axes can stay marked, for example near the centre where the shafts meet. The first in
  // this order drives the move, and OnMouseDrag must use the same order or it would follow another
  // axis than the one grabbed.
  for (int32_t nAxis : {kZ, kX, kY}) {
    if (!m_bHit[nAxis])
      continue;
    if (AxisPoint(eye, dir, nAxis, grabbed))
      return true;
    // A ray parallel to the grabbed axis finds no point on it: the press misses.
    std::fill(std::begin(m_bHit), std::end(m_bHit), false);
    return false;
  }
  Vec3F dist[3];
  bool bHit[3];
  for (int i = 0; i < 3; ++i) {
    Vec3F hit;
    bHit[i] = PlaneHit(eye, dir, i, bEnlarged, hit);
    // A miss counts as endlessly far: squaring kGizmoFar overflows to infinity, and any real
    // distance is smaller than that.
    dist[i] = bHit[i] ? Vec3Sub(hit, eye) : Vec3F{kGizmoFar, kGizmoFar, kGizmoFar};
  }
  int32_t nPlane = -1;
  // Plane 0 wins whenever it is hit, even if another is nearer. Between the other two the nearer
  // one wins: squared distances 9 for plane 1 and 4 for plane 2 choose plane 2. A tie goes to
  // plane 1.
  if (bHit[0])
    nPlane = 0;
  else if (bHit[1] || bHit[2])
    nPlane = Corvel::Vec3Dot(dist[2], dist[2]) < Corvel::Vec3Dot(dist[1], dist[1]) ? 2 : 1;
  if (nPlane < 0 || !PlanePoint(eye, dir, nPlane, grabbed))
    return false;
  // Marked after the point is found, so a failed press leaves no handle active.
  m_bHit[kXY + nPlane] = true;
  return true;
}

void GizmoMoveBrush::RecordStart()
{
  m_Start.clear();
  if (!m_pSelection)
    return;
  // One slot for each list entry, stale ones included, because the undo operation compares the
  // counts. A stale slot keeps this filler, which is dropped when the operation is built.
  m_Start.assign(m_pSelection->GetCount(), Point(0, 0, InvalidZ));
  // Stored positions: an object on the ground must come back on the ground.
  for (size_t i = 0; i < m_pSelection->GetCount(); ++i)
    if (GameObject* pObject = m_pSelection->ResolveAt(i))
      m_Start[i] = pObject->m_pos;
}

void GizmoMoveBrush::OnMouseDown(const Point& p)
{
  Vec3F eye, dir, grabbed;
  GetMouseRay(eye, dir);
  // The true size is tried first, so a handle met exactly beats a neighbour that the ray meets
  // just through its enlarged mesh. After two misses no mark is left, and the drag and release
  // handlers return at once.
  if (!HitTest(eye, dir, false, grabbed) && !HitTest(eye, dir, true, grabbed)) {
    CallGizmoMissed(p);
    return;
  }
  // Keeps the distance between the grab point and the centre, so the gizmo doesn't jump to the
  // mouse on the first drag step.
  m_GrabOffset = Vec3Sub(grabbed, ToGizmoSpace(m_Centre));
  RecordStart();
  BeginDrag();
}

void GizmoMoveBrush::OnMouseDrag(const Point&)
{
  if (!IsHandleActive())
    return;
  Vec3F eye, dir, point;
  GetMouseRay(eye, dir);
  bool bFound = false;
  for (int32_t nAxis : {kZ, kX, kY})
    if (m_bHit[nAxis]) {
      bFound = AxisPoint(eye, dir, nAxis, point);
      break;
    }
  for (int i = 0; i < 3 && !bFound; ++i)
    if (m_bHit[kXY + i]) {
      bFound = PlanePoint(eye, dir, i, point);
      break;
    }
  // No point this step (a ray parallel to the axis): the objects stay.
  if (!bFound)
    return;
  // The step is measured from the present centre. With the centre at 10 m, an offset of 0.5 and a
  // new point at 12.5, the step is 2 m or 200 units; once the centre has moved to 12, the same
  // mouse position gives 0. What snapping holds back remains in the next step's distance.
  ApplyMove(ToWorldUnits(Vec3Sub(Vec3Sub(point, ToGizmoSpace(m_Centre)), m_GrabOffset)));
}

void GizmoMoveBrush::ApplyMove(const Point& deltaIn)
{
  if (!m_pSelection || deltaIn == Point(0, 0, 0))
    return;
  Point delta = deltaIn;
  if (!Pelgin::Var::EditorSnappingDisabled) {
    bool bVertical = m_bHit[kZ];
    GameObject* pRef = nullptr;
    // One reference object decides the snapping for the whole selection: the first live one whose
    // class is marked snappable, or else the choice of FindSnapReference.
    for (size_t i = 0; i < m_pSelection->GetCount() && !pRef; ++i)
      if (GameObject* pObject = m_pSelection->ResolveAt(i))
        if (pObject->m_pClass && (pObject->m_pClass->m_uClassFlags & Pelgin::cfEditorSnappable))
          pRef = pObject;
    if (!pRef) {
      std::vector<Pelgin::Handle> handles(m_pSelection->m_Handles.begin(), m_pSelection->m_Handles.end());
      pRef = FindSnapReference(handles, bVertical, std::nullopt).second;
    }
    if (pRef) {
      Point vis = pRef->GetVisualTransform(pRef->GetTime(), false);
      Point target = ClampToMapInterior(*pRef, AddKeepingGround(vis, delta));
      // The snapped place of the reference gives the step for all. If it stands at x = 130, is to
      // move by 45 and snaps to 200, every object gets 70, which keeps their spacing.
      delta = SnapPosition(pRef, target, bVertical, std::nullopt, SnapAngleOf(pRef)) - vis;
    }
  }
  // Moved before the prefab branch, which takes its new place from the centre.
  m_Centre = AddKeepingGround(m_Centre, delta);
  // While the prefab holds data it is moved in place of the selected objects, and no callback is
  // sent.
  if (PrefabHoldsData()) {
    g_pEditor->GetPrefab().MoveTo(m_Centre);
    return;
  }
  Pelgin::Realm* pRealm = Pelgin::GetRealm();
  std::vector<GameObject*> told;
  std::vector<Point> from, to;
  for (size_t i = 0; i < m_pSelection->GetCount(); ++i) {
    GameObject* pObject = m_pSelection->ResolveAt(i);
    if (!pObject)
      continue;
    Point vis = pObject->GetVisualTransform(pObject->GetTime(), false);
    // The limit to the map is applied to each object separately, so at the border objects can move
    // by different amounts.
    Point target = ClampToMapInterior(*pObject, AddKeepingGround(vis, delta));
    // Taken before SetPos, so it is the area the object is leaving that is reported to the realm.
    Corvel::Box box = Pelgin::GetObjectTerrainBox(pObject);
    pObject->SetPos(target, pObject->GetTime(), 0);
    if (pRealm)
      pRealm->OnBoxChanged(box, 0x40);
    if (pObject->GetGameFlags() & Pelgin::gofEditorCallback) {
      told.push_back(pObject);
      from.push_back(vis);
      to.push_back(target);
    }
  }
  SendEditorCallback("CallbackMove", told, {from, to});
}

void GizmoMoveBrush::OnMouseUp(const Point&, EditOpPtr& op)
{
  if (!IsHandleActive())
    return;
  if (m_pSelection) {
    std::vector<Pelgin::Handle> handles(m_pSelection->m_Handles.begin(), m_pSelection->m_Handles.end());
    // Needs the vertical mark, so it must run before the marks are cleared, and before the
    // operation is made, so that redo leads to the snapped positions.
    SnapGroup(handles, nullptr, m_bHit[kZ], std::nullopt);
  }
  if (m_bDragging) {
    EndGizmoBatch();
    m_bDragging = false;
  }
  std::fill(std::begin(m_bHit), std::end(m_bHit), false);
  // Set for a release that ends a grab; after a missed press op is left untouched. m_Start must
  // still match the selection's count, or the operation changes nothing.
  op = CreateGizmoMoveObjectsEditOp(m_pSelection, m_Start);
}

void GizmoMoveBrush::ScriptMove(const Point& delta)
{
  FilterSelection();
  // A held prefab moves by the delta from where it is now, even when no frame
  // passed since it was loaded; objects keep the centre of the last frame.
  if (PrefabHoldsData())
    m_Centre = ComputeCentre();
  // Recorded before the move, since these become the values that undo restores.
  RecordStart();
  // Snapping applies to scripted moves too, so the objects can end up elsewhere than the plain
  // delta would put them.
  ApplyMove(delta);
  PushGizmoOp(CreateGizmoMoveObjectsEditOp(FilterSelection(), m_Start));
}

void GizmoMoveBrush::SetOnTerrain()
{
  FilterSelection();
  // Must come before the heights change, or undo would have nothing to go back to.
  RecordStart();
  if (m_pTerrain && m_pSelection) {
    const Pelgin::Terrain& t = *m_pTerrain;
    // Looks up the terrain height under a point; x and y of the objects are kept and z alone is
    // replaced.
    auto ground = [&](const Point& p) {
      return int32_t(t.SampleHeight(p, t.m_pHeightMap, t.m_nHeightMapWidth, t.m_nHeightMapHeight, 300));
    };
    // The centre goes down to the ground as well, at its own x and y, so the gizmo stays with the
    // objects.
    m_Centre.z = ground(m_Centre);
    for (size_t i = 0; i < m_pSelection->GetCount(); ++i)
      if (GameObject* pObject = m_pSelection->ResolveAt(i)) {
        Point p = pObject->m_pos;
        pObject->SetPos(Point(p.x, p.y, ground(p)), 0, 0);
      }
  }
  PushGizmoOp(CreateGizmoMoveObjectsEditOp(g_pEditor ? &g_pEditor->GetSelection() : nullptr, m_Start));
}


} // namespace EDIT
