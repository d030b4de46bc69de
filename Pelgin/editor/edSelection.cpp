// The selection brush: selecting with group and collection expansion, the
// class filter, the lock, and the undoable selection changes.
#include "Pelgin/editor/edSelection.h"

#include <cstdio>

#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edEditorState.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geObjectGroups.h"
#include "Pelgin/ge/geObjectLua.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Pelgin/terrain/terTerrain.h"

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::GameObject;

namespace EDIT {

// Keeps the editor's selection in two places that must agree: the object list and the
// gofEditorSelection flag on its objects. Picks enter through SelectObject, which applies the
// locked collection, widens to a whole collection when group selection is on, and ends in Select.
// ChangeSelection also widens to groups, and records the old and new lists as an edit op before it
// clears and refills. Undo and redo run ApplySelectionRecords, which finds the recorded objects on
// the map again. Attach with a terrain must come first: m_pSelection is null until then, and the
// brush's selection changes are skipped.
std::recursive_mutex g_SelectionGuard;

namespace {

bool GroupSelectionOn() { return int32_t(Pelgin::Var::vistra::DisableGroupSelection) == 0; }

class CollectionMembers : public Pelgin::IMapEnum
{
public:
  explicit CollectionMembers(int32_t nIndex) : m_nIndex(nIndex) {}
  int32_t Visit(GameObject* pObject) override
  {
    if (pObject->GetCollectionIndex() == m_nIndex)
      m_Out.push_back(pObject);
    return kContinue;
  }
  // Asks the map for objects in a collection, which leaves Visit only the index to compare.
  uint32_t GetRequiredFlags() override { return Pelgin::efInCollection; }

  int32_t m_nIndex;
  std::vector<GameObject*> m_Out;
};

void RebuildAllGrass()
{
  Pelgin::Terrain* pTerrain = Pelgin::GetRealm() ? Pelgin::GetRealm()->GetTerrain() : nullptr;
  if (!pTerrain || !GetEditorLinks().pfnRebuildGrass)
    return;
  Box box(Point(0, 0, InvalidZ), Point(pTerrain->m_nMapWidth, pTerrain->m_nMapHeight, InvalidZ));
  GetEditorLinks().pfnRebuildGrass(box);
}

} // namespace

int32_t GetLockedCollectionIndex() { return Pelgin::GetLockedCollection(); }

std::vector<GameObject*> GetCollectionMembers(int32_t nIndex)
{
  CollectionMembers visitor(nIndex);
  if (Pelgin::IMap* pMap = Pelgin::GetRealm() ? Pelgin::GetRealm()->GetMap() : nullptr)
    pMap->EnumAllObjects(visitor);
  // m_Out is a member, so a plain return would copy the vector.
  return std::move(visitor.m_Out);
}

SelectObjectsBrush* GetSelectionBrush()
{
  if (!g_pEditor)
    return nullptr;
  // Yields null both for an empty slot and for a brush of another type, so callers need one test.
  return dynamic_cast<SelectObjectsBrush*>(g_pEditor->GetBrushAt(kSelectObjects));
}

bool SelFilterTakesGrassObjects()
{
  SelectObjectsBrush* pBrush = GetSelectionBrush();
  return pBrush && pBrush->FilterTakesGrassObjects();
}

EditOpPtr CreateChangeSelectionEditOp(Pelgin::ObjList* pAfter, Pelgin::ObjList* pBefore)
{
  return EditOpPtr(new ChangeSelectionEditOp(RecordObjects(pAfter, true), RecordObjects(pBefore, true)));
}

void ApplySelectionRecords(const RecordList& records, Pelgin::Realm* pRealm)
{
  if (!g_pEditor || !pRealm || !pRealm->GetMap())
    return;
  // A locked selection is not cleared here, so the recorded objects join what is already selected.
  if (SelectObjectsBrush* pBrush = GetSelectionBrush())
    pBrush->ClearSelection();
  CEnumObjs matcher(records.m_Records, CEnumObjs::kSelect, g_pEditor->GetSelection(), GetLockedCollectionIndex());
  matcher.Run(*pRealm->GetMap(), records.m_Box);
}

void ChangeSelectionEditOp::Redo(Pelgin::Realm* pRealm) { ApplySelectionRecords(m_After, pRealm); }
void ChangeSelectionEditOp::Undo(Pelgin::Realm* pRealm) { ApplySelectionRecords(m_Before, pRealm); }

SelectObjectsBrush::SelectObjectsBrush(EditorState& state, Pelgin::ObjList& selection, Pelgin::ObjList& dragging)
    : m_State(state), m_EditorSelection(selection), m_EditorDragging(dragging)
{
  Pelgin::ParseClassNamesQuiet("CObject", m_Filter);
}

SelectObjectsBrush::~SelectObjectsBrush() = default;

void SelectObjectsBrush::Attach(Pelgin::Terrain* pTerrain, const StrokeBuffers&)
{
  std::lock_guard<std::recursive_mutex> guard(g_SelectionGuard);
  Detach();
  m_nMode = 0;
  m_RectBox = Box();
  m_nDragHeight = InvalidZ;
  m_GroupCentre = Point(-1, -1, InvalidZ);
  // Without a terrain the brush becomes unbound: IsBound turns false. Detach alone drops only the
  // snapshot and leaves both list pointers set.
  if (pTerrain) {
    m_pSelection = &m_EditorSelection;
    m_pDragging = &m_EditorDragging;
    m_pSnapshot = std::make_unique<Pelgin::ObjList>();
  } else {
    m_pSelection = nullptr;
    m_pDragging = nullptr;
  }
}

void SelectObjectsBrush::Detach() { m_pSnapshot.reset(); }

void SelectObjectsBrush::ClearSelection()
{
  if (m_bLocked || !m_pSelection)
    return;
  // The flags go first, while the handles still lead to the objects; after Clear nothing here
  // could find them.
  for (size_t i = m_pSelection->FirstValid(0); i < m_pSelection->GetCount(); i = m_pSelection->NextValid(i))
    if (GameObject* pObject = m_pSelection->ResolveAt(i))
      pObject->ClearFlags(Pelgin::gofEditorSelection);
  m_pSelection->Clear();
}

// The flag serves as the membership test, so an object reached twice is listed once and no search
// is needed. The caller must have checked pObject and m_pSelection for null.
void SelectObjectsBrush::Select(GameObject* pObject)
{
  if (pObject->GetGameFlags() & Pelgin::gofEditorSelection)
    return;
  pObject->SetFlags(Pelgin::gofEditorSelection);
  m_pSelection->Add(pObject->m_handle);
}

void SelectObjectsBrush::SetStatus(const char* pText2, const std::string& text3)
{
  m_State.StatusText2 = pText2;
  m_State.StatusText3 = text3;
}

void SelectObjectsBrush::SelectCollection(int32_t nIndex)
{
  // The longest text, "Index: -2147483648", takes 18 characters and the terminator, so 32 bytes
  // hold any index.
  char text[32];
  std::snprintf(text, sizeof text, "Index: %d", nIndex);
  SetStatus("Select collection:", text);
  for (GameObject* pMember : GetCollectionMembers(nIndex))
    Select(pMember);
}

void SelectObjectsBrush::SelectObject(GameObject* pObject)
{
  if (!pObject || !m_pSelection)
    return;
  int32_t nLocked = GetLockedCollectionIndex();
  int32_t nCollection = pObject->GetCollectionIndex();
  // A lock narrows the pick to single objects. With collection 5 locked, a member of 5 is selected
  // alone, while an object in collection 7 or in none is passed over.
  if (nLocked) {
    if (nCollection == nLocked)
      Select(pObject);
  } else if (nCollection && GroupSelectionOn()) {
    SelectCollection(nCollection);
  } else {
    SetStatus("Select object", "");
    Select(pObject);
  }
  m_State.PublishVars();
}

// Group membership is tried before the collection, and only the collection branch is switched off
// by a locked collection. Two picked objects of one group put its members into out twice; Select
// later drops the repeats by their flag.
void SelectObjectsBrush::Expand(GameObject* pObject, std::vector<GameObject*>& out) const
{
  if (GroupSelectionOn() && Pelgin::IsGrouped(pObject)) {
    Corvel::RCPtr<Pelgin::IGroupEnum> pEnum = Pelgin::CreateGroupEnum(pObject);
    while (pEnum->Next())
      if (GameObject* pMember = pEnum->Current())
        out.push_back(pMember);
  } else if (int32_t n = pObject->GetCollectionIndex(); n && !GetLockedCollectionIndex() && GroupSelectionOn()) {
    std::vector<GameObject*> members = GetCollectionMembers(n);
    out.insert(out.end(), members.begin(), members.end());
  } else {
    out.push_back(pObject);
  }
}

void SelectObjectsBrush::ChangeSelection(const std::vector<GameObject*>& objects)
{
  if (!m_pSelection)
    return;
  std::vector<GameObject*> expanded;
  for (GameObject* pObject : objects)
    if (pObject && !pObject->IsDone())
      Expand(pObject, expanded);
  Pelgin::ObjList after;
  for (GameObject* pObject : expanded)
    after.Add(pObject->m_handle);
  // The op has to be built before ClearSelection, because m_pSelection still holds the old
  // selection here. Without an undo queue the selection changes all the same.
  if (IUndoQueue* pQueue = g_pEditor ? g_pEditor->GetUndo() : nullptr)
    pQueue->Push(CreateChangeSelectionEditOp(&after, m_pSelection));
  ClearSelection();
  for (GameObject* pObject : expanded)
    SelectObject(pObject);
}

void SelectObjectsBrush::ClearSelectionUndoable()
{
  if (m_bLocked || !m_pSelection)
    return;
  // The null list stands for an empty selection afterwards; the old one is recorded before it is
  // cleared.
  EditOpPtr op = CreateChangeSelectionEditOp(nullptr, m_pSelection);
  ClearSelection();
  if (IUndoQueue* pQueue = g_pEditor ? g_pEditor->GetUndo() : nullptr)
    pQueue->Push(op);
}

bool SelectObjectsBrush::HasCollectionMember()
{
  // While a collection is locked its members count as ordinary objects, so l_DelSelWithUndoRedo
  // deletes them without the dialog.
  if (GetLockedCollectionIndex() || !m_pSelection)
    return false;
  for (size_t i = m_pSelection->FirstValid(0); i < m_pSelection->GetCount(); i = m_pSelection->NextValid(i))
    if (GameObject* pObject = m_pSelection->ResolveAt(i); pObject && pObject->GetCollectionIndex())
      return true;
  return false;
}

void SelectObjectsBrush::SetFilter(const char* pText)
{
  // Taken before the filter is replaced, since the grass is rebuilt only when the filter stops
  // taking grass objects.
  bool bTookGrass = FilterTakesGrassObjects();
  m_Filter.clear();
  Pelgin::ParseClassNamesQuiet(pText ? pText : "", m_Filter);
  if (bTookGrass && !FilterTakesGrassObjects())
    RebuildAllGrass();
}

// One listed class with cfBakeInGrass decides the answer: true for a plain filter, false for an
// inverted one. With no such class the answers swap, and names without a class record are skipped.
bool SelectObjectsBrush::FilterTakesGrassObjects() const
{
  for (Corvel::StrID cls : m_Filter)
    if (Pelgin::ClassRecord* pClass = Pelgin::GetClassByName(cls);
        pClass && (pClass->m_uClassFlags & Pelgin::cfBakeInGrass))
      return !m_bInverted;
  return m_bInverted;
}

bool SelectObjectsBrush::AcceptsClass(Corvel::StrID cls) const { return Pelgin::IsKindOfAny(cls, m_Filter); }

} // namespace EDIT
