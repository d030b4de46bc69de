// The entity binary file: one persist stream holds every entity together with
// the global state and spot tables, which keeps state numbers and spot type
// numbers stable from one run to the next.
#include <algorithm>
#include <cstring>
#include <set>
#include <unordered_set>

#include "lua.hpp"
#include "Corvel/core/crChannels.h"
#include "Corvel/core/crPersist.h"
#include "Corvel/fs/fsFacade.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entFile.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"

namespace Pelgin {

namespace Err {
const char EntityVersion[] = "Entity binary file version mismatch, loading cancelled!";
} // namespace Err

namespace {

using Corvel::ErrorCategory;
using Corvel::IPersistStream;
using Corvel::StrID;

// The largest entry count PersistCount accepts when reading, so a damaged count is refused before
// PersistList resizes a list to it: 65535 passes, 65536 fails.
constexpr uint32_t kMaxCount = 65535;

// The file's values. The entities are read against the tables before them
// (a state's spot ranges count the spot types), so those are installed
// first; a read that fails puts the tables that were there back.
struct EntityTables
{
  std::vector<StrID> stateNames, entityNames, spotTypeNames;
  // Pairs in a vector instead of a NameIndexMap, because PersistList resizes the container and
  // then fills its elements in place.
  std::vector<std::pair<StrID, int32_t>> spotTypes;
  int32_t nSpotTypeCount = 0, nExtent = 0, nRadius = 0, nOrigin = -1, nStateCount = 0;
  Corvel::Box box;
  std::vector<Corvel::Mat4F> matrices;
  // PersistHeader does not store this map. The copy is held so that InstallTables can restore the
  // old one after a failed read.
  NameIndexMap stateIndexMap;
  std::vector<std::pair<StrID, Entity*>> entities; // owned while reading

  ~EntityTables();
  // The tables of the globals (and, with bEntities, the registry's entities).
  void FromGlobals(bool bEntities);
  void InstallTables() const;
  ErrorCategory Check() const;
  void CommitEntities();
};

// Deletes whatever is still listed, so code that hands the entities on or merely borrows them must
// clear the list first, as CommitEntities, DestroyMade and the writing branch of PersistAll do.
EntityTables::~EntityTables()
{
  // A file may list one entity twice; it goes once.
  std::unordered_set<Entity*> owned;
  for (auto& [name, pEntity] : entities)
    if (owned.insert(pEntity).second)
      delete pEntity;
}

void EntityTables::FromGlobals(bool bEntities)
{
  stateNames = g_StateNames;
  entityNames = g_EntityNames;
  spotTypeNames = g_SpotTypeNames;
  spotTypes.assign(g_SpotTypes.begin(), g_SpotTypes.end());
  nSpotTypeCount = g_nSpotTypeCount;
  box = g_MaxEntityBox;
  nExtent = g_nMaxEntityExtent;
  nRadius = g_nMaxEntityRadius;
  nOrigin = g_nOriginSpotType;
  nStateCount = g_nStateCount;
  stateIndexMap = g_StateIndexMap;
  // Copied by value, so the snapshot outlives the g_SpotMatrices.Clear() in InstallTables. The
  // loop appends, so it expects a freshly made EntityTables.
  for (int32_t i = 0; i < g_SpotMatrices.GetCount(); ++i)
    matrices.push_back(*g_SpotMatrices.Get(i));
  // These pointers still belong to g_Entities. The caller has to empty the list before this object
  // dies, or the registry's entities would be deleted.
  if (bEntities)
    for (auto& [name, pEntity] : g_Entities)
      entities.push_back({name, pEntity.get()});
}

// Copies and does not move, since ReadAll uses it both ways: for the tables just read and, after a
// failure, for the snapshot of the old ones.
void EntityTables::InstallTables() const
{
  g_EntityNames = entityNames;
  g_StateNames = stateNames;
  g_SpotTypeNames = spotTypeNames;
  g_SpotTypes = NameIndexMap(spotTypes.begin(), spotTypes.end());
  g_nSpotTypeCount = nSpotTypeCount;
  g_MaxEntityBox = box;
  g_nMaxEntityExtent = nExtent;
  g_nMaxEntityRadius = nRadius;
  g_nOriginSpotType = nOrigin;
  g_nStateCount = nStateCount;
  g_StateIndexMap = stateIndexMap;
  g_SpotMatrices.Clear();
  for (const Corvel::Mat4F& matrix : matrices)
    g_SpotMatrices.Add(matrix);
}

// Each entity once, and every parent among them.
ErrorCategory EntityTables::Check() const
{
  std::unordered_set<const Entity*> listed;
  std::set<StrID> names;
  // CommitEntities gives each pointer to the owning registry entry of its name. A pointer listed
  // twice would get two owners, and a name listed twice would delete the first entity when the
  // second takes its entry. Null entries are passed over here and there.
  for (const auto& [name, pEntity] : entities)
    if (pEntity && (!listed.insert(pEntity).second || !names.insert(name).second))
      return Corvel::SetError(Corvel::Err::InvalidFormat, "entity %s listed twice", name.c_str());
  // A second loop, because a child may be listed ahead of its parent and the set must be complete
  // first. A parent outside the list would get no owner in the registry.
  for (const auto& [name, pEntity] : entities)
    for (int32_t k = 0; pEntity && k < kMaxParents; ++k)
      if (pEntity->m_Parents[k].pParent && !listed.count(pEntity->m_Parents[k].pParent))
        return Corvel::SetError(Corvel::Err::InvalidFormat, "a parent of %s is not listed", name.c_str());
  return nullptr;
}

// Has no way to report a failure, so ReadAll calls it only after Check has passed. The bound list
// keeps names, not pointers, because the old entities die with g_Entities.clear().
void EntityTables::CommitEntities()
{
  // Classes forget the entities that go and find the new ones by name.
  std::vector<std::pair<ClassRecord*, StrID>> bound = ResetClassEntities();
  g_Entities.clear();
  for (auto& [name, pEntity] : entities)
    if (pEntity)
      g_Entities[name].reset(pEntity);
  // The registry owns the entities now; left in the list, they would be deleted again by the
  // destructor.
  entities.clear();
  // ReadAll installed an empty state index map, so it is rebuilt here, ahead of the state lookups
  // below.
  Entity::RebuildStateIndexMap();
  g_nStateCount = std::max(g_nStateCount, int32_t(g_StateNames.size()));
  int32_t nIdle = Entity::GetStateIdx(StrID("idle")), nWalk = Entity::GetStateIdx(StrID("walk"));
  // A negative lookup result falls back to a fixed number, 0 for "idle" and 1 for "walk".
  g_nIdleState = nIdle >= 0 ? nIdle : 0;
  g_nWalkState = nWalk >= 0 ? nWalk : 1;
  for (auto& [pRecord, name] : bound)
    pRecord->m_pEntity = Entity::Find(name);
}

ErrorCategory PersistCount(IPersistStream* s, uint32_t& uCount)
{
  if (ErrorCategory err = s->PersistUInt(uCount))
    return err;
  if (!s->IsWriting() && uCount > kMaxCount)
    return Corvel::SetError(Corvel::Err::InvalidFormat, "entity file: %u entries", uCount);
  return nullptr;
}

// Serves both directions: writing stores the size and the elements, reading resizes the list to
// the stored count and fills it. The first failure ends the loop and leaves later elements at
// their defaults; for entities these are null pointers, which the destructor deletes without
// effect.
template <class T, class Fn>
ErrorCategory PersistList(IPersistStream* s, std::vector<T>& list, Fn persistOne)
{
  uint32_t uCount = uint32_t(list.size());
  if (ErrorCategory err = PersistCount(s, uCount))
    return err;
  if (!s->IsWriting())
    list.resize(uCount);
  for (T& element : list)
    if (ErrorCategory err = persistOne(element))
      return err;
  return nullptr;
}

ErrorCategory PersistIds(IPersistStream* s, std::vector<StrID>& ids)
{
  return PersistList(s, ids, [s](StrID& id) { return PersistStrID(s, id); });
}

ErrorCategory PersistMatrix(IPersistStream* s, Corvel::Mat4F& matrix)
{
  // The floats travel as their bit patterns, so a matrix comes back exactly as it was written,
  // with no rounding.
  uint32_t words[16];
  static_assert(sizeof(words) == sizeof(Corvel::Mat4F), "a matrix is 16 floats");
  std::memcpy(words, &matrix, sizeof(words));
  for (uint32_t& u : words)
    if (ErrorCategory err = s->PersistUInt(u))
      return err;
  std::memcpy(&matrix, words, sizeof(words));
  return nullptr;
}

ErrorCategory PersistEntity(IPersistStream* s, std::pair<StrID, Entity*>& entry)
{
  if (ErrorCategory err = PersistStrID(s, entry.first))
    return err;
  Corvel::IPersistent* pObject = entry.second;
  if (s->IsWriting())
    return s->PersistObject(pObject);
  bool bNew = false;
  ErrorCategory err = Corvel::ReadOwnedObject(s, pObject, bNew);
  // The cast gives null for an object of another class. If this read made that object, the read
  // fails; otherwise the entry stays null and is passed over by Check and CommitEntities.
  entry.second = dynamic_cast<Entity*>(pObject);
  if (!err && bNew && !entry.second)
    err = Corvel::SetError(Corvel::Err::InvalidFormat, "entity %s of another kind", entry.first.c_str());
  return err;
}

// Values 2 to 11: the tables.
ErrorCategory PersistHeader(IPersistStream* s, EntityTables& t)
{
  ErrorCategory err = nullptr;
  // A null ErrorCategory means success, so step yields true to go on, and the && chain stops at
  // the first failure with err holding it. The order of the steps is the layout of the file;
  // changing it calls for a new kEntityFileVersion.
  auto step = [&err](ErrorCategory e) { return !(err = e); };
  step(PersistIds(s, t.stateNames)) && step(PersistIds(s, t.entityNames)) &&
      step(PersistList(s, t.spotTypes,
                       [s](auto& entry) {
                         ErrorCategory e = PersistStrID(s, entry.first);
                         return e ? e : s->PersistInt(entry.second);
                       })) &&
      step(PersistIds(s, t.spotTypeNames)) && step(s->PersistInt(t.nSpotTypeCount)) && step(PersistBox(s, t.box)) &&
      step(s->PersistInt(t.nExtent)) && step(s->PersistInt(t.nRadius)) && step(s->PersistInt(t.nOrigin)) &&
      step(PersistList(s, t.matrices, [s](Corvel::Mat4F& m) { return PersistMatrix(s, m); }));
  return err;
}

// Value 12: the entities.
ErrorCategory PersistEntities(IPersistStream* s, EntityTables& t)
{
  return PersistList(s, t.entities, [s](auto& entry) { return PersistEntity(s, entry); });
}

// The classes an entity file holds; the reader makes no other.
std::vector<uint32_t> EntityFileClasses()
{
  // Temporaries are built just to ask each class for its tag. A class newly stored with entities
  // has to be added here, or the reader will not make it.
  return {Entity().GetTag(), Entity::Attach().GetTag(), Entity::State().GetTag(),
          Entity::State::TMtlPair().GetTag(), Entity::State::LOD().GetTag()};
}

// A failed read owns every object the stream made for it: the entities, with
// the states they took, and whatever no entity took.
void DestroyMade(const Corvel::CStreamPSRead& reader, uint32_t uFirst, EntityTables& read)
{
  // Emptied first, because the destructor of read would otherwise delete the same entities a
  // second time.
  read.entities.clear();
  std::vector<Entity*> made;
  for (uint32_t u = uFirst; u < reader.GetMadeCount(); ++u) {
    Corvel::IPersistent* pObject = reader.GetMadeAt(u);
    // Entities are only gathered here and deleted after the loop. Deleting one at once could free
    // states it owns while a later index still leads to them and reads m_bOwned.
    if (auto* pEntity = dynamic_cast<Entity*>(pObject))
      made.push_back(pEntity);
    else if (auto* pState = dynamic_cast<Entity::State*>(pObject); !pState || !pState->m_bOwned)
      delete pObject;
  }
  for (Entity* pEntity : made)
    delete pEntity;
}

// Reads the file's tables into the globals and then its entities; a failure
// leaves the globals as they were.
ErrorCategory ReadAll(IPersistStream* s, EntityTables& read)
{
  // The globals are untouched so far, so a failure here needs no restoring.
  if (ErrorCategory err = PersistHeader(s, read))
    return err;
  EntityTables before;
  before.FromGlobals(false);
  read.stateIndexMap.clear();
  // The file holds the names but no count, so the count starts as the number of names; 12 names
  // give 12.
  read.nStateCount = int32_t(read.stateNames.size());
  // From here to the commit or the restore, the globals hold the new tables beside the old
  // entities.
  read.InstallTables();
  ErrorCategory err = PersistEntities(s, read);
  if (!err)
    err = read.Check();
  if (err) {
    before.InstallTables();
    return err;
  }
  read.CommitEntities();
  return nullptr;
}

// ReadAll on a stream that makes entity classes only; a failure destroys
// every object the stream made for it.
ErrorCategory ReadAllLimited(IPersistStream* s)
{
  auto* pReader = dynamic_cast<Corvel::CStreamPSRead*>(s);
  // Another kind of stream has no list of made objects to walk; after a failure the destructor of
  // read deletes the entities it lists.
  if (!pReader) {
    EntityTables read;
    return ReadAll(s, read);
  }
  // Objects with lower numbers were made before this read, and DestroyMade must leave them alone.
  uint32_t uFirst = pReader->GetMadeCount();
  pReader->LimitClasses(EntityFileClasses());
  EntityTables read;
  ErrorCategory err = ReadAll(s, read);
  pReader->LimitClasses({});
  if (err)
    DestroyMade(*pReader, uFirst, read);
  return err;
}

// Unusable arguments give the script a nil. Otherwise it gets no value, and a failed save shows
// only in the message SaveAllToFile prints.
int l_PersistEntitiesToFile(lua_State* L)
{
  const char* pPath = nullptr;
  if (const char* pError = LuaReadArgs<const char*>(L, &pPath).pError) {
    LuaReportFuncError(L, "Pelgin::l_PersistEntitiesToFile", pError);
    lua_pushnil(L);
    return 1;
  }
  Entity::SaveAllToFile(pPath);
  return 0;
}

} // namespace

ErrorCategory Entity::PersistAll(IPersistStream* s)
{
  uint32_t uVersion = kEntityFileVersion;
  if (ErrorCategory err = s->PersistUInt(uVersion))
    return err;
  // Always equal when writing. When reading, another number stops the load before any table is
  // read, so the globals stay as they are.
  if (uVersion != kEntityFileVersion) {
    CR_PRINT(Corvel::g_chPelgin_Entity, "%s", Err::EntityVersion);
    return Corvel::SetError(Err::EntityVersion, "version %u", uVersion);
  }
  if (s->IsWriting()) {
    EntityTables tables;
    tables.FromGlobals(true);
    ErrorCategory err = PersistHeader(s, tables);
    if (!err)
      err = PersistEntities(s, tables);
    tables.entities.clear(); // the registry's own
    return err;
  }
  if (ErrorCategory err = ReadAllLimited(s))
    return err;
  PublishEntityTables(nullptr);
  return nullptr;
}

ErrorCategory Entity::SaveAllToFile(const char* pPath)
{
  // The save goes to a temporary file beside the target, "a.dat.tmp" for "a.dat", which replaces
  // the target only once everything is written. A failure deletes the temporary file and leaves
  // the old one in place.
  std::string temp = std::string(pPath) + ".tmp";
  Corvel::RCPtr<Corvel::IBlock> file;
  uint32_t uMode = Corvel::FS::OPEN_WRITE | Corvel::FS::OPEN_CREATE | Corvel::FS::OPEN_TRUNCATE |
                   Corvel::FS::OPEN_SHARE_WRITE;
  if (ErrorCategory err = Corvel::FS::Open(file, temp.c_str(), uMode)) {
    CR_PRINT(Corvel::g_chPelgin_Entity, "Can't open entity persist file %s", pPath);
    return err;
  }
  ErrorCategory err = nullptr;
  {
    Corvel::RCPtr<IPersistStream> stream;
    Corvel::CreatePersistWriter(stream, file);
    err = stream ? PersistAll(stream.Get()) : Corvel::Err::OutOfMemory;
  }
  // The stream has already gone with the block above; dropping the file too leaves no reference
  // held here when Replace moves it.
  file.Reset();
  if (!err)
    err = Corvel::FS::Replace(temp.c_str(), pPath);
  if (err) {
    CR_PRINT(Corvel::g_chPelgin_Entity, "%s", "Error on persisting (save) entities");
    Corvel::FS::Delete(temp.c_str());
  }
  return err;
}

ErrorCategory Entity::LoadAllFromFile(Corvel::RCPtr<Corvel::IBlock> block)
{
  Corvel::RCPtr<IPersistStream> stream;
  Corvel::CreatePersistReader(stream, block);
  // After a failure the old entities are still registered, since only CommitEntities removes them,
  // and it runs last.
  ErrorCategory err = stream ? PersistAll(stream.Get()) : Corvel::Err::OutOfMemory;
  if (err)
    CR_PRINT(Corvel::g_chPelgin_Entity, "\n\nERROR: Loading entities failed: %s", err);
  return err;
}

void Entity::ReloadAll()
{
  // Classes let go of their entities before DeleteAll destroys them. The returned bindings are
  // dropped, so no class is bound again here, and nothing is read.
  ResetClassEntities();
  DeleteAll();
}

void RegisterEntityPersistFunctions(lua_State* L)
{
  lua_register(L, "PersistEntitiesToFile", &l_PersistEntitiesToFile);
  PublishEntityTables(L);
}

} // namespace Pelgin
