// The scale gizmo's pyramid, face picking, drags and scripted scaling.
#include "Pelgin/editor/edGizmoScale.h"

#include <algorithm>
#include <cmath>

#include "Corvel/core/crTerminal.h"
#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edObjectsEditOps.h"
#include "Pelgin/editor/edPrefab.h"
#include "Pelgin/editor/edTerrainOps.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjList.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Vistra/overlay/ovGrSink.h"

using Corvel::InvalidZ;
using Corvel::Point;
using Corvel::Vec3Add;
using Corvel::Vec3Scale;
using Corvel::Vec3Sub;
using Pelgin::GameObject;
namespace C = Pelgin::Var::const_;

namespace EDIT {

namespace {

// Draws a pyramid at the selection's centre and turns vertical mouse movement over one of its
// faces into a scale factor. Update builds the corners, and the next press tests the mouse ray
// against them. A hit takes a snapshot of scales and positions. Each drag step computes its result
// from that snapshot, not from the previous step, so rounding does not build up. When the terrain
// prefab holds data, its scale is changed instead of the selection's. The release hands back the
// undo operation, while scripted scaling takes its own snapshot and pushes its operation itself.
constexpr int32_t kScaleKeyAlt = 0x12;  // Alt, named apart from the paint brushes' in a batch
// The faces in picking order, as corner indices.
constexpr int kFaces[4][3] = {{0, 1, 3}, {1, 2, 3}, {2, 0, 3}, {0, 2, 1}};

} // namespace

void GizmoScaleBrush::Attach(Pelgin::Terrain* pTerrain, const StrokeBuffers&)
{
  m_pTerrain = pTerrain;
  m_fFactor = 1.0f;
  m_bFaceGrabbed = false;
}

// Corners are built around the origin, without the centre or the drag factor; Draw and the picking
// add those themselves. The six edges are the three sides of the base, then the three lines from
// corner 3.
void GizmoScaleBrush::BuildEdges()
{
  BuildPyramid(m_fSize * float(C::PyramidSize), m_Corners);
  static const int kEdges[6][2] = {{0, 1}, {1, 2}, {2, 0}, {3, 0}, {3, 1}, {3, 2}};
  m_Edges.resize(6);
  float r = m_fSize * float(C::PyramidSideRadius);
  for (int i = 0; i < 6; ++i)
    BuildTruncatedCone(m_Corners[kEdges[i][0]], m_Corners[kEdges[i][1]], r, r, C::PyramidSideSlices, m_Edges[i]);
}

// The order matters: the size is worked out from the centre, the edges from the size, and the
// drawing needs both.
void GizmoScaleBrush::Update()
{
  FilterSelection();
  m_Centre = FrameCentre();
  BeginGizmoDraw();
  UpdateSize(m_Centre);
  BuildEdges();
  Draw(ToGizmoSpace(m_Centre));
  EndGizmoDraw();
}

void GizmoScaleBrush::Draw(const Vec3F& c)
{
  Vistra::IGrSink& gr = Vistra::OvGr();
  uint32_t uColour = uint32_t(int32_t(C::PyramidColor));
  for (const PointList& edge : m_Edges) {
    gr.Begin(kGizmoStrip, 1, 0);
    gr.Color(uColour);
    for (const Vec3F& p : edge)
      gr.Vertex(p.x * m_fFactor + c.x, p.y * m_fFactor + c.y, p.z * m_fFactor + c.z);
    gr.Flush();
  }
  if (!m_bFaceGrabbed)
    return;
  gr.Begin(kGizmoFan, 1, 0);
  gr.Color(uint32_t(int32_t(C::SelectedSideColor)));
  for (const Vec3F& p : m_Face)
    gr.Vertex(p.x * m_fFactor + c.x, p.y * m_fFactor + c.y, p.z * m_fFactor + c.z);
  gr.Flush();
}

// Both arrays run parallel to the selection, so index i means the same object here, in the drag
// steps and in the undo operations. An entry that does not resolve keeps scale 0 and an invalid
// height, which holds its place.
void GizmoScaleBrush::Snapshot()
{
  size_t n = m_pSelection ? m_pSelection->GetCount() : 0;
  m_StartScales.assign(n, 0);
  m_StartPositions.assign(n, Point(0, 0, InvalidZ));
  for (size_t i = 0; i < n; ++i)
    if (GameObject* pObject = m_pSelection->ResolveAt(i)) {
      m_StartScales[i] = pObject->GetScale();
      m_StartPositions[i] = pObject->m_pos;
    }
  if (PrefabHoldsData())
    m_fStartPrefabScale = g_pEditor->GetPrefab().GetScale();
}

void GizmoScaleBrush::OnMouseDown(const Point& p)
{
  FilterSelection();
  m_Centre = ComputeCentre();
  m_bScalePositions = Corvel::Terminal::IsKeyDown(kScaleKeyAlt);
  Vec3F eye, dir;
  GetMouseRay(eye, dir);
  m_bFaceGrabbed = false;
  Vec3F c = ToGizmoSpace(m_Centre);
  float fBest = 0.0f;
  for (const auto& face : kFaces) {
    Vec3F k[3], hit;
    for (int j = 0; j < 3; ++j)
      k[j] = Vec3Add(m_Corners[face[j]], c);
    if (!RayHitsScaledTriangle(eye, dir, k[0], k[1], k[2], 1.0f, &hit))
      continue;
    Vec3F d = Vec3Sub(hit, eye);
    float f2 = Corvel::Vec3Dot(d, d);
    // The squared distance is enough to find the nearest face; on a tie the face tested first
    // stays.
    if (m_bFaceGrabbed && f2 >= fBest)
      continue;
    fBest = f2;
    for (int j = 0; j < 3; ++j)
      m_Face[j] = m_Corners[face[j]];
    m_GrabPoint = hit;
    m_bFaceGrabbed = true;
  }
  if (!m_bFaceGrabbed) {
    CallGizmoMissed(p);
    return;
  }
  float fX = 0.0f;
  Corvel::Terminal::GetMouseRelPos(fX, m_fPressHeight);
  // The span is the distance from the press to the farther screen edge: a press at 0.5 gives 1.5,
  // the way up to -1.
  m_fPressSpan = 1.0f + std::fabs(m_fPressHeight);
  Snapshot();
  BeginDrag();
}

// Upward movement runs from 1 towards the largest single scale, downward movement from 1 to 1 -
// 1/max. With a press at 0 and a maximum of 4, the cursor at -1 gives 4, at -0.5 gives 2.5 and at
// +1 gives 0.75.
float GizmoScaleBrush::FactorAt(float fCursorY) const
{
  float f = (m_fPressHeight - fCursorY) / m_fPressSpan;
  float fMax = float(C::MaxSingleScale);
  return f >= 0.0f ? 1.0f + (fMax - 1.0f) * f : 1.0f + f / fMax;
}

// The factor is cut to whole percent before it is applied: 1.257 becomes 125, so an offset of 300
// from the centre becomes 375. An offset without a valid height keeps that mark instead of being
// scaled.
void GizmoScaleBrush::MovePosition(GameObject& object, size_t i, float fFactor) const
{
  int32_t k = int32_t(fFactor * 100.0f);
  Point d = SubKeepingGround(m_StartPositions[i], m_Centre);
  Point spread(d.x * k / 100, d.y * k / 100, d.z != InvalidZ ? d.z * k / 100 : InvalidZ);
  object.SetPos(AddKeepingGround(m_Centre, spread), object.GetTime(), 0);
}

void GizmoScaleBrush::ScaleStep(float fFactor)
{
  if (PrefabHoldsData()) {
    g_pEditor->GetPrefab().SetScale(m_fStartPrefabScale + fFactor - 1.0f);
    return;
  }
  if (!m_pSelection)
    return;
  // The lower limit mirrors the upper one in percent: a maximum of 400 gives a minimum of 25.
  // Taking the larger of the two as upper bound keeps the clamp's range in order when the maximum
  // is below 100.
  int32_t nMax = C::MaxScale, nMin = nMax != 0 ? 10000 / nMax : 0;
  std::vector<GameObject*> told;
  std::vector<int32_t> from, to;
  size_t n = std::min(m_pSelection->GetCount(), m_StartScales.size());
  for (size_t i = 0; i < n; ++i) {
    GameObject* pObject = m_pSelection->ResolveAt(i);
    if (!pObject)
      continue;
    int32_t nScale = std::clamp(int32_t(float(m_StartScales[i]) * fFactor), nMin, std::max(nMin, nMax));
    if (pObject->GetGameFlags() & Pelgin::gofEditorCallback) {
      told.push_back(pObject);
      // This has to be read before SetScale below, or the old and new values sent to the callback
      // would be equal.
      from.push_back(pObject->GetScale());
      to.push_back(nScale);
    }
    pObject->SetScale(uint16_t(nScale));
    if (m_bScalePositions)
      MovePosition(*pObject, i, fFactor);
  }
  SendEditorCallback("CallbackScale", told, {from, to});
}

void GizmoScaleBrush::OnMouseDrag(const Point&)
{
  if (!IsHandleActive())
    return;
  float fX = 0.0f, fY = 0.0f;
  Corvel::Terminal::GetMouseRelPos(fX, fY);
  m_fFactor = FactorAt(fY);
  ScaleStep(m_fFactor);
}

void GizmoScaleBrush::OnMouseUp(const Point&, EditOpPtr& op)
{
  if (!IsHandleActive())
    return;
  if (m_bDragging) {
    EndGizmoBatch();
    m_bDragging = false;
  }
  m_bFaceGrabbed = false;
  m_fFactor = 1.0f;
  // Without Alt at the press no object was moved, so recording the scales is enough.
  if (!m_bScalePositions) {
    op = CreateScaleObjectsEditOp(m_StartScales, m_pSelection);
    return;
  }
  std::vector<int32_t> startZ;
  for (const Point& p : m_StartPositions)
    startZ.push_back(p.z);
  // Positions, scales and the starting heights go into one tuple, so a single undo step takes back
  // the whole drag.
  op = CreateTupleEditOp(CreateGizmoMoveObjectsEditOp(m_pSelection, m_StartPositions),
                         CreateScaleObjectsEditOp(m_StartScales, m_pSelection),
                         CreateVertGizmoMoveObjectsEditOp(startZ, m_pSelection));
}

void GizmoScaleBrush::ScriptScale(int32_t nPercent)
{
  FilterSelection();
  m_Centre = ComputeCentre();
  Snapshot();
  float fFactor = 1.0f + float(nPercent - 100) * 0.01f;
  if (PrefabHoldsData()) {
    g_pEditor->GetPrefab().SetScale(fFactor * m_fStartPrefabScale);
  } else if (m_pSelection) {
    for (size_t i = 0; i < m_StartScales.size(); ++i) {
      GameObject* pObject = m_pSelection->ResolveAt(i);
      if (!pObject)
        continue;
      // The cast drops fractions, so a small change can vanish: scale 10 at 105 percent gives
      // 10.5, cut to 10, which the next test raises to 11.
      int32_t nScale = int32_t(float(m_StartScales[i]) * fFactor);
      // An unchanged result is nudged one step the way the factor points.
      if (nScale == m_StartScales[i])
        nScale += fFactor > 1.0f ? 1 : -1;
      // Positions stay: the operation records scales only.
      pObject->SetScale(uint16_t(std::clamp(nScale, 0, 255)));
    }
  }
  PushGizmoOp(CreateScaleObjectsEditOp(m_StartScales, FilterSelection()));
}

} // namespace EDIT
