// The realm in save games ('city'): the terrain's record, the object map as
// a persistent object ('_map'), the world folder, the batch flag, the three
// pathfinders and the process-wide object-group registry.
#include "Pelgin/ge/geRealm.h"

#include <new>

#include "Pelgin/game/gameErrorCodes.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectGroups.h"
#include "Pelgin/ge/geObjectRef.h"
#include "Pelgin/pf/pfDestlock.h"
#include "Pelgin/pf/pfPath.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::ErrorCategory;
using Corvel::IPersistStream;

// A world folder longer than this is a damaged save.
constexpr int32_t kMaxNameLength = 4096;
// No group table holds more entries than there can be objects.
constexpr uint32_t kMaxGroupEntries = 0x1000000;

// The saved form of the group registry: its three tables with objects in
// place of handles, in the registry's order.
struct SavedGroups
{
  std::vector<std::pair<GameObject*, uint32_t>> objectGroup;   // object -> group id
  std::vector<std::pair<GameObject*, GameObject*>> nextInRing; // object -> next object of its group
  std::vector<std::pair<uint32_t, GameObject*>> firstOfGroup;  // group id -> first object
};

GameObject* ObjectOf(Handle h)
{
  HandleManager* pHandles = HandleManager::Get();
  return pHandles ? pHandles->Resolve(h) : nullptr;
}

Handle RealmHandleOf(GameObject* pObject)
{
  return pObject ? pObject->m_handle : 0;
}

SavedGroups SaveGroups(const ObjectGroups& groups)
{
  SavedGroups saved;
  for (const auto& [h, nID] : groups.ids)
    saved.objectGroup.emplace_back(ObjectOf(h), uint32_t(nID));
  for (const auto& [h, next] : groups.next)
    saved.nextInRing.emplace_back(ObjectOf(h), ObjectOf(next));
  for (const auto& [nID, h] : groups.first)
    saved.firstOfGroup.emplace_back(uint32_t(nID), ObjectOf(h));
  return saved;
}

// Entries naming an object that came back without its handle are dropped.
void InstallGroups(const SavedGroups& saved, ObjectGroups& groups)
{
  groups.Clear();
  for (const auto& [pObject, uID] : saved.objectGroup)
    if (Handle h = RealmHandleOf(pObject))
      groups.ids[h] = int32_t(uID);
  for (const auto& [pObject, pNext] : saved.nextInRing)
    if (Handle h = RealmHandleOf(pObject))
      groups.next[h] = RealmHandleOf(pNext);
  for (const auto& [uID, pObject] : saved.firstOfGroup)
    if (Handle h = RealmHandleOf(pObject))
      groups.first[int32_t(uID)] = h;
}

const bool s_bRealmRegistered = [] {
  Corvel::CPersistFactory::Instance()->Register(Realm::kTag,
                                                []() -> Corvel::IPersistent* { return new (std::nothrow) Realm(); });
  return true;
}();

ErrorCategory RealmCorrupt(const char* pWhat)
{
  return Corvel::SetError(Err::FileCorrupt, "realm: %s", pWhat);
}

// Group entries name objects the map has already stored, so they travel by
// number only: a group never brings an object of its own into the world.
bool InStream(IPersistStream* s, GameObject* pObject)
{
  return !pObject || s->FindObjectIndex(ObjectKey(pObject)) >= 0;
}

ErrorCategory PersistStoredRef(IPersistStream* s, GameObject*& pObject)
{
  if (s->IsWriting())
    return ReadObjectRef(s, pObject);
  uint32_t uTag = 0;
  if (ErrorCategory err = s->PersistUInt(uTag))
    return err;
  pObject = nullptr;
  if (uTag == kObjectRefNone)
    return nullptr;
  uint32_t uIndex = 0;
  if (uTag != kObjectRefIndex)
    return RealmCorrupt("group entry names an object the map does not hold");
  if (ErrorCategory err = s->PersistUInt(uIndex))
    return err;
  return GetStreamObject(s, uIndex, pObject);
}

ErrorCategory RealmPersistValue(IPersistStream* s, GameObject*& pObject)
{
  return PersistStoredRef(s, pObject);
}

ErrorCategory RealmPersistValue(IPersistStream* s, uint32_t& uValue)
{
  return s->PersistUInt(uValue);
}

bool Storable(IPersistStream* s, GameObject* pObject) { return InStream(s, pObject); }
bool Storable(IPersistStream*, uint32_t) { return true; }

// One table: a count, then its pairs. Writing leaves out pairs naming an
// object the stream does not carry; reading replaces the table.
template <class A, class B>
ErrorCategory PersistTable(IPersistStream* s, std::vector<std::pair<A, B>>& table)
{
  std::vector<std::pair<A, B>> entries;
  if (s->IsWriting())
    for (const auto& entry : table)
      if (Storable(s, entry.first) && Storable(s, entry.second))
        entries.push_back(entry);
  int32_t nCount = int32_t(entries.size());
  if (ErrorCategory err = s->PersistInt(nCount))
    return err;
  if (!s->IsWriting() && (nCount < 0 || uint32_t(nCount) > kMaxGroupEntries))
    return RealmCorrupt("group table count out of range");
  entries.resize(size_t(nCount));
  for (auto& [a, b] : entries) {
    if (ErrorCategory err = RealmPersistValue(s, a))
      return err;
    if (ErrorCategory err = RealmPersistValue(s, b))
      return err;
  }
  table.swap(entries);
  return nullptr;
}

} // namespace

ErrorCategory Realm::Persist(IPersistStream* pStream)
{
  (void)s_bRealmRegistered;
  pStream->Checkpoint("Realm");
  bool bWriting = pStream->IsWriting() != 0;
  if (bWriting && (!m_pTerrain || !m_pMap))
    return Corvel::SetError(Corvel::Err::InvalidParameter, "%s", "a realm without a world is not saved");
  if (!bWriting && !(m_pTerrain = std::unique_ptr<Terrain>(new (std::nothrow) Terrain())))
    return Corvel::SetError(Corvel::Err::OutOfMemory, "%s", "terrain");
  if (ErrorCategory err = PersistWorld(pStream))
    return err;
  if (ErrorCategory err = PersistName(pStream))
    return err;
  if (ErrorCategory err = pStream->PersistBool(m_bBatchOpen))
    return err;
  for (auto& pPathfinder : m_pPathfinders) {
    Corvel::IPersistent* pObject = pPathfinder.get();
    if (bWriting) {
      if (ErrorCategory err = pStream->PersistObject(pObject))
        return err;
      continue;
    }
    // A pathfinder may come first through a path that names it; the realm
    // takes it over here. Only a new object of the wrong kind is deleted:
    // an old one belongs to whatever read it.
    bool bNew = false;
    ErrorCategory err = Corvel::ReadOwnedObject(pStream, pObject, bNew);
    if (!err && pObject && !dynamic_cast<IPathfinder*>(pObject))
      err = RealmCorrupt("a pathfinder of another kind");
    // A reference back to a part of this realm would be owned twice.
    if (!err && HoldsObject(pObject))
      err = RealmCorrupt("a pathfinder names another part of the realm");
    if (err) {
      if (bNew)
        delete pObject;
      return err;
    }
    pPathfinder.reset(pObject);
  }
  // The search of the destination-lock pathfinder is that one's own.
  for (auto& pPathfinder : m_pPathfinders)
    if (!bWriting && IsInnerPathfinder(pPathfinder.get())) {
      (void)pPathfinder.release();
      return RealmCorrupt("a pathfinder names the search of another");
    }
  if (!bWriting)
    AfterRead();
  return PersistGroups(pStream);
}

ErrorCategory Realm::PersistWorld(IPersistStream* pStream)
{
  if (ErrorCategory err = m_pTerrain->Persist(pStream))
    return err;
  Corvel::IPersistent* pObject = m_pMap.get();
  if (ErrorCategory err = pStream->PersistObject(pObject))
    return err;
  if (pStream->IsWriting())
    return nullptr;
  IMap* pMap = dynamic_cast<IMap*>(pObject);
  if (!pMap) {
    if (!HoldsObject(pObject))
      delete pObject;
    return RealmCorrupt("no object map");
  }
  m_pMap.reset(pMap);
  return nullptr;
}

ErrorCategory Realm::PersistName(IPersistStream* pStream)
{
  int32_t nLength = int32_t(m_Name.size());
  if (ErrorCategory err = pStream->PersistInt(nLength))
    return err;
  if (!pStream->IsWriting()) {
    if (nLength < 0 || nLength > kMaxNameLength)
      return RealmCorrupt("world folder name length out of range");
    m_Name.assign(size_t(nLength), '\0');
  }
  return nLength ? pStream->PersistBytes(m_Name.data(), uint32_t(nLength)) : nullptr;
}

// The groups are always in the stream; only a save that records the
// objects' editor data installs them, the others keep the stream in step.
ErrorCategory Realm::PersistGroups(IPersistStream* pStream)
{
  SavedGroups groups = pStream->IsWriting() ? SaveGroups(g_ObjectGroups) : SavedGroups();
  if (ErrorCategory err = PersistTable(pStream, groups.objectGroup))
    return err;
  if (ErrorCategory err = PersistTable(pStream, groups.nextInRing))
    return err;
  if (ErrorCategory err = PersistTable(pStream, groups.firstOfGroup))
    return err;
  if (!pStream->IsWriting() && StreamCarriesHandles(pStream))
    InstallGroups(groups, g_ObjectGroups);
  return nullptr;
}

// The search a destination-lock pathfinder owns.
bool Realm::IsInnerPathfinder(Corvel::IPersistent* pObject) const
{
  for (const auto& pPathfinder : m_pPathfinders)
    if (auto* pDestlock = dynamic_cast<DestlockPF*>(pPathfinder.get()))
      if (pObject && pObject == static_cast<Corvel::IPersistent*>(pDestlock->GetInner()))
        return true;
  return false;
}

bool Realm::HoldsObject(Corvel::IPersistent* pObject) const
{
  if (!pObject)
    return false;
  if (pObject == this || pObject == static_cast<Corvel::IPersistent*>(m_pMap.get()))
    return true;
  for (const auto& pPathfinder : m_pPathfinders)
    if (pObject == pPathfinder.get())
      return true;
  for (int32_t i = 0; m_pTerrain && i < Terrain::kPassGridCount; ++i)
    if (pObject == static_cast<Corvel::IPersistent*>(m_pTerrain->GetPassGrid(i)))
      return true;
  return false;
}

void Realm::AfterRead()
{
  m_pTerrain->InvalidateAll();
  if (auto pfnInit = GetRealmLinks().pfnInitWalkable)
    pfnInit(*this);
  SetupPaths();
}

} // namespace Pelgin
