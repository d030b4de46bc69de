// The editor's life: creation, brushes and their scratch grids, choosing the
// current brush and its status line.
#include "Pelgin/editor/edGizmoMove.h"
#include "Pelgin/editor/edGizmoRotate.h"
#include "Pelgin/editor/edGizmoScale.h"
#include "Pelgin/editor/edEditor.h"

#include <cstdio>
#include <new>

#include "Pelgin/editor/edCombineBrush.h"
#include "Pelgin/editor/edDeleteBrush.h"
#include "Pelgin/editor/edEditOp.h"
#include "Pelgin/editor/edHeightBrushes.h"
#include "Pelgin/editor/edPaintBrushes.h"
#include "Pelgin/editor/edPrefab.h"
#include "Pelgin/editor/edPlaceSingle.h"
#include "Pelgin/editor/edPrefabBrush.h"
#include "Pelgin/editor/edPushRampBrushes.h"
#include "Pelgin/editor/edScatterBrush.h"
#include "Pelgin/editor/edSelection.h"
#include "Pelgin/ge/geObjectLua.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/luaVars/luaVarsEditorState.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Pelgin/terrain/terTextures.h"
#include "Vistra/landscape/trMinimapWorld.h"

namespace EDIT {

// Keeps an editor's brushes, scratch grids and undo queue in step with the current terrain. Update
// drives it: while the state is active, EnsureBrushes fills the brush table, AttachBrushes sizes
// the grids and hands the brushes pointers into them, and SelectBrush picks the current one.
// DetachBrushes undoes this and clears m_bBrushesReady, which makes the next EnsureBrushes of an
// active editor build a new set. Several brushes hold references to the editor's state, patterns
// and object lists, so they must be released before those are.
Editor* g_pEditor = nullptr;
bool g_bGamePausedBeforeEditor = false;
// Whole metres of the attached terrain, written by AttachBrushes; AllocScratch sizes the metre
// grid from them.
int32_t g_nMapMetresX = 0, g_nMapMetresY = 0;
const char kStatusFolder[] = "Common/ui/editor/status/";

EditorLinks& GetEditorLinks()
{
  static EditorLinks s_Links;
  return s_Links;
}

// Makes no brushes: they wait for EnsureBrushes and an active state. The queue is null when memory
// runs out, so users of GetUndo must test it.
Editor::Editor() : m_pUndo(CreateUndoQueue()), m_pState(new EditorState()), m_pPrefab(new EditorPrefab())
{
  LoadBrushPatterns(m_Patterns);
  Vistra::Minimap::SetFootprintSource(&HeldPrefabFootprint);
}

Editor::~Editor()
{
  m_pUndo.reset();
  DetachBrushes();
  m_pPendingOp.Reset();
  // Released by hand because members are destroyed in reverse order of declaration: the object
  // lists and m_pState would go before m_Brushes, whose brushes still refer to them.
  for (BrushPtr& p : m_Brushes)
    p.Reset();
  m_pBrush.Reset();
  if (g_pEditor == this)
    g_pEditor = nullptr;
  Corvel::Terminal::RemoveTarget(this);
}

Corvel::RCPtr<IEditor> CreateEditor() { return Corvel::RCPtr<IEditor>(new (std::nothrow) Editor()); }

namespace {

int32_t LockedCollectionOfEditor() { return g_pEditor ? g_pEditor->GetState().LockedCollection : 0; }

// A new lock starts the selection brush afresh; the selection itself stays.
void LockCollectionInEditor(int32_t nIndex)
{
  if (!g_pEditor)
    return;
  g_pEditor->GetState().LockedCollection = nIndex;
  Pelgin::Realm* pRealm = Pelgin::GetRealm();
  Pelgin::Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
  if (IEditBrush* pBrush = g_pEditor->GetBrushAt(kSelectObjects); pBrush && pTerrain)
    pBrush->Attach(pTerrain, g_pEditor->GetBuffers());
}

} // namespace

void Editor::Activate()
{
  g_pEditor = this;
  Pelgin::SetCollectionLockHooks({LockedCollectionOfEditor, LockCollectionInEditor});
}

void Editor::Deactivate()
{
  DetachBrushes();
  // If another editor has become current since, its pointer and its lock hooks stay in place.
  if (g_pEditor == this) {
    g_pEditor = nullptr;
    Pelgin::SetCollectionLockHooks({});
  }
}

void Editor::SetRealm(Pelgin::Realm* pRealm)
{
  if (!pRealm)
    return;
  // The queue and the handle map are emptied together. pRealm is not stored: a later Update makes
  // new brushes, which attach to whatever GetRealm returns then.
  m_pUndo.reset(CreateUndoQueue());
  m_Forwarding.Clear();
  DetachBrushes();
}

// A failed allocation can leave a null entry, so the attach and detach loops test each pointer.
BrushPtr Editor::CreateBrush(BrushSlot e)
{
  switch (e) {
  case kSetHeight: return CreateSetHeightBrush(*m_pState);
  case kChangeHeight: return CreateChangeHeightBrush(*m_pState);
  case kSmoothHeight: return CreateSmoothHeightBrush(*m_pState);
  case kMakePath: return CreateMakePathBrush(*m_pState);
  case kTerrainType: return BrushPtr(new (std::nothrow) TerrainTypeBrush(*m_pState, m_Patterns));
  case kAddWater: return BrushPtr(new (std::nothrow) AddWaterBrush());
  case kRemoveWater: return BrushPtr(new (std::nothrow) RemoveWaterBrush());
  case kPassability: return BrushPtr(new (std::nothrow) PassabilityBrush(*m_pState));
  case kVertexPush: return BrushPtr(new (std::nothrow) VertexPushBrush(*m_pState));
  case kTerrainRamp: return BrushPtr(new (std::nothrow) TerrainRampBrush(*m_pState));
  case kSelectPrefab: return CreateSelectPrefabBrush(*m_pState);
  case kSelectObjects:
    return BrushPtr(new (std::nothrow) SelectObjectsBrush(*m_pState, m_Selection, m_Dragging));
  case kPlaceObjects: return BrushPtr(new (std::nothrow) PlaceObjectsBrush(*m_pState, m_LastPlaced));
  case kDeleteObjects: return BrushPtr(new (std::nothrow) DeleteObjectsBrush(*m_pState));
  case kNullBrush: return CreateNullBrush();
  case kCombineBrush: return CreateCombineBrush();
  case kPlaceSingleObject: return BrushPtr(new (std::nothrow) PlaceSingleObjectBrush(*m_pState, m_Dragging, m_LastPlaced));
  case kGizmoMove: return BrushPtr(new (std::nothrow) GizmoMoveBrush());
  case kGizmoScale: return BrushPtr(new (std::nothrow) GizmoScaleBrush());
  case kGizmoRotate: return BrushPtr(new (std::nothrow) GizmoRotateBrush());
  default: return CreateNullBrush();
  }
}

void Editor::EnsureBrushes()
{
  if (m_bBrushesReady || !m_pState->Active)
    return;
  for (int32_t e = 0; e < kBrushCount; ++e)
    m_Brushes[e] = CreateBrush(BrushSlot(e));
  // Must be set before the call below, since AttachBrushes returns at once while the flag is
  // false.
  m_bBrushesReady = true;
  AttachBrushes(nullptr);
  SelectBrush();
}

bool Editor::AllocScratch(const Pelgin::Terrain& t)
{
  // Widened before multiplying: 50000 x 50000 is 2500000000, past the int32_t limit of 2147483647.
  uint64_t uVerts = uint64_t(t.m_nHeightMapWidth) * uint64_t(t.m_nHeightMapHeight);
  uint64_t uWater = uint64_t(t.m_nWaterMapWidth) * uint64_t(t.m_nWaterMapHeight);
  uint64_t uPass = uint64_t(t.m_nPassMapWidth) * uint64_t(t.m_nPassMapHeight);
  uint64_t uMetres = uint64_t(std::max(g_nMapMetresX, 0)) * uint64_t(std::max(g_nMapMetresY, 0));
  uint64_t uBytes = uVerts * 12 + uWater * 2 + uPass * 4 + uMetres * 4;
  if (uBytes > kMaxScratchBytes) {
    std::fprintf(stderr, "Editor: terrain of %d x %d is too large for the editor's brushes\n", t.m_nHeightMapWidth,
                 t.m_nHeightMapHeight);
    return false;
  }
  try {
    m_HeightCopy.assign(uVerts, 0);
    m_VisibleHeightCopy.assign(uVerts, 0);
    m_WaterCopy.assign(uWater, 0);
    m_HeightWeights.assign(uVerts, 0.0f);
    m_PassWeights.assign(uPass, 0.0f);
    m_MetreCells.assign(uMetres, 0.0f);
  } catch (const std::bad_alloc&) {
    // Some grids may already be filled when a later one fails; all are released, so either the
    // whole set exists or none of it.
    FreeScratch();
    return false;
  }
  // A grid made anew counts as cleared.
  uint32_t uClears = m_MetreCellsMarked.uClears + 1;
  // The marks start empty but the clear count carries on, say from 4 to 5, so a count remembered
  // from the old grid does not match the new one.
  m_MetreCellsMarked = MarkedCells();
  m_MetreCellsMarked.uClears = uClears;
  m_Buffers = {m_HeightCopy.data(),    m_VisibleHeightCopy.data(), m_WaterCopy.data(),
               m_HeightWeights.data(), m_PassWeights.data(),       m_MetreCells.data(),
               &m_MetreCellsMarked};
  return true;
}

void Editor::FreeScratch()
{
  // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
  std::vector<uint16_t>().swap(m_HeightCopy);
  std::vector<uint16_t>().swap(m_VisibleHeightCopy);
  std::vector<uint16_t>().swap(m_WaterCopy);
  std::vector<float>().swap(m_HeightWeights);
  std::vector<float>().swap(m_PassWeights);
  std::vector<float>().swap(m_MetreCells);
  m_Buffers = StrokeBuffers();
}

void Editor::AttachBrushes(Pelgin::Realm* pRealm)
{
  if (!pRealm)
    pRealm = Pelgin::GetRealm();
  Pelgin::Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
  if (!pTerrain || !pTerrain->IsInitialised() || !m_bBrushesReady)
    return;
  // 100 map units make a metre and the remainder is dropped, so 12850 gives 128. This has to come
  // before AllocScratch, which reads both values.
  g_nMapMetresX = pTerrain->m_nMapWidth / 100;
  g_nMapMetresY = pTerrain->m_nMapHeight / 100;
  // Too large a terrain leaves the brushes detached.
  if (!AllocScratch(*pTerrain))
    return;
  for (BrushPtr& p : m_Brushes)
    if (p)
      p->Attach(pTerrain, m_Buffers);
}

void Editor::DetachBrushes()
{
  if (!m_bBrushesReady)
    return;
  // Brushes let go first, because FreeScratch frees the memory their buffers point into. The
  // objects themselves stay in the table until EnsureBrushes replaces them.
  for (BrushPtr& p : m_Brushes)
    if (p)
      p->Detach();
  m_bBrushesReady = false;
  FreeScratch();
}

void Editor::Update()
{
  EnsureBrushes();
  bool bClassesChanged = m_pState->ClassListsChanged();
  // The variables are not read again during a stroke, so its settings and its brush stay the same
  // until it ends.
  if (!m_bStroke) {
    m_pState->ReadVars();
    m_bDrawActive.store(m_pState->Active);
    // ReadVars may just have switched the editor on, in which case the call at the top did
    // nothing; this one makes the brushes within the same Update.
    EnsureBrushes();
    if (PlaceSingleObjectBrush* pPlace = GetPlaceSingleBrush(); pPlace && bClassesChanged)
      pPlace->Refresh();
    SelectBrush();
  }
  // Once the editor is inactive, objects still hanging on the cursor are deleted instead of being
  // left in the map.
  if (PlaceSingleObjectBrush* pPlace = GetPlaceSingleBrush(); pPlace && !m_pState->Active && m_Dragging.GetCount())
    pPlace->DeleteCursorObjects();
}

void Editor::Reload(bool bRebuild)
{
  // Detaching clears the ready flag, without which EnsureBrushes would keep the old brushes.
  if (bRebuild) {
    DetachBrushes();
    EnsureBrushes();
  }
  Update();
  ApplyPatternSettings();
  if (m_bBrushesReady) {
    Pelgin::Realm* pRealm = Pelgin::GetRealm();
    Pelgin::Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
    for (BrushSlot e : {kGizmoMove, kGizmoScale, kGizmoRotate})
      if (m_Brushes[e] && pTerrain)
        m_Brushes[e]->Attach(pTerrain, m_Buffers);
  }
}

void Editor::SetPatternsAngleScale(int32_t nAngle, int32_t nScale)
{
  m_nPatternAngle = nAngle;
  m_nPatternScale = nScale;
  ApplyPatternSettings();
}

// Only the current pattern takes the values; a position outside the list
// keeps them for a later one.
void Editor::ApplyPatternSettings()
{
  // The variable counts from 1: 3 selects index 2, while 0 becomes 4294967295 and fails the size
  // test, as negative values do. The scale goes from percent to a factor, so 150 is stored as 1.5;
  // the angle stays in degrees.
  uint32_t uIndex = uint32_t(int32_t(Pelgin::Var::EditorState::BrushPattern)) - 1;
  if (uIndex >= m_Patterns.size() || !m_Patterns[uIndex])
    return;
  m_Patterns[uIndex]->angle = float(m_nPatternAngle);
  m_Patterns[uIndex]->scale = float(m_nPatternScale) * 0.01f;
}

} // namespace EDIT
