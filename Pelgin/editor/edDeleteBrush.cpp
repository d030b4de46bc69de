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
  // A press with no ground under it starts a stroke that takes nothing.
  if (p.x == kNoTerrainX) {
    m_Area = Box();
    return;
  }
  m_Area = Box(Point(p.x - m_nRadius, p.y - m_nRadius, InvalidZ), Point(p.x + m_nRadius, p.y + m_nRadius, InvalidZ));
  UnpackGrassIn(m_Area);
  StrokeStep(p, false);
  if (Pelgin::Var::EditorState::BrushOperationExecuted != 1)
    Pelgin::Var::EditorState::BrushOperationExecuted.Set(1);
}

void DeleteObjectsBrush::OnMouseDrag(const Point& p)
{
  if (m_bStroke && m_pMarkers)
    StrokeStep(p, false);
}

void DeleteObjectsBrush::StrokeStep(const Point& p, bool bWhole)
{
  if (p.x == kNoTerrainX || m_Previous.x == kNoTerrainX)
    return;
  // Marks only ever grow within a stroke: the segment stamped last time
  // (the release repeats the last drag's) adds nothing, unless someone
  // cleared the grid since.
  bool bSame = m_bStamped && m_pMarked && m_pMarked->uClears == m_uClears && m_Stamped[0] == m_Previous &&
               m_Stamped[1] == p;
  if (bSame) {
    m_NewMarks.Reset();
  } else {
    StampMarkerSegment(m_pMarkers, g_nMapMetresX, g_nMapMetresY, m_Previous, p, m_nRadius, m_pMarked, &m_NewMarks);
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
  Collect(bWhole);
  m_Previous = m_Last;
  m_Last = p;
}

void DeleteObjectsBrush::Apply()
{
  Collect(true);
}

void DeleteObjectsBrush::Collect(bool bWhole)
{
  Pelgin::Realm* pRealm = Pelgin::GetRealm();
  if (!m_pMarkers || !pRealm || !pRealm->GetMap())
    return;
  Pelgin::IMap& map = *pRealm->GetMap();
  m_pKnownClass = nullptr;
  // Visit gathers the roots it takes; they are hidden once the walk is over.
  m_Shown.clear();
  if (bWhole) {
    map.EnumObjects(m_Area, *this);
  } else {
    // Only a newly marked cell can add a root: the new marks are walked in
    // bands of rows as tall as the map's cells, each over the columns its
    // rows marked. Whatever moves under older marks is taken at the release.
    constexpr int32_t kBand = Pelgin::CMap::kCellSize / 100;
    const std::vector<std::pair<int32_t, int32_t>>& rows = m_NewMarks.rows;
    for (size_t k = 0; k < rows.size();) {
      int32_t nRow = m_NewMarks.y0 + int32_t(k);
      size_t kEnd = std::min(rows.size(), k + size_t(kBand - nRow % kBand));
      int32_t x0 = INT32_MAX, x1 = -1, y0 = INT32_MAX, y1 = -1;
      for (; k < kEnd; ++k, ++nRow)
        if (rows[k].first <= rows[k].second) {
          x0 = std::min(x0, rows[k].first), x1 = std::max(x1, rows[k].second);
          y0 = std::min(y0, nRow), y1 = std::max(y1, nRow);
        }
      if (x0 <= x1)
        map.EnumObjects(Box(Point(x0 * 100, y0 * 100, InvalidZ), Point((x1 + 1) * 100, (y1 + 1) * 100, InvalidZ)),
                        *this);
    }
  }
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
  if (m_CollectedSet.Insert(pRoot->m_handle)) {
    m_Collected.Add(pRoot->m_handle);
    if (pRoot->GetEnumFlags() & Pelgin::efVisible)
      m_Shown.push_back(pRoot);
  }
  return kContinue;
}

void DeleteObjectsBrush::OnMouseUp(const Point& p, EditOpPtr& op)
{
  if (!m_bStroke || !m_pMarkers)
    return;
  m_bStroke = false;
  StrokeStep(p, true);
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
  {
    // The realm hears of the changed area once, after the last object ended.
    Pelgin::RealmBatch batch;
    ForEachLive(m_Collected, [](GameObject* pObject) { pObject->Done(true); });
  }
  m_Collected.Clear();
  m_CollectedSet.Clear();
}

} // namespace EDIT
