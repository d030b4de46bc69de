// The editor's selection rules: the selection brush holds the class filter,
// its inversion and the selection lock, expands picked objects to their
// group and collection, and records selection changes for undo. The lists
// themselves belong to the editor. Everything runs under g_GameLock.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "Corvel/core/crRefCounted.h"
#include "Corvel/core/crStrID.h"
#include "Pelgin/editor/edBrush.h"
#include "Pelgin/editor/edObjectRecord.h"
#include "Pelgin/ge/geObjList.h"

struct lua_State;

namespace EDIT {

struct EditorState;

// Undo puts back the selection as it was before, redo as it was after; the
// objects are found again by their records, so the operation survives the
// objects being made anew.
class ChangeSelectionEditOp final : public IEditOp, public Corvel::CRefCounted
{
public:
  ChangeSelectionEditOp(RecordList after, RecordList before)
      : m_After(std::move(after)), m_Before(std::move(before))
  {
  }
  void Redo(Pelgin::Realm* pRealm) override;
  void Undo(Pelgin::Realm* pRealm) override;
  uint32_t GetDirtyMask() override { return 0; }

private:
  RecordList m_After, m_Before;
};

// Records both lists (null: empty), every record marked selected.
EditOpPtr CreateChangeSelectionEditOp(Pelgin::ObjList* pAfter, Pelgin::ObjList* pBefore);
// Clears the selection (unless locked) and selects the recorded objects found on the map.
void ApplySelectionRecords(const RecordList& records, Pelgin::Realm* pRealm);

class SelectObjectsBrush final : public IEditBrush, public Corvel::CRefCounted
{
public:
  SelectObjectsBrush(EditorState& state, Pelgin::ObjList& selection, Pelgin::ObjList& dragging);
  ~SelectObjectsBrush() override;

  void Attach(Pelgin::Terrain* pTerrain, const StrokeBuffers& buffers) override;
  void Detach() override;
  // The mouse comes with the dragging of objects; until then it selects nothing.
  void OnMouseDown(const Corvel::Point&) override {}
  void OnMouseDrag(const Corvel::Point&) override {}
  void OnMouseUp(const Corvel::Point&, EditOpPtr&) override {}

  void ClearSelection();
  void SelectObject(Pelgin::GameObject* pObject);
  void ChangeSelection(const std::vector<Pelgin::GameObject*>& objects);
  void ClearSelectionUndoable();
  bool HasCollectionMember();
  // The selection's objects leave the world as one undo step with the
  // selection change; nothing for an empty selection.
  void DeleteSelection();
  // The same for the selected objects in no collection; the selection is
  // cleared (unless locked).
  void DeleteSelectionExceptCollections();

  void SetFilter(const char* pText);
  const std::vector<Corvel::StrID>& GetFilter() const { return m_Filter; }
  bool FilterTakesGrassObjects() const;
  // The plain kind-of test against the filter, without the inversion.
  bool AcceptsClass(Corvel::StrID cls) const;
  bool IsInverted() const { return m_bInverted; }
  void SetInverted(bool b) { m_bInverted = b; }
  bool IsLocked() const { return m_bLocked; }
  void SetLocked(bool b) { m_bLocked = b; }
  bool IsBound() const { return m_pSelection != nullptr; }

private:
  void Select(Pelgin::GameObject* pObject);
  void SelectCollection(int32_t nIndex);
  void Expand(Pelgin::GameObject* pObject, std::vector<Pelgin::GameObject*>& out) const;
  void SetStatus(const char* pText2, const std::string& text3);

  EditorState& m_State;
  Pelgin::ObjList& m_EditorSelection;
  Pelgin::ObjList& m_EditorDragging;
  std::vector<Corvel::StrID> m_Filter;
  bool m_bInverted = false;
  Pelgin::ObjList* m_pSelection = nullptr;
  std::unique_ptr<Pelgin::ObjList> m_pSnapshot;
  Pelgin::ObjList* m_pDragging = nullptr;
  bool m_bLocked = false;
};

// Empties the list from its back; objects of the classes the brushes ignore
// stay in the world, the others are reported to Msg ("CallbackDelete",
// whatever their flags) and then end, last listed first. Objects taken off
// the editor's selection lose gofEditorSelection.
void DeleteObjectsWithCallback(Pelgin::ObjList& list);

// The editor's selection brush, null without an editor or before its brushes exist.
SelectObjectsBrush* GetSelectionBrush();
// The collection the editor keeps locked; 0 = none.
int32_t GetLockedCollectionIndex();
// Every object of a collection on the current realm's map, in the map's order.
std::vector<Pelgin::GameObject*> GetCollectionMembers(int32_t nIndex);

// The selection's functions of the table "editor".
void RegisterSelectionLua(lua_State* L);

// Serialises the selection brush's multi-step changes with its drawing.
extern std::recursive_mutex g_SelectionGuard;

} // namespace EDIT
