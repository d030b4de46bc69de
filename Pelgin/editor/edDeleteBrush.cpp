// The area delete brush's strokes.
#include "Pelgin/editor/edDeleteBrush.h"

#include <algorithm>

#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edEditorState.h"
#include "Pelgin/editor/edObjectsEditOps.h"
#include "Pelgin/editor/edScatterBrush.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaVars/luaVarsEditorState.h"

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::GameObject;

namespace EDIT {

namespace {

// Calls f with each live object of the list, in order.
template <class F> void ForEachLive(const Pelgin::ObjList& list, F f)
{
  const Pelgin::HandleManager* pHandles = Pelgin::HandleManager::Get();
  if (!pHandles)
    return;
  for (Pelgin::Handle h : list.m_Handles)
    if (GameObject* pObject = pHandles->Resolve(h))
      f(pObject);
}

} // namespace

void DeleteObjectsBrush::Attach(Pelgin::Terrain* pTerrain, const StrokeBuffers& buffers)
{
  Detach();
  m_nRadius = 0;
  m_pMarkers = pTerrain ? buffers.pMetreCells : nullptr;
  m_pMarked = pTerrain ? buffers.pMetreCellsMarked : nullptr;
  m_bStamped = false;
}

void DeleteObjectsBrush::Detach()
{
  m_pMarkers = nullptr;
  m_pMarked = nullptr;
}

void DeleteObjectsBrush::OnMouseDown(const Point& p)
{
  // The press sweeps the marker grid: without one it is ignored, and so is
  // the rest of the stroke.
  m_bStroke = m_pMarkers != nullptr;
  if (!m_bStroke)
    return;
  ClearMarkers(m_pMarkers, g_nMapMetresX, g_nMapMetresY, m_pMarked);
  m_bStamped = false;
  m_Previous = m_Last = p;
  m_nRadius = m_State.OuterRadius;
  m_Classes.clear();
  m_Ignored.clear();
  Pelgin::ParseClassNamesQuiet(m_State.ObjClassList.c_str(), m_Classes);
  Pelgin::ParseClassNamesQuiet(m_State.ObjIgnoreClassList.c_str(), m_Ignored);
  m_Area = Box(Point(p.x - m_nRadius, p.y - m_nRadius, InvalidZ), Point(p.x + m_nRadius, p.y + m_nRadius, InvalidZ));
  UnpackGrassIn(m_Area);
  StrokeStep(p);
  if (Pelgin::Var::EditorState::BrushOperationExecuted != 1)
    Pelgin::Var::EditorState::BrushOperationExecuted.Set(1);
}

void DeleteObjectsBrush::OnMouseDrag(const Point& p)
{
  if (m_bStroke && m_pMarkers)
    StrokeStep(p);
}

void DeleteObjectsBrush::StrokeStep(const Point& p)
{
  if (p.x == kNoTerrainX || m_Previous.x == kNoTerrainX)
    return;
  // Marks only ever grow within a stroke: the segment stamped last time
  // (the release repeats the last drag's) adds nothing, unless someone
  // cleared the grid since.
  bool bSame = m_bStamped && m_pMarked && m_pMarked->uClears == m_uClears && m_Stamped[0] == m_Previous &&
               m_Stamped[1] == p;
  if (!bSame) {
    StampMarkerSegment(m_pMarkers, g_nMapMetresX, g_nMapMetresY, m_Previous, p, m_nRadius, m_pMarked);
    m_bStamped = true;
    m_Stamped[0] = m_Previous;
    m_Stamped[1] = p;
    m_uClears = m_pMarked ? m_pMarked->uClears : 0;
  }
  m_Area.min.x = std::min(m_Area.min.x, p.x - m_nRadius);
  m_Area.min.y = std::min(m_Area.min.y, p.y - m_nRadius);
  m_Area.max.x = std::max(m_Area.max.x, p.x + m_nRadius);
  m_Area.max.y = std::max(m_Area.max.y, p.y + m_nRadius);
  UnpackGrassIn(m_Area);
  Apply();
  m_Previous = m_Last;
  m_Last = p;
}

void DeleteObjectsBrush::Apply()
{
  Pelgin::Realm* pRealm = Pelgin::GetRealm();
  if (!m_pMarkers || !pRealm || !pRealm->GetMap())
    return;
  m_pKnownClass = nullptr;
  pRealm->GetMap()->EnumObjects(m_Area, *this);
  m_Shown.clear();
  ForEachLive(m_Collected, [&](GameObject* pObject) {
    if (pObject->GetEnumFlags() & Pelgin::efVisible)
      m_Shown.push_back(pObject);
  });
  GameObject::ClearEnumFlagsOf(m_Shown, Pelgin::efVisible);
  m_Shown.clear();
}

bool DeleteObjectsBrush::TakesClass(const Pelgin::ClassRecord* pClass)
{
  // Objects of one class come in runs: the class test is asked once a run.
  if (pClass != m_pKnownClass) {
    Corvel::StrID cls = pClass->m_Name;
    m_bKnownTaken = Pelgin::IsKindOfAny(cls, m_Classes) && !Pelgin::IsKindOfAny(cls, m_Ignored);
    m_pKnownClass = pClass;
  }
  return m_bKnownTaken;
}

int32_t DeleteObjectsBrush::Visit(GameObject* pObject)
{
  // Later steps meet the roots taken already again: they add nothing.
  if (!pObject->Ex().m_pParent && m_CollectedSet.Contains(pObject->m_handle))
    return kContinue;
  // Attachments go only with their root; a cycle in the chain stops the climb.
  GameObject* pRoot = pObject;
  for (int32_t nDepth = 0; pRoot->Ex().m_pParent && nDepth < 256; ++nDepth)
    pRoot = pRoot->Ex().m_pParent;
  if (!TakesClass(pRoot->m_pClass))
    return kContinue;
  int64_t nCell = MarkerCell(pRoot->m_pos.x, pRoot->m_pos.y, g_nMapMetresX, g_nMapMetresY);
  if (nCell < 0 || m_pMarkers[nCell] != 1.0f)
    return kContinue;
  if (m_CollectedSet.Insert(pRoot->m_handle))
    m_Collected.Add(pRoot->m_handle);
  return kContinue;
}

void DeleteObjectsBrush::OnMouseUp(const Point& p, EditOpPtr& op)
{
  if (!m_bStroke || !m_pMarkers)
    return;
  m_bStroke = false;
  StrokeStep(p);
  std::vector<GameObject*> told;
  m_Shown.clear();
  ForEachLive(m_Collected, [&](GameObject* pObject) {
    if (!(pObject->GetEnumFlags() & Pelgin::efVisible))
      m_Shown.push_back(pObject);
    if (pObject->GetGameFlags() & Pelgin::gofEditorCallback)
      told.push_back(pObject);
  });
  GameObject::SetEnumFlagsOf(m_Shown, Pelgin::efVisible);
  m_Shown.clear();
  SendEditorCallback("CallbackDelete", told);
  op = CreateDeleteObjectsEditOp(&m_Collected);
  ForEachLive(m_Collected, [](GameObject* pObject) { pObject->Done(true); });
  m_Collected.Clear();
  m_CollectedSet.Clear();
}

} // namespace EDIT
