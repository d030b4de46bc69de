// What the editor remembers of an object so that it can find it again on the
// map (or make it anew) after the handle has gone: class, position, angle and
// axis, whether it was selected, and the handle it had when recorded.
#pragma once

#include <cstdint>
#include <set>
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

struct ObjectUndoRecord
{
  Corvel::StrID m_Class;
  Corvel::Point m_Pos;
  int32_t m_nAngle = 0;
  int16_t m_Axis[3] = {0, 0, 4096};
  bool m_bSelected = false;
  Pelgin::Handle m_hSource = 0;

  // Class, position, angle and axis equal: the words the matcher compares.
  bool SamePlace(const ObjectUndoRecord& r) const;
};

// Records and the box that covers them (one unit around each position).
struct RecordList
{
  std::vector<ObjectUndoRecord> m_Records;
  Corvel::Box m_Box{Corvel::Point(0, 0, Corvel::InvalidZ), Corvel::Point(0, 0, Corvel::InvalidZ)};

  void Add(const ObjectUndoRecord& r);
};

ObjectUndoRecord RecordObject(const Pelgin::GameObject& object, bool bSelected);
// Records of the live objects of the list (null: none); stale entries are zeroed.
RecordList RecordObjects(Pelgin::ObjList* pList, bool bSelected);

// Finds the recorded objects on the map: each record matches the first
// unmatched object at its place. In select mode the selection becomes one
// slot per record, filled with the matched objects marked selected; in
// deselect mode matched selected objects leave it.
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
  const std::vector<ObjectUndoRecord>& m_Records;
  std::set<size_t> m_Done;
  Mode m_eMode;
  Pelgin::ObjList& m_Selection;
  int32_t m_nLockedCollection;
  const Corvel::Box* m_pBox = nullptr;
};

} // namespace EDIT
