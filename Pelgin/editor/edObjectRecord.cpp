// Object records with their script entries, the handle forwarding table and
// the matcher that finds recorded objects on the map.
#include "Pelgin/editor/edObjectRecord.h"

#include <algorithm>
#include <optional>

#include "Pelgin/editor/edEditor.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geObjectGroups.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/luaVars/luaVarsOther.h"
#include "lua.hpp"

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::GameObject;
using Pelgin::Handle;

namespace EDIT {

namespace {

bool IsQuitting() { return GetEditorLinks().pfnIsQuitInProcess && GetEditorLinks().pfnIsQuitInProcess(); }

// Calls editor.<pFunction> with the pushed arguments; an integer result
// goes to pOut. False when the call failed or gave no number.
bool CallEntryFunction(lua_State* L, const char* pFunction, int nArgs, int32_t* pOut)
{
  int nResult = Pelgin::LuaProtectedCall(L, nArgs, 1, pFunction);
  if (nResult != 0 || !pOut)
    return nResult == 0;
  if (!lua_isnumber(L, -1))
    return false;
  *pOut = int32_t(lua_tointeger(L, -1));
  return true;
}

// Asks editor.CreateUndoEntry for the entries of a batch of records: the
// function is looked up once, its handler and it stay on the stack meanwhile.
class EntryMaker
{
public:
  EntryMaker() : L(Pelgin::g_pLuaState)
  {
    if (!L)
      return;
    m_nBase = lua_gettop(L);
    Pelgin::LuaPrepareCall(L, "editor", "CreateUndoEntry");
  }
  ~EntryMaker()
  {
    if (L)
      lua_settop(L, m_nBase);
  }
  EntryMaker(const EntryMaker&) = delete;
  EntryMaker& operator=(const EntryMaker&) = delete;

  bool Create(GameObject& object, int32_t& nEntry)
  {
    if (!L)
      return false;
    const int nTop = m_nBase + 3;
    lua_pushvalue(L, nTop - 1);
    lua_pushvalue(L, nTop);
    Pelgin::LuaPushGameObject(L, &object);
    bool bOk = CallEntryFunction(L, "CreateUndoEntry", 1, &nEntry);
    lua_settop(L, nTop);
    return bOk;
  }

private:
  lua_State* L;
  int m_nBase = 0;
};

bool CopyEntry(int32_t nEntry, int32_t& nCopy)
{
  lua_State* L = Pelgin::g_pLuaState;
  if (!L)
    return false;
  int nTop = lua_gettop(L);
  Pelgin::LuaPrepareCall(L, "editor", "CopyUndoEntry");
  lua_pushinteger(L, nEntry);
  bool bOk = CallEntryFunction(L, "CopyUndoEntry", 1, &nCopy);
  lua_settop(L, nTop);
  return bOk;
}

void FreeEntryOf(int32_t nEntry)
{
  lua_State* L = Pelgin::g_pLuaState;
  if (!L || IsQuitting())
    return;
  int nTop = lua_gettop(L);
  Pelgin::LuaPrepareCall(L, "editor", "FreeUndoEntry");
  lua_pushinteger(L, nEntry);
  CallEntryFunction(L, "FreeUndoEntry", 1, nullptr);
  lua_settop(L, nTop);
}

uint64_t PlaceKey(const Point& p) { return (uint64_t(uint32_t(p.x)) << 32) | uint32_t(p.y); }

// The words of the object that the matcher compares (SamePlace).
ObjectUndoRecord PlaceRecord(const GameObject& object)
{
  ObjectUndoRecord r;
  r.m_Class = object.m_pClass ? object.m_pClass->m_Name : Corvel::StrID();
  r.m_Pos = object.m_pos;
  r.m_nAngle = object.GetAttachAngle();
  r.m_Axis = object.GetAxis();
  return r;
}

// A deselected entry awaiting removal from the selection.
constexpr Handle kRemoved = 0xFFFFFFFFu;

} // namespace

ObjectUndoRecord::ObjectUndoRecord(const ObjectUndoRecord& r) { *this = r; }

ObjectUndoRecord::ObjectUndoRecord(ObjectUndoRecord&& r) noexcept { *this = std::move(r); }

ObjectUndoRecord& ObjectUndoRecord::operator=(const ObjectUndoRecord& r)
{
  if (this == &r)
    return *this;
  FreeEntry();
  CopyPlain(r);
  // Only a copy the scripts made is owned; a failed copy owns nothing.
  m_bHasScriptEntry = r.m_bHasScriptEntry && CopyEntry(r.m_nScriptEntry, m_nScriptEntry);
  return *this;
}

ObjectUndoRecord& ObjectUndoRecord::operator=(ObjectUndoRecord&& r) noexcept
{
  if (this == &r)
    return *this;
  FreeEntry();
  CopyPlain(r);
  m_nScriptEntry = r.m_nScriptEntry;
  m_bHasScriptEntry = r.m_bHasScriptEntry;
  r.m_bHasScriptEntry = false;
  return *this;
}

void ObjectUndoRecord::CopyPlain(const ObjectUndoRecord& r)
{
  m_Class = r.m_Class;
  m_Pos = r.m_Pos;
  m_nAngle = r.m_nAngle;
  m_Axis = r.m_Axis;
  m_nState = r.m_nState;
  m_uEnumFlags = r.m_uEnumFlags;
  m_uGameFlags = r.m_uGameFlags;
  m_bSelected = r.m_bSelected;
  m_nIndex = r.m_nIndex;
  m_nGroupLink = r.m_nGroupLink;
  m_uCollection = r.m_uCollection;
  m_hSource = r.m_hSource;
}

ObjectUndoRecord::~ObjectUndoRecord() { FreeEntry(); }

void ObjectUndoRecord::FreeEntry()
{
  if (m_bHasScriptEntry)
    FreeEntryOf(m_nScriptEntry);
  m_bHasScriptEntry = false;
}

bool ObjectUndoRecord::SamePlace(const ObjectUndoRecord& r) const
{
  return m_Class == r.m_Class && m_Pos == r.m_Pos && m_nAngle == r.m_nAngle && m_Axis == r.m_Axis;
}

void RecordList::Add(ObjectUndoRecord r)
{
  m_Records.push_back(std::move(r));
  CoverLast();
}

void RecordList::CoverLast()
{
  // The boxes one unit around each position have no height: only x and y grow.
  const Point& p = m_Records.back().m_Pos;
  if (m_Records.size() == 1) {
    m_Box = Box(Point(p.x - 1, p.y - 1, InvalidZ), Point(p.x + 1, p.y + 1, InvalidZ));
    return;
  }
  m_Box.min.x = std::min(m_Box.min.x, p.x - 1);
  m_Box.min.y = std::min(m_Box.min.y, p.y - 1);
  m_Box.max.x = std::max(m_Box.max.x, p.x + 1);
  m_Box.max.y = std::max(m_Box.max.y, p.y + 1);
}

ObjectUndoRecord RecordObject(const GameObject& object, bool bSelected)
{
  ObjectUndoRecord r = PlaceRecord(object);
  r.m_nState = object.m_state;
  r.m_uEnumFlags = object.GetEnumFlags();
  r.m_uGameFlags = object.GetGameFlags();
  r.m_bSelected = bSelected;
  r.m_uCollection = (r.m_uEnumFlags & Pelgin::efInCollection) ? uint32_t(object.GetCollectionIndex()) : 0;
  r.m_hSource = object.m_handle;
  return r;
}

std::vector<Corvel::StrID> GetBrushesIgnoreClasses()
{
  std::vector<Corvel::StrID> ignored;
  Pelgin::ParseClassNamesQuiet(Pelgin::Var::editor_sBrushesIgnoreClasses.Get()->c_str(), ignored);
  return ignored;
}

bool IsIgnoredClass(Corvel::StrID cls, const std::vector<Corvel::StrID>& ignored)
{
  return !ignored.empty() && Pelgin::IsKindOfAny(cls, ignored);
}

RecordList BuildObjectUndoRecords(Pelgin::ObjList* pList, bool bScriptEntries, bool bAllSelected)
{
  RecordList out;
  if (!pList)
    return out;
  std::vector<Corvel::StrID> ignored = GetBrushesIgnoreClasses();
  std::vector<GameObject*> objects;
  // Objects of one class come in runs: the ignore test is asked once a run.
  const Pelgin::ClassRecord* pLastClass = nullptr;
  bool bLastIgnored = false;
  // Dead handles are skipped and cleared in the list, as its walk does.
  const Pelgin::HandleManager* pHandles = Pelgin::HandleManager::Get();
  for (Handle& h : pList->m_Handles) {
    GameObject* pObject = pHandles && Pelgin::HandleIndex(h) ? pHandles->GetObject(h) : nullptr;
    if (!pObject)
      continue;
    if (pObject->m_pClass && pObject->m_pClass != pLastClass) {
      pLastClass = pObject->m_pClass;
      bLastIgnored = IsIgnoredClass(pLastClass->m_Name, ignored);
    }
    if (!pObject->m_pClass || !bLastIgnored)
      objects.push_back(pObject);
  }
  out.m_Records.reserve(objects.size());
  std::optional<EntryMaker> entries;
  if (bScriptEntries && !objects.empty())
    entries.emplace();
  for (GameObject* pObject : objects) {
    // Made in place: the vector holds room for every record.
    out.m_Records.push_back(
        RecordObject(*pObject, bAllSelected || (pObject->GetGameFlags() & Pelgin::gofEditorSelection)));
    ObjectUndoRecord& r = out.m_Records.back();
    r.m_bHasScriptEntry = entries && entries->Create(*pObject, r.m_nScriptEntry);
    r.m_nIndex = int32_t(out.m_Records.size() - 1);
    out.CoverLast();
  }
  // Group links only where there are groups.
  if (Pelgin::g_ObjectGroups.next.empty())
    return out;
  std::unordered_map<Handle, int32_t> indexOf;
  indexOf.reserve(out.m_Records.size());
  for (const ObjectUndoRecord& r : out.m_Records)
    indexOf.emplace(r.m_hSource, r.m_nIndex);
  for (ObjectUndoRecord& r : out.m_Records) {
    auto next = Pelgin::g_ObjectGroups.next.find(r.m_hSource);
    if (next == Pelgin::g_ObjectGroups.next.end() || next->second == r.m_hSource)
      continue;
    if (auto at = indexOf.find(next->second); at != indexOf.end())
      r.m_nGroupLink = at->second;
  }
  return out;
}

void ApplyScriptEntry(const ObjectUndoRecord& r, GameObject& object)
{
  lua_State* L = Pelgin::g_pLuaState;
  if (!r.m_bHasScriptEntry || !L)
    return;
  int nTop = lua_gettop(L);
  Pelgin::LuaPrepareCall(L, "editor", "ApplyUndoEntry");
  Pelgin::LuaPushGameObject(L, &object);
  lua_pushinteger(L, r.m_nScriptEntry);
  Pelgin::LuaProtectedCall(L, 2, 1, "ApplyUndoEntry");
  lua_settop(L, nTop);
}

void HandleForwarding::Note(Handle hOld, Handle hNew)
{
  if (hOld && hOld != hNew)
    m_Next[hOld] = hNew;
}

GameObject* HandleForwarding::Resolve(Handle h) const
{
  Pelgin::HandleManager* pHandles = Pelgin::HandleManager::Get();
  if (!pHandles)
    return nullptr;
  // Every step leaves a re-created handle; a chain is never longer than the table.
  for (size_t nSteps = 0; h && nSteps <= m_Next.size(); ++nSteps) {
    if (GameObject* pObject = pHandles->Resolve(h); pObject && !pObject->IsDone())
      return pObject;
    auto at = m_Next.find(h);
    if (at == m_Next.end())
      return nullptr;
    h = at->second;
  }
  return nullptr;
}

CEnumObjs::CEnumObjs(const std::vector<ObjectUndoRecord>& records, Mode eMode, Pelgin::ObjList& selection,
                     int32_t nLockedCollection)
    : m_Records(records), m_eMode(eMode), m_Selection(selection),
      m_nLockedCollection(nLockedCollection)
{
  // At least twice as many slots as records keeps the probes short.
  uint32_t uBits = 4;
  while ((size_t(1) << uBits) < 2 * m_Records.size())
    ++uBits;
  m_uPlaceShift = 64 - uBits;
  m_Places.assign(size_t(1) << uBits, PlaceSlot{0, 0});
  m_NextAtPlace.assign(m_Records.size(), 0);
  // Backwards, each record going to the front of its position's chain, so
  // that a chain runs in list order.
  for (size_t i = m_Records.size(); i-- > 0;) {
    const uint64_t uKey = PlaceKey(m_Records[i].m_Pos);
    PlaceSlot& slot = m_Places[FindPlace(uKey)];
    m_NextAtPlace[i] = slot.uFirst;
    slot.uKey = uKey;
    slot.uFirst = uint32_t(i + 1);
  }
  m_Taken.assign(m_Records.size(), 0);
  ReserveOwnObjects();
  if (m_eMode != kSelect) {
    for (size_t i = 0; i < m_Selection.GetCount(); ++i)
      if (Handle h = m_Selection.GetAt(i))
        m_Positions.emplace(h, i);
    return;
  }
  // The members leaving the list lose their flag here, so that list and
  // flags stay in step even when a clear before was held off by the lock.
  for (size_t i = m_Selection.FirstValid(0); i < m_Selection.GetCount(); i = m_Selection.NextValid(i))
    if (GameObject* pObject = m_Selection.ResolveAt(i))
      pObject->ClearFlags(Pelgin::gofEditorSelection);
  m_Selection.Clear();
  m_Selection.m_Handles.resize(m_Records.size(), 0);
}

void CEnumObjs::ReserveOwnObjects()
{
  m_Reserved.assign(m_Records.size(), 0);
  const Pelgin::HandleManager* pHandles = Pelgin::HandleManager::Get();
  if (!pHandles)
    return;
  for (size_t i = 0; i < m_Records.size(); ++i) {
    const ObjectUndoRecord& r = m_Records[i];
    if (!r.m_hSource)
      continue;
    GameObject* pObject = nullptr;
    if (g_pEditor)
      pObject = g_pEditor->GetForwarding().Resolve(r.m_hSource);
    else if (GameObject* p = pHandles->Resolve(r.m_hSource); p && !p->IsDone())
      pObject = p;
    if (pObject && r.SamePlace(PlaceRecord(*pObject)) && m_OwnRecord.emplace(pObject->m_handle, uint32_t(i)).second)
      m_Reserved[i] = 1;
  }
}

size_t CEnumObjs::FindPlace(uint64_t uKey) const
{
  const size_t uMask = m_Places.size() - 1;
  size_t i = size_t((uKey * 0x9E3779B97F4A7C15ull) >> m_uPlaceShift);
  while (m_Places[i].uFirst && m_Places[i].uKey != uKey)
    i = (i + 1) & uMask;
  return i;
}

int32_t CEnumObjs::Visit(GameObject* pObject)
{
  if (m_pBox && !(pObject->m_pos.x >= m_pBox->min.x && pObject->m_pos.x <= m_pBox->max.x &&
                  pObject->m_pos.y >= m_pBox->min.y && pObject->m_pos.y <= m_pBox->max.y))
    return kContinue;
  const uint32_t uFirst = m_Places[FindPlace(PlaceKey(pObject->m_pos))].uFirst;
  if (!uFirst)
    return kContinue;
  // The object's own record, else the first unmatched record in list order
  // that waits for no object of its own.
  size_t nFound = m_Records.size();
  if (auto own = m_OwnRecord.find(pObject->m_handle); own != m_OwnRecord.end() && !m_Taken[own->second]) {
    nFound = own->second;
  } else {
    // The words the matcher compares, read only where a record waits.
    const ObjectUndoRecord here = PlaceRecord(*pObject);
    for (uint32_t u = uFirst; u; u = m_NextAtPlace[u - 1])
      if (!m_Taken[u - 1] && !m_Reserved[u - 1] && m_Records[u - 1].SamePlace(here)) {
        nFound = u - 1;
        break;
      }
  }
  if (nFound == m_Records.size())
    return kContinue;
  m_Taken[nFound] = 1;
  const ObjectUndoRecord& r = m_Records[nFound];
  Handle h = pObject->m_handle;
  if (r.m_bSelected) {
    bool bInLock = !m_nLockedCollection || pObject->GetCollectionIndex() == m_nLockedCollection;
    if (m_eMode == kSelect && bInLock && m_Placed.insert(h).second) {
      m_Selection.m_Handles[nFound] = h;
      m_Changed.Add(h);
    } else if (m_eMode == kDeselect) {
      if (auto at = m_Positions.find(h); at != m_Positions.end()) {
        m_Selection.m_Handles[at->second] = kRemoved;
        m_Positions.erase(at);
        m_Changed.Add(h);
      }
    }
  }
  m_Matched.Add(h);
  return kContinue;
}

void CEnumObjs::Run(Pelgin::IMap& map, const Box& box)
{
  m_pBox = &box;
  map.EnumObjects(box, *this);
  map.EnumOutsideObjects(box, *this);
  m_pBox = nullptr;
  auto& handles = m_Selection.m_Handles;
  handles.erase(std::remove(handles.begin(), handles.end(), kRemoved), handles.end());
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
