// What the editor remembers of an object so that it can find it again on the
// map (or make it anew) after the handle has gone: class, position, angle
// and axis, state, flags, collection, its place in an editor group, and the
// scripts' own undo entry for it. Script thread, under the global game lock.
#pragma once

#include <cstdint>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crStrID.h"
#include "Pelgin/ge/geMapArea.h"
#include "Pelgin/ge/geObjList.h"

namespace Pelgin {
class GameObject;
class IMap;
}

namespace EDIT {

// A record owns at most one script entry (an integer the scripts hand out
// through editor.CreateUndoEntry): a copy gets its own through
// editor.CopyUndoEntry, and the last owner frees it through
// editor.FreeUndoEntry, unless the application is quitting. Moving a record
// moves its entry.
struct ObjectUndoRecord
{
  Corvel::StrID m_Class;
  Corvel::Point m_Pos{0, 0, Corvel::InvalidZ};
  int32_t m_nAngle = 0;
  Corvel::Point m_Axis{0, 0, Corvel::InvalidZ}; // unit 4096
  int32_t m_nState = 0;
  uint32_t m_uEnumFlags = 0;
  uint32_t m_uGameFlags = 0;
  bool m_bSelected = false;
  int32_t m_nIndex = -1;     // position in its list
  int32_t m_nGroupLink = -1; // index of the next record of its editor group, -1 none
  int32_t m_nScriptEntry = 0;
  uint32_t m_uCollection = 0;
  bool m_bHasScriptEntry = false;
  Pelgin::Handle m_hSource = 0; // the handle of the object recorded

  ObjectUndoRecord() = default;
  ObjectUndoRecord(const ObjectUndoRecord& r);
  ObjectUndoRecord(ObjectUndoRecord&& r) noexcept;
  ObjectUndoRecord& operator=(const ObjectUndoRecord& r);
  ObjectUndoRecord& operator=(ObjectUndoRecord&& r) noexcept;
  ~ObjectUndoRecord();

  // Class, position, angle and axis equal: the words the matcher compares.
  bool SamePlace(const ObjectUndoRecord& r) const;

private:
  void FreeEntry();
  // Every field but the script entry.
  void CopyPlain(const ObjectUndoRecord& r);
};

// Records and the box that covers them (one unit around each position).
struct RecordList
{
  std::vector<ObjectUndoRecord> m_Records;
  Corvel::Box m_Box{Corvel::Point(0, 0, Corvel::InvalidZ), Corvel::Point(0, 0, Corvel::InvalidZ)};

  void Add(ObjectUndoRecord r);
  // Grows the box over the last record.
  void CoverLast();
};

// The record of an object as it shows now (attached objects: the cached
// orientation on their parent), without a script entry.
ObjectUndoRecord RecordObject(const Pelgin::GameObject& object, bool bSelected);
// Records of the live objects of the list (null: none) less those of the
// classes in "editor_sBrushesIgnoreClasses", with their group links; with
// bScriptEntries each asks editor.CreateUndoEntry for an entry (a failed
// call leaves the record without one). bAllSelected marks every record
// selected, else the object's gofEditorSelection decides.
RecordList BuildObjectUndoRecords(Pelgin::ObjList* pList, bool bScriptEntries, bool bAllSelected);
// Selection records: every one marked selected, no script entries.
inline RecordList RecordObjects(Pelgin::ObjList* pList, bool bSelected)
{
  return BuildObjectUndoRecords(pList, false, bSelected);
}
// The classes of "editor_sBrushesIgnoreClasses", unknown names left out.
std::vector<Corvel::StrID> GetBrushesIgnoreClasses();
// Whether the class is, or descends from, one of the ignored classes.
bool IsIgnoredClass(Corvel::StrID cls, const std::vector<Corvel::StrID>& ignored);
// editor.ApplyUndoEntry(object, entry) for a record that owns an entry.
void ApplyScriptEntry(const ObjectUndoRecord& r, Pelgin::GameObject& object);

// Where the objects that undo made anew went: old handle -> new handle,
// the latest re-creation winning. Operations that keep handles resolve them
// here, so they reach an object that was deleted and brought back.
class HandleForwarding
{
public:
  void Note(Pelgin::Handle hOld, Pelgin::Handle hNew);
  // The live object of the handle, following re-creations; null when none.
  Pelgin::GameObject* Resolve(Pelgin::Handle h) const;
  void Clear() { m_Next.clear(); }
  size_t GetSize() const { return m_Next.size(); }

private:
  std::unordered_map<Pelgin::Handle, Pelgin::Handle> m_Next;
};

// Finds the recorded objects on the map: each record matches the first
// unmatched object at its place. Where several objects share a place (a
// carrier and what it carries, a copy laid on its original), the object the
// record was made of, or the one undo made anew for it, is taken before the
// others. In select mode the selection becomes one slot per record, filled
// with the matched objects marked selected; in deselect mode matched
// selected objects leave it.
class CEnumObjs : public Pelgin::IMapEnum
{
public:
  enum Mode { kSelect = 0, kDeselect = 1 };
  CEnumObjs(const std::vector<ObjectUndoRecord>& records, Mode eMode, Pelgin::ObjList& selection,
            int32_t nLockedCollection);
  int32_t Visit(Pelgin::GameObject* pObject) override;

  // Runs over the map inside the box, then sets or clears the selection
  // flag of every object whose selection it changed.
  void Run(Pelgin::IMap& map, const Corvel::Box& box);

  Pelgin::ObjList m_Matched;
  Pelgin::ObjList m_Changed;

private:
  // One slot of the place table: a position's key and the first record
  // there (index + 1; 0 marks an empty slot).
  struct PlaceSlot
  {
    uint64_t uKey;
    uint32_t uFirst;
  };
  // The slot of the position's key: the one holding it, else the empty
  // slot where its probe ends.
  size_t FindPlace(uint64_t uKey) const;
  // Fills m_Reserved and m_OwnRecord.
  void ReserveOwnObjects();

  const std::vector<ObjectUndoRecord>& m_Records;
  // The records by position, so that a large list is matched without a
  // scan of every record per object: an open-addressed table of the
  // positions, each naming its first record, and per record the next one
  // at the same position (index + 1, in list order). Matched records are
  // marked in m_Taken.
  std::vector<PlaceSlot> m_Places;
  std::vector<uint32_t> m_NextAtPlace;
  uint32_t m_uPlaceShift = 64;
  std::vector<uint8_t> m_Taken;
  // Records whose own object is still on the map at their place, and that
  // object's handle -> its record: no other object takes such a record.
  std::vector<uint8_t> m_Reserved;
  std::unordered_map<Pelgin::Handle, uint32_t> m_OwnRecord;
  std::unordered_set<Pelgin::Handle> m_Placed;              // select mode: put into the selection
  std::unordered_map<Pelgin::Handle, size_t> m_Positions;   // deselect mode: first place in the selection
  Mode m_eMode;
  Pelgin::ObjList& m_Selection;
  int32_t m_nLockedCollection;
  const Corvel::Box* m_pBox = nullptr;
};

} // namespace EDIT
