// Look-at records of game objects, their persisted form, and the defaults
// their axes take from the entity's look-at spots.
#include "Pelgin/ge/geLookat.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstring>

#include "Corvel/core/crMath.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/ge/geObjectRef.h"

namespace Pelgin {

// Keeps named look-at records for game objects and removes them when their target goes. Each
// LookatData enters itself in a shared list when built and leaves it when destroyed, so
// DropLookatsAt can find records aimed at an object without knowing who holds them. Records name
// targets by handle, and the object is resolved on use. This mutex guards the list and is
// recursive, so a thread that already holds it can build, destroy or persist look-at data.
std::recursive_mutex g_LookatLock;

namespace {

using Corvel::ErrorCategory;

Corvel::PersistRegistration<LookatTarget> s_TargetRegistration;
Corvel::PersistRegistration<LookatData> s_DataRegistration;

bool SameTextIgnoringCase(const char* a, const char* b)
{
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
      return false;
  // True only when both strings ended together: "head" and "Head1" match for four letters, then
  // the terminator differs from "1".
  return *a == *b;
}

std::vector<LookatData*>& AllData()
{
  // Built on first use, so data created during static initialisation already finds a list.
  static std::vector<LookatData*> s_All;
  return s_All;
}

// The direction of the first spot of the type in the object's state that
// carries the name (as its note or its bone); false when there is none.
bool SpotDirection(GameObject* pObject, const char* pType, Corvel::StrID name, float out[3])
{
  Entity* pEntity = pObject->GetEntity();
  int32_t nType = GetSpotTypeId(Corvel::StrID(pType));
  if (!pEntity || nType < 0)
    return false;
  int32_t nStart = 0, nEnd = 0;
  pEntity->GetSpotRange(pObject->m_state, nType, nStart, nEnd);
  // A negative start is raised to 0, and the end index is not part of the range.
  for (int32_t i = std::max(nStart, 0); i < nEnd; ++i) {
    Corvel::StrID bone = pEntity->GetSpotBone(i);
    // The note must equal the name exactly as a StrID, while the bone is matched by text without
    // regard to case.
    if (pEntity->GetSpotNote(i) != name && !SameTextIgnoringCase(bone.c_str(), name.c_str()))
      continue;
    Corvel::Point dir;
    // The spot's rotation is applied to the x axis; the length of 4096 disappears in the
    // normalising below.
    Corvel::RotateAxisAngle(pEntity->GetSpotAxis(i), pEntity->GetSpotAngle(i), Corvel::Point(4096, 0, 0), dir);
    out[0] = float(dir.x);
    out[1] = float(dir.y);
    out[2] = float(dir.z);
    NormalizeLookatAxis(out);
    return true;
  }
  return false;
}

ErrorCategory PersistFloats(Corvel::IPersistStream* s, std::initializer_list<float*> values)
{
  for (float* p : values)
    if (ErrorCategory err = s->PersistFloat(*p))
      return err;
  return nullptr;
}

} // namespace

void NormalizeLookatAxis(float v[3])
{
  float fSquared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  // A vector of almost no length becomes zero instead of causing a division by zero. For (3, 0, 4)
  // the square is 25 and the scale 0.2, giving (0.6, 0, 0.8).
  float fScale = fSquared <= 0.000000001f ? 0.0f : 1.0f / std::sqrt(fSquared);
  for (int i = 0; i < 3; ++i)
    v[i] *= fScale;
}

GameObject* LookatTarget::GetTargetObject() const
{
  HandleManager* pHandles = HandleManager::Get();
  return m_hTarget && pHandles ? pHandles->Resolve(m_hTarget) : nullptr;
}

void LookatTarget::SetTargetObject(GameObject* pTarget)
{
  // The old target loses its flag before the new one gets it, so setting the same target again
  // leaves the flag on.
  if (GameObject* pOld = GetTargetObject())
    pOld->ClearFlags(gofLookatTarget);
  m_hTarget = pTarget ? pTarget->m_handle : 0;
  if (pTarget)
    pTarget->SetFlags(gofLookatTarget);
}

uint32_t LookatTarget::GetTag() const { return Corvel::MakePersistTag("latt"); }

ErrorCategory LookatTarget::Persist(Corvel::IPersistStream* s)
{
  GameObject* pTarget = s->IsWriting() ? GetTargetObject() : nullptr;
  if (ErrorCategory err = ReadObjectRef(s, pTarget))
    return err;
  // The handle is taken from the object that was read, not from the stream, so an absent target
  // gives 0.
  if (!s->IsWriting())
    m_hTarget = pTarget ? pTarget->m_handle : 0;
  if (ErrorCategory err = s->PersistInt(m_targetSpot))
    return err;
  // The stream holds the three vectors interleaved by component: point, forward and up for x, then
  // for y, then for z. This order and that of the limits below are part of the saved format.
  for (int i = 0; i < 3; ++i)
    if (ErrorCategory err = PersistFloats(s, {&m_point[i], &m_forward[i], &m_up[i]}))
      return err;
  if (ErrorCategory err = PersistFloats(s, {&m_limits[0], &m_limits[2], &m_limits[1], &m_limits[3]}))
    return err;
  return PersistStrID(s, m_name);
}

LookatData::LookatData()
{
  std::lock_guard<std::recursive_mutex> lock(g_LookatLock);
  AllData().push_back(this);
}

LookatData::~LookatData()
{
  std::lock_guard<std::recursive_mutex> lock(g_LookatLock);
  // Without this, DropLookatsAt would walk into destroyed data.
  std::erase(AllData(), this);
}

uint32_t LookatData::GetTag() const { return Corvel::MakePersistTag("latd"); }

ErrorCategory LookatData::Persist(Corvel::IPersistStream* s)
{
  std::lock_guard<std::recursive_mutex> lock(g_LookatLock);
  int32_t nCount = int32_t(m_records.size());
  if (ErrorCategory err = s->PersistInt(nCount))
    return err;
  if (s->IsWriting()) {
    for (LookatTarget& record : m_records)
      if (ErrorCategory err = record.Persist(s))
        return err;
    return nullptr;
  }
  // The existing records go before the count is checked, so a failed read leaves only the records
  // completed before the failure.
  m_records.clear();
  // Each record costs dozens of bytes in the stream: a count beyond what a
  // stream can hold is damage, not a reason to reserve.
  if (nCount < 0 || nCount > 0x100000)
    return Corvel::SetError(Corvel::Err::FileCorrupt, "look-at data of %d records", nCount);
  for (int32_t i = 0; i < nCount; ++i) {
    // Read into a local first, so a record that fails halfway is not added.
    LookatTarget record;
    if (ErrorCategory err = record.Persist(s))
      return err;
    m_records.push_back(std::move(record));
  }
  return nullptr;
}

// The match is case-sensitive. The pointer leads into the vector and holds only until a record is
// added or removed.
LookatTarget* LookatData::Find(Corvel::StrID name)
{
  for (LookatTarget& record : m_records)
    if (std::strcmp(record.m_name.c_str(), name.c_str()) == 0)
      return &record;
  return nullptr;
}

void LookatData::RemoveAt(size_t i)
{
  if (i >= m_records.size())
    return;
  // The last record fills the gap, so removal is cheap but doesn't keep the order. The test avoids
  // moving the last record onto itself.
  if (i + 1 != m_records.size())
    m_records[i] = std::move(m_records.back());
  m_records.pop_back();
}

void LookatData::RemoveFlagged()
{
  // Going backwards means the record moved into the gap has already been checked. With the first
  // and third of A, B, C flagged, C goes, B stays, then B takes A's place.
  for (size_t i = m_records.size(); i-- > 0;)
    if (m_records[i].m_remove)
      RemoveAt(i);
}

const std::vector<LookatData*>& GetAllLookatData() { return AllData(); }

void DropLookatsAt(GameObject* pTarget)
{
  // Records without a target hold handle 0, so an object without a handle would otherwise match
  // and delete them all.
  if (!pTarget->m_handle)
    return;
  std::lock_guard<std::recursive_mutex> lock(g_LookatLock);
  // After a removal the index stays put, because another record may have moved into that place and
  // still needs checking.
  for (LookatData* pData : AllData())
    for (size_t i = 0; i < pData->m_records.size();)
      if (pData->m_records[i].m_hTarget == pTarget->m_handle)
        pData->RemoveAt(i);
      else
        ++i;
  pTarget->ClearFlags(gofLookatTarget);
}

LookatTarget* FindLookat(GameObject* pObject, Corvel::StrID name)
{
  // The cast gives null both for a missing record and for one of another type, so either reads as
  // not found.
  auto* pData = dynamic_cast<LookatData*>(pObject->Ex().m_pLookatData);
  return pData ? pData->Find(name) : nullptr;
}

LookatTarget* FindOrMakeLookat(GameObject* pObject, Corvel::StrID name)
{
  if (LookatTarget* pFound = FindLookat(pObject, name))
    return pFound;
  auto* pData = dynamic_cast<LookatData*>(pObject->Ex().m_pLookatData);
  if (!pData) {
    // Data is created only for an object that has an extension record to hold it.
    if (!pObject->GetEx())
      return nullptr;
    pData = new (std::nothrow) LookatData();
    if (!pData)
      return nullptr;
    pObject->SetLookatData(pData);
  }
  LookatTarget record;
  record.m_name = name;
  // When no spot matches, the vector is left untouched and the new record keeps its initial axis.
  // The same goes for the up axis.
  SpotDirection(pObject, "Lookat", name, record.m_forward);
  SpotDirection(pObject, "Lookup", name, record.m_up);
  pData->m_records.push_back(std::move(record));
  // The address is taken after the push, which may have moved the whole vector; pointers returned
  // by earlier calls may no longer be valid.
  return &pData->m_records.back();
}

} // namespace Pelgin
