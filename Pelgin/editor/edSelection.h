// The editor's selection rules: the selection brush holds the class filter,
// its inversion and the selection lock, expands picked objects to their
// group and collection, and records selection changes for undo. The lists
// themselves belong to the editor. Everything runs under g_GameLock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "Corvel/core/crRefCounted.h"
#include "Corvel/core/crStrID.h"
#include "Pelgin/editor/edBrush.h"
#include "Pelgin/editor/edObjectRecord.h"
#include "Pelgin/ge/geObjList.h"

struct lua_State;

namespace Pelgin {
struct ClassRecord;
}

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
  // Clicks, rectangles and drags of objects (edSelectMouse.cpp).
  void OnMouseDown(const Corvel::Point& p) override;
  void OnMouseDrag(const Corvel::Point& p) override;
  void OnMouseUp(const Corvel::Point& p, EditOpPtr& op) override;
  // The cursor ring, the rectangle and the drag lines; the render hook calls it.
  void Draw(const Pelgin::Terrain& terrain, const Corvel::Point& cursor);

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

  // The gesture in progress (0 none, 1 rectangle, 2 deselect click, 3 move,
  // 4 turn, 5 group rotation, 6 scale, 8 groups dialog drag).
  int32_t GetMode() const { return m_nMode; }
  const Corvel::Point* GetCorners() const { return m_Corners; }
  const Corvel::Box& GetRectBox() const { return m_RectBox; }
  // The rectangle from the press point to p, and the selection its
  // deselect and select passes leave (edSelectRect.cpp); public for the
  // benchmark.
  void UpdateRectangle(const Corvel::Point& p);
  void SetRectangleStart(const Corvel::Point& p, bool bAdditive);
  // Updates run the two passes over every object instead of writing only
  // what changes; the tests compare the two.
  void SetPlainRectanglePasses(bool b) { m_bPlainRectPasses = b; }
  // How many updates have run the plain passes.
  uint32_t GetPlainRectangleUpdates() const { return m_uPlainRectUpdates; }
  // Clones the live objects of the list into the dragging list (edSelectClone.cpp).
  void CloneSelection(const std::vector<Pelgin::GameObject*>& objects);
  Pelgin::GameObject* CloneOne(Pelgin::GameObject* pObject);

private:
  class TakesCache;
  struct RectChange;
  void MakeRectangle(const Corvel::Point& b);
  void SelectPass();
  void DeselectPass();
  void ReaddSnapshot(int32_t nLocked);
  // The update written only where the selection changes; false (nothing
  // changed) when the plain passes must run.
  bool UpdateRectangleChanges(const Corvel::Point& p);
  bool PrepareRectMarks();
  // The object's mark, null for an object without a handle.
  uint8_t* RectMark(const Pelgin::GameObject* pObject);
  void CommitRectChange(bool bDropped);
  void SweepDropped();
  void ForgetRectChange();
  Pelgin::GameObject* CyclePick(int32_t nStart, int32_t& nReached);
  bool Takes(const Pelgin::GameObject& object) const;
public:
  // The rectangle's filter test: the kind-of answer differs from the inversion.
  bool TakesClass(const Pelgin::ClassRecord* pClass) const;
private:
  bool InSelection(const Pelgin::GameObject* pObject) const;
  bool InsideRectangle(const Corvel::Point& p) const;
  void RemoveFromSelection(Pelgin::GameObject* pObject);
  void PressOnSelection(const Corvel::Point& p, Pelgin::GameObject* pObject, const struct PressKeys& keys);

  // The drag bookkeeping and steps (edSelectDrag.cpp).
  void ResetDrag();
  void AddToDrag(Pelgin::GameObject* pObject);
  void AddToDragWithCollection(Pelgin::GameObject* pObject);
  void AddListToDrag(Pelgin::ObjList& list);
  void AppendDragged(Pelgin::GameObject* pObject);
  void MarkDragged();
  void RecordStartPositions();
  void RecordStartScales();
  void RecordStartOrientations();
  void RecordBearings(const Corvel::Point& p);
  void TakeTurnBearing(const Corvel::Point& p);
  void RecordGroupCentre();
  void ComputeDragHeight(Pelgin::GameObject* pClicked);
  Corvel::Point LowerToDragHeight(const Corvel::Point& p) const;
  void MoveStep(const Corvel::Point& p);
  void TurnStep(const Corvel::Point& p);
  void GroupRotationStep(const Corvel::Point& p);
  void ScaleStep();
  void SnapDragged();
  void ReselectDragged();
  std::vector<Pelgin::GameObject*> LiveDragged();
  std::vector<Pelgin::GameObject*> LiveSelected();

  // Mouse state.
  int32_t m_nMode = 0;
  Corvel::Point m_Start{0, 0, Corvel::InvalidZ};
  Corvel::Point m_Current{0, 0, Corvel::InvalidZ};
  int32_t m_nPressTime = 0;
  bool m_bAdditive = false;
  Corvel::Box m_RectBox;
  Corvel::Point m_Corners[4];
  bool m_bUpright = false;
  bool m_bPlainRectPasses = false;
  uint32_t m_uPlainRectUpdates = 0;
  // A list an update keeps; it grows in place, without a call per entry.
  template <class T> class RectList
  {
  public:
    void Add(const T& item)
    {
      if (m_nCount == m_Items.size())
        Grow();
      m_Items[m_nCount++] = item;
    }
    const T* begin() const { return m_Items.data(); }
    const T* end() const { return m_Items.data() + m_nCount; }
    void clear() { m_nCount = 0; }

  private:
    [[gnu::noinline]] void Grow() { m_Items.resize(m_Items.size() * 2 + 256); }
    std::vector<T> m_Items;
    size_t m_nCount = 0;
  };
  struct RectTouched
  {
    Pelgin::GameObject* pObject;
    uint8_t* pMark;
  };
  // An update's marks, one per handle slot (kept clear between updates);
  // the objects it has marked, the handles of those it takes in order, and
  // the objects it puts off until its walk is over.
  std::vector<uint8_t> m_RectMarks;
  int32_t m_nRectMarkBase = 0;
  RectList<RectTouched> m_RectTouched;
  RectList<Pelgin::Handle> m_RectTaken;
  RectList<Pelgin::GameObject*> m_RectDeferred;
  std::vector<Pelgin::GameObject*> m_RectWalk;
  bool m_bMoved = false;
  bool m_bCloning = false;
  int32_t m_nCycleIndex = 0;
  float m_fPressMouseY = 0.0f;
  EditOpPtr m_pHeldOp;

  // Drag state: index i of every vector belongs to the i-th dragging entry.
  std::set<Pelgin::Handle> m_DraggedSet;
  std::vector<Corvel::Point> m_Offsets;
  Corvel::Point m_GroupCentre{-1, -1, Corvel::InvalidZ};
  std::vector<int32_t> m_PressBearings;
  int32_t m_nCentreBearing = 0;
  // A turn begun over the sky takes its bearings where the pointer first meets the ground.
  bool m_bBearingPending = false;
  std::vector<Corvel::Point> m_StartPos;      // visual, for the steps
  std::vector<Corvel::Point> m_StartStored;   // stored, for the undo data
  std::vector<Corvel::Point> m_StartAxes;
  std::vector<int32_t> m_StartAngles;
  std::vector<int32_t> m_StartScales;
  int32_t m_nDragHeight = Corvel::InvalidZ;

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
