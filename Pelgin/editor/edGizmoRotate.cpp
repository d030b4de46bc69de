// The rotate gizmo's geometry, picking, drags and scripted turns.
#include "Pelgin/editor/edGizmoRotate.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "Corvel/core/crMath.h"
#include "Corvel/core/crTerminal.h"
#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edObjectsEditOps.h"
#include "Pelgin/editor/edPrefab.h"
#include "Pelgin/editor/edSnap.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjList.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geObjectGroups.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/luaVars/luaVarsOther.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Pelgin/surfaces/srfSurfacesGrids.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/overlay/ovGrSink.h"

using Corvel::InvalidZ;
using Corvel::Point;
using Corvel::Vec3Add;
using Corvel::Vec3Normalize;
using Corvel::Vec3Scale;
using Corvel::Vec3Sub;
using Pelgin::GameObject;
namespace C = Pelgin::Var::const_;

namespace EDIT {

// Rebuild holds this while it replaces the rod, ring and sphere meshes, Draw while it reads them.
// A std::mutex is not recursive, so neither may call the other; Update runs them one after the
// other.
std::mutex g_RotateGizmoLock;

namespace {

constexpr int32_t kVkControl = 0x11;

// Squared length: enough to compare distances or test for zero, without the square root.
float Length2(const Vec3F& v) { return Corvel::Vec3Dot(v, v); }

// Whole degrees of the angle, as arc-minutes.
int32_t ToArcMinutes(float fRadians) { return int32_t(fRadians * 180.0f / kGizmoPi) * 60; }

} // namespace

// Asks for the object's own axes, which Rebuild grants only when exactly one object is selected.
// Clearing the hit flags leaves no handle active, so a drag or release that arrives before a press
// does nothing.
void GizmoRotateBrush::Attach(Pelgin::Terrain* pTerrain, const StrokeBuffers&)
{
  m_pTerrain = pTerrain;
  Rebuild(true);
  std::fill(std::begin(m_bHit), std::end(m_bHit), false);
}

bool GizmoRotateBrush::IsHandleActive() { return AnySet(m_bHit); }

// Picks the axes and rebuilds the meshes around the origin; Draw shifts them to the centre.
// bFiltered says that the caller has just run FilterSelection, so m_pSelection is used as it
// stands.
void GizmoRotateBrush::Rebuild(bool bLocal, bool bFiltered)
{
  std::lock_guard<std::mutex> lock(g_RotateGizmoLock);
  Pelgin::ObjList* pList = bFiltered ? m_pSelection : FilterSelection();
  // Keeps the outcome, not the request. Update passes this value back in, so once a rebuild has
  // seen two objects the gizmo stays in world axes until a caller asks for local ones again.
  m_bLocal = bLocal && pList && pList->GetCount() == 1;
  GameObject* pFirst = nullptr;
  if (m_bLocal)
    if (size_t i = pList->FirstValid(0); i < pList->GetCount())
      pFirst = pList->ResolveAt(i);
  // pFirst is also null when the list holds one handle that no longer resolves; the world axes
  // then stand in.
  if (pFirst)
    GetObjectAxes(*pFirst, m_Axes[0], m_Axes[1], m_Axes[2]);
  else
    GetWorldAxes(m_Axes[0], m_Axes[1], m_Axes[2]);
  float s = m_fSize, r1 = float(C::TorusRadius1), r2 = float(C::TorusRadius2);
  for (int i = 0; i < 3; ++i) {
    float r = float(C::AxisRadius);
    BuildTruncatedCone({}, Vec3Scale(m_Axes[i], float(C::AxisLength) * s), r, r, C::AxisSlices, m_Rods[i]);
    BuildTorus({}, m_Axes[i], r1 * s, r2 * s, C::TorusSlices, C::TorusRings, m_Rings[i]);
  }
  // The radius stops just short of the inner edge of the ring tubes, so the sphere does not touch
  // them.
  BuildSphereBands({}, (r1 - r2 - 0.001f) * s, C::SphereRings, C::SphereSlices, m_InnerSphere);
  // These two radii split the press area: within 1.1 ring radii the axis rings and the free turn
  // are tried, from there to 1.5 the view ring, and beyond that the press counts as a miss.
  m_fInnerPick = r1 * s * 1.1f;
  m_fOuterPick = r1 * s * 1.5f;
}

// The order matters: the centre comes from the filtered selection, the size is updated for that
// centre, and Rebuild scales the meshes by m_fSize before Draw shows them.
void GizmoRotateBrush::Update()
{
  FilterSelection();
  m_Centre = FrameCentre();
  UpdateSize(m_Centre);
  Rebuild(m_bLocal, true);
  Draw(ToGizmoSpace(m_Centre));
}

// The ring faces the eye, so it goes stale when the camera or the centre moves. Draw therefore
// rebuilds it on each call, and OnMouseDown does so before picking.
void GizmoRotateBrush::BuildViewRing(const Vec3F& eye)
{
  Vec3F c = ToGizmoSpace(m_Centre);
  float s = m_fSize;
  // Around the origin, its axis along the line from the eye to the centre.
  BuildTorus({}, Vec3Sub(c, eye), float(C::BigTorusRadius) * s, float(C::BigTorusRadius2) * s, C::BigTorusSlices,
             C::BigTorusRings, m_ViewRing);
}

void GizmoRotateBrush::Draw(const Vec3F& c)
{
  std::lock_guard<std::mutex> lock(g_RotateGizmoLock);
  Vistra::IGrSink& gr = Vistra::OvGr();
  const uint32_t normal[3] = {uint32_t(int32_t(C::XAxisColor)), uint32_t(int32_t(C::YAxisColor)),
                              uint32_t(int32_t(C::ZAxisColor))};
  const uint32_t selected[3] = {uint32_t(int32_t(C::XAxisColorSelected)), uint32_t(int32_t(C::YAxisColorSelected)),
                                uint32_t(int32_t(C::ZAxisColorSelected))};
  Vec3F eye, dir;
  GetMouseRay(eye, dir);
  BuildViewRing(eye);
  gr.Reset();
  // The first pass ignores depth, so the handles show through whatever stands in front of them;
  // the second draws them again with the depth test on.
  for (int pass = 0; pass < 2; ++pass) {
    gr.SetDepthTest(pass == 1);
    gr.SetDepthWrite(true);
    for (int i = 0; i < 3; ++i)
      DrawPoints(kGizmoStrip, m_Rods[i], c, m_bHit[i] ? selected[i] : normal[i]);
    // A prefab turns about the vertical only, as ApplyRotation enforces, so the other rings, the
    // arrow and the sphere are left out of the pass.
    if (PrefabHoldsData()) {
      DrawStripList(c, m_Rings[kZ], m_bHit[kZ] ? selected[kZ] : normal[kZ]);
      continue;
    }
    for (int i = 0; i < 3; ++i)
      DrawStripList(c, m_Rings[i], m_bHit[i] ? selected[i] : normal[i]);
    DrawStripList(c, m_ViewRing,
                  uint32_t(int32_t(m_bHit[kView] ? C::BigTorusColorSelected : C::BigTorusColor)));
    if (m_bHit[kX] || m_bHit[kY] || m_bHit[kZ] || m_bHit[kView]) {
      // Distance of the tangent arrow from the centre: ring radius plus tube radius, taken in the
      // direction of the grabbed point.
      float fReach = m_bHit[kView] ? float(C::BigTorusRadius) + float(C::BigTorusRadius2)
                                   : float(C::TorusRadius1) + float(C::TorusRadius2);
      Vec3F at = Vec3Add(c, Vec3Scale(Vec3Normalize(Vec3Sub(m_GrabPoint, c)), fReach));
      uint32_t uColour = uint32_t(int32_t(C::TangentColor));
      DrawPoints(kGizmoStrip, m_TangentShaft, at, uColour);
      DrawPoints(kGizmoFan, m_TangentConeA, at, uColour);
      DrawPoints(kGizmoFan, m_TangentConeB, at, uColour);
    }
    if (m_bHit[kFree])
      DrawStripList(c, m_InnerSphere);
  }
  gr.Reset();
}

// Takes the orientations that later turns start from, in step with the selection's indices. A
// handle that does not resolve keeps the upright axis and angle 0, so the indices still match. The
// orientation sum restarts at zero, because ApplyRotation turns the samples by the whole sum.
void GizmoRotateBrush::SampleOrientations()
{
  size_t n = m_pSelection ? m_pSelection->GetCount() : 0;
  m_SampledAxes.assign(n, Point(0, 0, 4096));
  m_SampledAngles.assign(n, 0);
  for (size_t i = 0; i < n; ++i)
    if (GameObject* pObject = m_pSelection->ResolveAt(i)) {
      m_SampledAxes[i] = pObject->GetAxis();
      m_SampledAngles[i] = pObject->GetAttachAngle();
    }
  m_fOrientAcc = 0.0f;
  // The prefab's sum starts from its present angle, not from zero, since ApplyRotation sets that
  // angle outright.
  if (PrefabHoldsData())
    m_fPrefabAngle = g_pEditor->GetPrefab().GetAngle() * kGizmoPi / 180.0f;
}

void GizmoRotateBrush::SamplePositions()
{
  size_t n = m_pSelection ? m_pSelection->GetCount() : 0;
  m_SampledPositions.assign(n, Point(0, 0, InvalidZ));
  // Stored positions: an object on the ground keeps no height in the record.
  for (size_t i = 0; i < n; ++i)
    if (GameObject* pObject = m_pSelection->ResolveAt(i))
      m_SampledPositions[i] = pObject->m_pos;
  // New samples need a new sum, and their missing ground heights have to be filled in again by
  // FixGroundHeights.
  m_fPosAcc = 0.0f;
  m_bGroundFixed = false;
}

void GizmoRotateBrush::Sample()
{
  FilterSelection();
  m_Centre = ComputeCentre();
  SampleOrientations();
  SamplePositions();
}

// Ctrl pressed in mid-drag starts the orbit from here. After 30 degrees without Ctrl and 10 more
// with it, the objects have turned by 40 but circled the centre by 10; without the new samples
// they would jump by the full 40.
void GizmoRotateBrush::OnCtrlDown()
{
  if (IsHandleActive())
    SamplePositions();
}

// Tries the exact triangles of the whole ring before the enlarged ones, so a near miss on one
// segment cannot win over a true hit on another. The first segment hit in list order is taken.
bool GizmoRotateBrush::TestRing(const Vec3F& eye, const Vec3F& dir, const StripList& ring, Vec3F& hit) const
{
  Vec3F c = ToGizmoSpace(m_Centre);
  for (bool bEnlarged : {false, true})
    for (const PointList& segment : ring)
      if (RayHitsStrip(eye, dir, c, segment, bEnlarged, &hit))
        return true;
  hit = {kGizmoFar, kGizmoFar, kGizmoFar};
  return false;
}

// Projects a point towards the eye onto the plane at depth 1. Distances measured there follow the
// movement on screen, however far away the gizmo is.
Vec3F GizmoRotateBrush::ToViewPlane(const Vec3F& p) const
{
  Vec3F eye, dir;
  GetMouseRay(eye, dir);
  Vec3F f = GetViewForward();
  float fDepth = Corvel::Vec3Dot(Vec3Sub(p, eye), f);
  // A point at or behind the eye has no place on the plane ahead: kept as it is.
  if (fDepth <= 1e-6f)
    return p;
  // A point 10 ahead and 5 to the side lands 0.5 to the side.
  return Vec3Add(eye, Vec3Scale(Vec3Sub(p, eye), 1.0f / fDepth));
}

// Prepares a ring drag: the grabbed point, the tangent along which the mouse is followed, the
// starting point on that line, and the arrow meshes. OnMouseDrag relies on all of these.
void GizmoRotateBrush::RingDrag(const Vec3F& eye, const Vec3F& dir, const Vec3F& axis, float fRadius)
{
  Vec3F c = ToGizmoSpace(m_Centre);
  // The plane of the ring: through the centre, with the turn axis as its normal.
  Corvel::PlaneF across{axis.x, axis.y, axis.z, -Corvel::Vec3Dot(axis, c)};
  Vec3F q;
  Vec3F out = {1.0f, 0.0f, 0.0f};
  // A ray parallel to the ring's plane, or one through the exact centre, gives no direction
  // outwards; any perpendicular to the axis then serves.
  if (Corvel::PlaneIntersectLine(across, eye, Vec3Add(eye, dir), q) && Length2(Vec3Sub(q, c)) > 0.0f)
    out = Vec3Normalize(Vec3Sub(q, c));
  else
    MakePerpendicular(c, axis, out);
  m_GrabPoint = Vec3Add(c, Vec3Scale(out, fRadius));
  // Axis cross radius points the way a positive turn moves the grabbed point: with axis Z and the
  // point out along X, the tangent is Y.
  m_Tangent = Vec3Normalize(Corvel::Vec3Cross(axis, Vec3Sub(m_GrabPoint, c)));
  Corvel::PlaneF plane;
  MakeRayAxisPlane(eye, dir, m_Tangent, plane);
  // The mouse ray rarely meets the tangent line at the grabbed point itself. The start is kept as
  // an offset from it, so that the first drag step measures only real movement.
  Vec3F first = m_GrabPoint;
  Corvel::PlaneIntersectLine(plane, m_GrabPoint, Vec3Add(m_GrabPoint, m_Tangent), first);
  m_StartOffset = Vec3Sub(first, m_GrabPoint);
  m_LastLine = first;
  m_LastScreen = ToViewPlane(first);
  float fLen = float(C::TangentLength), fCone = float(C::TangentConusHeight);
  float fRad = float(C::TangentRadius), fConeRad = float(C::TangentConusRadius);
  // The arrow is built around the origin and points both ways: a shaft from -fLen to fLen with a
  // cone beyond each end.
  Vec3F a = Vec3Scale(m_Tangent, -fLen), b = Vec3Scale(m_Tangent, fLen);
  BuildTruncatedCone(a, b, fRad, fRad, C::TangentSlices, m_TangentShaft);
  BuildCone(b, Vec3Scale(m_Tangent, fLen + fCone), fConeRad, C::TangentSlices, m_TangentConeA);
  BuildCone(a, Vec3Scale(m_Tangent, -fLen - fCone), fConeRad, C::TangentSlices, m_TangentConeB);
}

// Chooses the handle and sets its hit flag, on which dragging and release depend. Only a press
// outside the outer radius is reported as missed; one inside it that finds no handle simply ends
// here.
void GizmoRotateBrush::OnMouseDown(const Point& p)
{
  Vec3F eye, dir;
  GetMouseRay(eye, dir);
  Vec3F c = ToGizmoSpace(m_Centre);
  if (!RayHitsSphere(eye, dir, c, {}, m_fOuterPick)) {
    CallGizmoMissed(p);
    return;
  }
  FilterSelection();
  SampleOrientations();
  SamplePositions();
  // The undo copies keep the state at the press. The samples themselves cannot serve, since Ctrl
  // and the free turn take them afresh during the drag.
  m_UndoPositions = m_SampledPositions;
  m_UndoAngles = m_SampledAngles;
  m_UndoAxes = m_SampledAxes;
  int32_t nHit = -1;
  if (RayHitsSphere(eye, dir, c, {}, m_fInnerPick)) {
    Vec3F hits[3];
    bool bHit[3];
    for (int32_t i : {kZ, kY, kX})
      bHit[i] = TestRing(eye, dir, m_Rings[i], hits[i]);
    // With world directions on, only the Z ring can be grabbed; the free turn and the view ring
    // are refused too.
    if (m_bWorldDirections && !bHit[kZ])
      return;
    // Of several rings hit, the one nearest the eye.
    float fBest = kGizmoFar;
    // At equal distance the earlier in the order Z, Y, X wins, because the comparison is strict.
    for (int32_t i : {kZ, kY, kX})
      if (bHit[i] && (!m_bWorldDirections || i == kZ) && Length2(Vec3Sub(hits[i], eye)) < fBest) {
        fBest = Length2(Vec3Sub(hits[i], eye));
        nHit = i;
      }
    if (nHit < 0) {
      m_bHit[kFree] = true;
      Corvel::Terminal::GetMouseRelPos(m_fLastX, m_fLastY);
      BeginDrag();
      return;
    }
    m_DragAxis = m_Axes[nHit];
  } else {
    if (m_bWorldDirections)
      return;
    BuildViewRing(eye);
    Vec3F hit;
    if (!TestRing(eye, dir, m_ViewRing, hit))
      return;
    nHit = kView;
    m_DragAxis = Vec3Normalize(Vec3Sub(eye, c));
  }
  m_bHit[nHit] = true;
  // In local mode each drag step rebuilds m_Axes from the turned object, while the sum is still
  // applied to the orientation at the press. The drag must therefore keep the axes of the press.
  std::copy(std::begin(m_Axes), std::end(m_Axes), std::begin(m_PressAxes));
  RingDrag(eye, dir, m_DragAxis, nHit == kView ? float(C::BigTorusRadius) : float(C::TorusRadius1));
  BeginDrag();
}

void GizmoRotateBrush::OnMouseDrag(const Point&)
{
  if (!IsHandleActive())
    return;
  if (m_bHit[kFree]) {
    float x = 0.0f, y = 0.0f;
    Corvel::Terminal::GetMouseRelPos(x, y);
    // One unit of relative mouse travel is a full turn, so 0.25 gives 90 degrees.
    float fAboutRight = (m_fLastY - y) * 2.0f * kGizmoPi, fAboutUp = (m_fLastX - x) * 2.0f * kGizmoPi;
    m_fLastX = x;
    m_fLastY = y;
    Vec3F right, up;
    GetViewHalfExtents(right, up);
    // Sampling before each of the two turns zeroes the orientation sum, so each adds just its own
    // increment and the second starts from the result of the first.
    SampleOrientations();
    ApplyRotation(right, fAboutRight);
    SampleOrientations();
    ApplyRotation(up, fAboutUp);
  } else {
    Vec3F eye, dir;
    Corvel::PlaneF plane;
    GetMouseRay(eye, dir, &m_Tangent, &plane);
    Vec3F x = m_LastLine;
    // A ray in the tangent's own plane finds no point: the last one holds.
    Corvel::PlaneIntersectLine(plane, m_GrabPoint, Vec3Add(m_GrabPoint, m_Tangent), x);
    Vec3F screen = ToViewPlane(x);
    // The amount comes from the length moved on the view plane, which has no sign; the two tests
    // below supply it.
    float fInc = 2.0f * kGizmoPi * Corvel::Vec3Length(Vec3Sub(screen, m_LastScreen));
    // Coming nearer to the start flips the sign, and so does lying behind it along the tangent.
    // From -2 to -3 is farther but behind, hence negative; from -3 to -2 is nearer and behind, two
    // flips, hence positive.
    Vec3F first = Vec3Add(m_GrabPoint, m_StartOffset);
    if (Length2(Vec3Sub(m_LastLine, first)) > Length2(Vec3Sub(x, first)))
      fInc = -fInc;
    if (Length2(Vec3Sub(Vec3Normalize(Vec3Sub(x, first)), m_Tangent)) >= 0.0001f)
      fInc = -fInc;
    m_LastScreen = screen;
    m_LastLine = x;
    // The view ring turns the objects the way its arrow points.
    ApplyRotation(m_bHit[kView] ? m_DragAxis : m_PressAxes[m_bHit[kX] ? 0 : m_bHit[kY] ? 1 : 2], fInc);
  }
  // The object's own axes have turned with it, so the handles must follow; world axes stay as they
  // are.
  if (m_bLocal)
    Rebuild(true);
}

// Rounds to the nearest world direction after wrapping into one turn. With 8 directions the step
// is 45 degrees: 70 gives 90, and -30 wraps to 330 and gives 315. An exact half rounds down, and
// 350 gives 360, not 0.
float GizmoRotateBrush::Snap(float fRadians) const
{
  const float fTurn = 2.0f * kGizmoPi;
  float a = std::fmod(std::fmod(fRadians, fTurn) + fTurn, fTurn);
  int32_t nDirections = std::max<int32_t>(C::WorldDirections, 1);
  float fStep = fTurn / float(nDirections);
  float k = std::floor(a / fStep);
  if (a - k * fStep > fStep * 0.5f)
    k += 1.0f;
  return k * fStep;
}

// Gives ground objects a real height, so that an orbit or a group centre can be worked out in
// three dimensions. It runs once per set of position samples. The undo copies were taken earlier
// and still hold InvalidZ.
void GizmoRotateBrush::FixGroundHeights()
{
  if (m_bGroundFixed)
    return;
  m_bGroundFixed = true;
  if (m_pTerrain)
    for (Point& p : m_SampledPositions)
      if (p.z == InvalidZ)
        p.z = int32_t(uint16_t(m_pTerrain->SampleHeight(p, m_pTerrain->m_pVisHeightMap,
                                                         m_pTerrain->m_nHeightMapWidth,
                                                         m_pTerrain->m_nHeightMapHeight, 300)));
  if (m_pSelection)
    m_Centre = GetSelectionCentre(*m_pSelection);
}

// New orientation from the sampled one; with pAbout, the sampled position
// turned about that point.
void GizmoRotateBrush::Turn(GameObject& object, size_t i, const Point& axis, int32_t nOrient, int32_t nPos,
                            const Point* pAbout)
{
  int32_t t = object.GetTime();
  Pelgin::Realm* pRealm = Pelgin::GetRealm();
  // Read before the change: afterwards the object no longer reports the area it used to cover.
  Corvel::Box box = Pelgin::GetObjectTerrainBox(&object);
  Point newAxis;
  int32_t nNewAngle = 0;
  // Composes from the sample with the total angle, not from the present orientation with a small
  // step, so rounding does not build up over a drag.
  Corvel::ComposeRotations(m_SampledAxes[i], m_SampledAngles[i], axis, nOrient, newAxis, nNewAngle);
  object.SetAxis(newAxis, t, 0);
  object.SetAngle(nNewAngle, t, 0);
  if (pRealm)
    pRealm->OnBoxChanged(box, 0x40);
  if (!pAbout)
    return;
  Point d = SubKeepingGround(m_SampledPositions[i], *pAbout);
  // Without a height the offset is turned as if level and the mark is put back, so the object
  // stays on the ground.
  bool bZ = d.z != InvalidZ;
  Point turned;
  Corvel::RotateAxisAngle(axis, nPos, Point(d.x, d.y, bZ ? d.z : 0), turned);
  if (!bZ)
    turned.z = InvalidZ;
  // The turned object at its old place, read before the move.
  box = Pelgin::GetObjectTerrainBox(&object);
  object.SetPos(AddKeepingGround(*pAbout, turned), t, 0);
  if (pRealm)
    pRealm->OnBoxChanged(box, 0x40);
}

void GizmoRotateBrush::ApplyRotation(const Vec3F& a, float fIncrement)
{
  // The sums stay unsnapped and only their copies are rounded, so small moves add up. With 45
  // degree steps and increments of 10, the second gives 20 and snaps to 0, the third gives 30 and
  // snaps to 45.
  m_fOrientAcc += fIncrement;
  m_fPrefabAngle += fIncrement;
  m_fPosAcc += fIncrement;
  float fOrient = m_fOrientAcc, fPos = m_fPosAcc, fPrefab = m_fPrefabAngle;
  if (m_bWorldDirections) {
    fOrient = Snap(fOrient);
    fPos = Snap(fPos);
    fPrefab = Snap(fPrefab);
  }
  int32_t nOrient = ToArcMinutes(fOrient), nPos = ToArcMinutes(fPos);
  Point axis = ToWorldUnits(Vec3Scale(Vec3Normalize(a), 40.96f));
  if (PrefabHoldsData()) {
    Vec3F n = Vec3Normalize(a);
    // True for an axis straight up or down; about any other axis the prefab stays as it is. The
    // selected objects are not touched in either case.
    if (std::fabs(n.z * n.z - 1.0f) < 0.0001f)
      g_pEditor->GetPrefab().SetAngle(fPrefab * 57.2958f);
    return;
  }
  if (!m_pSelection)
    return;
  // The selection may have changed length since sampling; only indices that have samples are used.
  size_t n = std::min({m_pSelection->GetCount(), m_SampledAxes.size(), m_SampledPositions.size()});
  bool bGroups = Pelgin::Var::vistra::DisableGroupSelection == 0;
  std::unordered_map<Pelgin::Handle, size_t> index;
  bool bAnyGrouped = false;
  if (bGroups)
    for (size_t i = 0; i < n; ++i)
      if (GameObject* pObject = m_pSelection->ResolveAt(i)) {
        index.emplace(m_pSelection->GetAt(i), i);
        bAnyGrouped = bAnyGrouped || Pelgin::IsGrouped(pObject);
      }
  bool bCtrl = Corvel::Terminal::IsKeyDown(kVkControl);
  // Must come before the loop: the group centres below are averaged from these samples, and
  // m_Centre is the pivot while Ctrl is held.
  if (bCtrl || bAnyGrouped)
    FixGroundHeights();
  // A whole group is turned when its first member comes up; the marks stop the later members from
  // being turned again.
  std::vector<bool> handled(n, false);
  std::vector<GameObject*> told;
  std::vector<Point> axesFrom, axesTo;
  std::vector<int32_t> anglesFrom, anglesTo;
  // For objects that want the editor callback, the state is noted on both sides of the turn, so
  // that the five lists match index by index.
  auto turn = [&](GameObject& object, size_t i, const Point* pAbout) {
    handled[i] = true;
    bool bTell = (object.GetGameFlags() & Pelgin::gofEditorCallback) != 0;
    if (bTell) {
      told.push_back(&object);
      axesFrom.push_back(object.GetAxis());
      anglesFrom.push_back(object.GetAttachAngle());
    }
    Turn(object, i, axis, nOrient, nPos, pAbout);
    if (bTell) {
      axesTo.push_back(object.GetAxis());
      anglesTo.push_back(object.GetAttachAngle());
    }
  };
  for (size_t i = 0; i < n; ++i) {
    GameObject* pObject = m_pSelection->ResolveAt(i);
    if (!pObject || handled[i])
      continue;
    // An ungrouped object turns in place, unless Ctrl makes it circle the common centre.
    if (!bGroups || !Pelgin::IsGrouped(pObject)) {
      turn(*pObject, i, bCtrl ? &m_Centre : nullptr);
      continue;
    }
    // The group turns about its own centre; members outside the selection
    // have no samples and stay as they are.
    std::vector<std::pair<GameObject*, size_t>> members;
    for (GameObject* pMember : Pelgin::GetObjectsInGroup(pObject))
      if (auto it = index.find(pMember->m_handle); it != index.end() && !handled[it->second])
        members.emplace_back(pMember, it->second);
    // Sums in 64 bits, since many 32-bit coordinates added together could overflow.
    int64_t x = 0, y = 0, z = 0;
    bool bZ = true;
    for (const auto& [pMember, k] : members) {
      const Point& s = m_SampledPositions[k];
      x += s.x;
      y += s.y;
      // A single member without a height leaves the group centre without one too.
      bZ = bZ && s.z != InvalidZ;
      z += bZ ? s.z : 0;
    }
    int64_t m = int64_t(members.size());
    Point groupCentre = m ? Point(int32_t(x / m), int32_t(y / m), bZ ? int32_t(z / m) : InvalidZ)
                          : Point(0, 0, InvalidZ);
    for (const auto& [pMember, k] : members)
      turn(*pMember, k, bCtrl ? &m_Centre : &groupCentre);
  }
  SendEditorCallback("CallbackRotate", told, {axesFrom, anglesFrom, axesTo, anglesTo});
}

// Releases the drag. With snapping on, the shift that snaps one reference object is applied to the
// whole selection, so the objects keep their spacing. The operation is created after that shift,
// with the copies from the press as the state to return to.
void GizmoRotateBrush::OnMouseUp(const Point&, EditOpPtr& op)
{
  if (!IsHandleActive())
    return;
  if (!Pelgin::Var::EditorSnappingDisabled && m_pSelection) {
    std::vector<Pelgin::Handle> handles(m_pSelection->m_Handles.begin(), m_pSelection->m_Handles.end());
    if (GameObject* pRef = FindSnapReference(handles, false, std::nullopt).second) {
      Point d = SnapPosition(pRef, pRef->m_pos, false, std::nullopt, SnapAngleOf(pRef)) - pRef->m_pos;
      // InvalidZ in the difference means no height, not a movement, so alone it does not count as
      // a shift.
      if (d.x != 0 || d.y != 0 || (d.z != 0 && d.z != InvalidZ))
        for (size_t i = 0; i < m_pSelection->GetCount(); ++i)
          if (GameObject* pObject = m_pSelection->ResolveAt(i))
            pObject->SetPos(AddKeepingGround(pObject->m_pos, d), pObject->GetTime(), 0);
    }
  }
  if (m_bDragging) {
    EndGizmoBatch();
    m_bDragging = false;
  }
  std::fill(std::begin(m_bHit), std::end(m_bHit), false);
  op = CreateGizmoRotateObjectsEditOp(m_pSelection, m_UndoPositions, m_UndoAxes, m_UndoAngles);
}

// Does the work of press, drag and release in one call and pushes its own undo step. With world
// directions on, only the sign of nDegrees matters: above zero is one step forward, anything else
// one step back.
void GizmoRotateBrush::ScriptRotate(const Point& axis, int32_t nDegrees)
{
  FilterSelection();
  m_Centre = ComputeCentre();
  SamplePositions();
  SampleOrientations();
  m_UndoPositions = m_SampledPositions;
  m_UndoAngles = m_SampledAngles;
  m_UndoAxes = m_SampledAxes;
  float fInc = float(nDegrees) * kGizmoPi / 180.0f;
  if (m_bWorldDirections) {
    // Just short of one step, so that the snapping lands on exactly one step.
    float fStep = 2.0f * kGizmoPi / float(std::max<int32_t>(C::WorldDirections, 1));
    // With 8 directions a step is about 0.785. Forward gives 0.685, which rounds up to one step;
    // back gives -0.885, which wraps to about 5.398 and rounds to the seventh step, 315 degrees.
    fInc = nDegrees > 0 ? fStep - 0.1f : -fStep - 0.1f;
  }
  ApplyRotation(ToGizmoSpace(axis), fInc);
  PushGizmoOp(CreateGizmoRotateObjectsEditOp(m_pSelection, m_UndoPositions, m_UndoAxes, m_UndoAngles));
}


// Switching on straightens and snaps the selected objects at once; switching off leaves them as
// they are.
void GizmoRotateBrush::ToggleWorldDirections()
{
  m_bWorldDirections = !m_bWorldDirections;
  if (!m_bWorldDirections)
    return;
  Pelgin::ObjList* pList = FilterSelection();
  Pelgin::Realm* pRealm = Pelgin::GetRealm();
  for (size_t i = 0; pList && i < pList->GetCount(); ++i) {
    GameObject* pObject = pList->ResolveAt(i);
    if (!pObject)
      continue;
    int32_t t = pObject->GetTime();
    // A tilted axis has an x or y part. Such an object is set upright with angle 0, since its
    // angle about the old axis means nothing about the vertical.
    if (pObject->m_axis[0] != 0 || pObject->m_axis[1] != 0) {
      pObject->SetAxis(Point(0, 0, 4096), t, 0);
      pObject->SetAngle(0, t, 0);
    }
    // Arc-minutes to whole degrees, dropping the rest: 4230 becomes 70, which 8 directions snap to
    // 90.
    float fRadians = float(pObject->m_angle / 60) * kGizmoPi / 180.0f;
    float fSnapped = Snap(fRadians);
    if (fSnapped != fRadians)
      pObject->SetAngle(int32_t(fSnapped * 180.0f / kGizmoPi * 60.0f), t, 0);
    if (pRealm)
      pRealm->OnBoxChanged(Pelgin::GetObjectTerrainBox(pObject), 0x40);
  }
}

} // namespace EDIT
