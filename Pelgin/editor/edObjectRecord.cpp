// Object records and the matcher that finds recorded objects on the map.
#include "Pelgin/editor/edObjectRecord.h"

#include <algorithm>

#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectFlags.h"

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::GameObject;

namespace EDIT {

bool ObjectUndoRecord::SamePlace(const ObjectUndoRecord& r) const
{
  return m_Class == r.m_Class && m_Pos == r.m_Pos && m_nAngle == r.m_nAngle && m_Axis[0] == r.m_Axis[0] &&
         m_Axis[1] == r.m_Axis[1] && m_Axis[2] == r.m_Axis[2];
}

void RecordList::Add(const ObjectUndoRecord& r)
{
  Box around(Point(r.m_Pos.x - 1, r.m_Pos.y - 1, InvalidZ), Point(r.m_Pos.x + 1, r.m_Pos.y + 1, InvalidZ));
  if (m_Records.empty())
    m_Box = around;
  else
    m_Box.Add(around);
  m_Records.push_back(r);
}

ObjectUndoRecord RecordObject(const GameObject& object, bool bSelected)
{
  ObjectUndoRecord r;
  r.m_Class = object.m_pClass ? object.m_pClass->m_Name : Corvel::StrID();
  r.m_Pos = object.m_pos;
  r.m_nAngle = object.m_angle;
  std::copy(object.m_axis, object.m_axis + 3, r.m_Axis);
  r.m_bSelected = bSelected;
  r.m_hSource = object.m_handle;
  return r;
}

RecordList RecordObjects(Pelgin::ObjList* pList, bool bSelected)
{
  RecordList out;
  if (!pList)
    return out;
  for (size_t i = pList->FirstValid(0); i < pList->GetCount(); i = pList->NextValid(i))
    if (GameObject* pObject = pList->ResolveAt(i))
      out.Add(RecordObject(*pObject, bSelected));
  return out;
}

CEnumObjs::CEnumObjs(const std::vector<ObjectUndoRecord>& records, Mode eMode, Pelgin::ObjList& selection,
                     int32_t nLockedCollection)
    : m_Records(records), m_eMode(eMode), m_Selection(selection), m_nLockedCollection(nLockedCollection)
{
  if (m_eMode != kSelect)
    return;
  // The members leaving the list lose their flag here, so that list and
  // flags stay in step even when a clear before was held off by the lock.
  for (size_t i = m_Selection.FirstValid(0); i < m_Selection.GetCount(); i = m_Selection.NextValid(i))
    if (GameObject* pObject = m_Selection.ResolveAt(i))
      pObject->ClearFlags(Pelgin::gofEditorSelection);
  m_Selection.Clear();
  m_Selection.m_Handles.resize(m_Records.size(), 0);
}

int32_t CEnumObjs::Visit(GameObject* pObject)
{
  if (m_pBox && !(pObject->m_pos.x >= m_pBox->min.x && pObject->m_pos.x <= m_pBox->max.x &&
                  pObject->m_pos.y >= m_pBox->min.y && pObject->m_pos.y <= m_pBox->max.y))
    return kContinue;
  ObjectUndoRecord here = RecordObject(*pObject, false);
  size_t i = 0;
  while (i < m_Records.size() && (m_Done.count(i) || !m_Records[i].SamePlace(here)))
    ++i;
  if (i == m_Records.size())
    return kContinue;
  m_Done.insert(i);
  auto& handles = m_Selection.m_Handles;
  auto at = std::find(handles.begin(), handles.end(), pObject->m_handle);
  if (m_Records[i].m_bSelected) {
    bool bInLock = !m_nLockedCollection || pObject->GetCollectionIndex() == m_nLockedCollection;
    if (m_eMode == kSelect && bInLock && at == handles.end()) {
      handles[i] = pObject->m_handle;
      m_Changed.Add(pObject->m_handle);
    } else if (m_eMode == kDeselect && at != handles.end()) {
      handles.erase(at);
      m_Changed.Add(pObject->m_handle);
    }
  }
  m_Matched.Add(pObject->m_handle);
  return kContinue;
}

void CEnumObjs::Run(Pelgin::IMap& map, const Box& box)
{
  m_pBox = &box;
  map.EnumObjects(box, *this);
  map.EnumOutsideObjects(box, *this);
  m_pBox = nullptr;
  for (size_t i = m_Changed.FirstValid(0); i < m_Changed.GetCount(); i = m_Changed.NextValid(i))
    if (GameObject* pObject = m_Changed.ResolveAt(i)) {
      if (m_eMode == kSelect)
        pObject->SetFlags(Pelgin::gofEditorSelection);
      else
        pObject->ClearFlags(Pelgin::gofEditorSelection);
    }
  m_Changed.Clear();
}

} // namespace EDIT
