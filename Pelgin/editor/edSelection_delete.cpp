// Deleting the selection: one undo step made of the selection change and
// the deletion, the objects reported to the scripts before they end.
#include <vector>

#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edObjectsEditOps.h"
#include "Pelgin/editor/edSelection.h"
#include "Pelgin/editor/edTerrainOps.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/luaBase/luaState.h"

using Pelgin::GameObject;

namespace EDIT {

namespace {

// Deletes selected objects so that one undo step covers both the deletion and the selection. Both
// brush methods stop early if nothing live is selected, record their edit ops while the objects
// still exist, then let DeleteObjectsWithCallback empty the list, and push the joined op last.
bool HasLiveObject(Pelgin::ObjList& list) { return list.FirstValid(0) < list.GetCount(); }

void PushOp(const EditOpPtr& op)
{
  if (IUndoQueue* pQueue = g_pEditor ? g_pEditor->GetUndo() : nullptr)
    pQueue->Push(op);
}

} // namespace

void DeleteObjectsWithCallback(Pelgin::ObjList& list)
{
  // Compared by address: a separate list, such as loose, does not get its objects' selection flags
  // cleared here.
  bool bSelection = g_pEditor && &list == &g_pEditor->GetSelection();
  std::vector<Corvel::StrID> ignored = GetBrushesIgnoreClasses();
  std::vector<GameObject*> retained;
  while (list.GetCount()) {
    GameObject* pObject = list.ResolveAt(list.GetCount() - 1);
    list.m_Handles.pop_back();
    if (!pObject)
      continue;
    if (bSelection)
      pObject->ClearFlags(Pelgin::gofEditorSelection);
    if (!pObject->m_pClass || !IsIgnoredClass(pObject->m_pClass->m_Name, ignored))
      retained.push_back(pObject);
  }
  SendEditorCallback("CallbackDelete", retained);
  // Scripts saw the whole batch first and may have ended some objects themselves, hence the IsDone
  // test. A list of A, B, C is ended as C, B, A.
  for (GameObject* pObject : retained)
    if (!pObject->IsDone())
      pObject->Done(true, Pelgin::g_pLuaState);
}

void SelectObjectsBrush::DeleteSelection()
{
  if (!m_pSelection || !HasLiveObject(*m_pSelection))
    return;
  EditOpPtr select = CreateChangeSelectionEditOp(m_pSelection, m_pSelection);
  EditOpPtr remove = CreateDeleteObjectsEditOp(m_pSelection);
  EditOpPtr op = CreateTupleEditOp(select, remove);
  DeleteObjectsWithCallback(*m_pSelection);
  PushOp(op);
}

void SelectObjectsBrush::DeleteSelectionExceptCollections()
{
  if (!m_pSelection || !HasLiveObject(*m_pSelection))
    return;
  // A list of its own, because ClearSelection below empties m_pSelection before the deletion runs.
  Pelgin::ObjList loose;
  for (size_t i = m_pSelection->FirstValid(0); i < m_pSelection->GetCount(); i = m_pSelection->NextValid(i))
    if (GameObject* pObject = m_pSelection->ResolveAt(i); pObject->GetCollectionIndex() == 0)
      loose.Add(pObject->m_handle);
  EditOpPtr select = CreateChangeSelectionEditOp(m_pSelection, m_pSelection);
  EditOpPtr remove = CreateDeleteObjectsEditOp(&loose);
  ClearSelection();
  EditOpPtr op = CreateTupleEditOp(select, remove);
  DeleteObjectsWithCallback(loose);
  PushOp(op);
}

} // namespace EDIT
