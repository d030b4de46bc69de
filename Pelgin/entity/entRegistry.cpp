// The entity registry, the global state and spot-type tables and their
// publication to scripts.
#include "Pelgin/entity/entRegistry.h"

#include <algorithm>
#include <cstring>

#include "lua.hpp"
#include "Corvel/core/crText.h"
#include "Pelgin/luaBase/luaLinks.h"
#include "Pelgin/luaBase/luaState.h"

namespace Pelgin {

using Corvel::StrID;

// Keeps entities by name, plus two vocabularies, states and spot types, that turn names into
// integers shared with scripts. Registration fills g_StateIndexMap and g_SpotTypes;
// RebuildStateNames and RebuildSpotTypeNames then turn those maps into arrays for index-to-name
// lookups, and RebuildStateIndexMap goes the other way. The publishing functions copy the
// vocabularies into Lua globals. Because maps and arrays are separate globals, a lookup by index
// sees a new name only after the matching rebuild.
std::unordered_map<StrID, std::unique_ptr<Entity>> g_Entities;
std::vector<StrID> g_EntityNames;
std::vector<StrID> g_StateNames;
NameIndexMap g_StateIndexMap;
int32_t g_nStateCount = 0;
int32_t g_nIdleState = 0;
int32_t g_nWalkState = 1;
NameIndexMap g_SpotTypes;
std::vector<StrID> g_SpotTypeNames;
int32_t g_nSpotTypeCount = 0;
int32_t g_nOriginSpotType = -1;
int32_t g_nMaxEntityRadius = 0;
Corvel::Box g_MaxEntityBox;
int32_t g_nMaxEntityExtent = 0;
SpotMatrixTable g_SpotMatrices;

namespace {

const char kErrorEntityName[] = "error";

// Hashes the raw bytes, in step with the memcmp in SpotMatrixTable::Add: matrices that differ only
// in 0.0 against -0.0 count as different.
uint32_t HashMatrix(const Corvel::Mat4F& matrix) { return Corvel::SuperFastHash(&matrix, sizeof(matrix)); }

// The table of that name in the globals, created when missing; left on the
// stack. False (nothing pushed) when the name holds another value.
bool PushGlobalTable(lua_State* L, const char* pName)
{
  lua_getfield(L, LUA_GLOBALSINDEX, pName);
  if (lua_istable(L, -1))
    return true;
  if (!lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  lua_pop(L, 1);
  lua_newtable(L);
  // lua_setfield pops the value it stores, so a second reference is pushed to keep the table on
  // the stack for the caller to pop.
  lua_pushvalue(L, -1);
  lua_setfield(L, LUA_GLOBALSINDEX, pName);
  return true;
}

Entity* FindEntityByText(const char* pName)
{
  if (!pName || !*pName)
    return nullptr;
  // A name never interned names no entity; looking it up interns nothing.
  const char* pInterned = StrID::GetStore().Find(pName);
  return pInterned ? Entity::Find(StrID(pInterned)) : nullptr;
}

void RepointParents(const Entity* pOld, Entity* pNew)
{
  for (auto& entry : g_Entities)
    if (entry.second)
      for (Entity::ParentSlot& slot : entry.second->m_Parents)
        if (slot.pParent == pOld)
          slot.pParent = pNew;
}

} // namespace

// The hash only narrows the search and the byte comparison decides. Two different matrices with
// one hash can coexist because m_ByHash is a multimap.
int32_t SpotMatrixTable::Add(const Corvel::Mat4F& matrix)
{
  uint32_t uHash = HashMatrix(matrix);
  auto range = m_ByHash.equal_range(uHash);
  for (auto it = range.first; it != range.second; ++it)
    if (std::memcmp(&m_Matrices[size_t(it->second)], &matrix, sizeof(matrix)) == 0)
      return it->second;
  m_Matrices.push_back(matrix);
  int32_t nIndex = int32_t(m_Matrices.size() - 1);
  m_ByHash.emplace(uHash, nIndex);
  return nIndex;
}

// The pointer leads into m_Matrices, so a later Add that grows the vector, or a Clear, invalidates
// it. Keep the index rather than the pointer.
const Corvel::Mat4F* SpotMatrixTable::Get(int32_t nIndex) const
{
  return nIndex >= 0 && size_t(nIndex) < m_Matrices.size() ? &m_Matrices[size_t(nIndex)] : nullptr;
}

void SpotMatrixTable::Clear()
{
  m_Matrices.clear();
  m_ByHash.clear();
}

Entity* Entity::Find(StrID name)
{
  if (name.IsEmpty())
    return nullptr;
  auto it = g_Entities.find(name);
  return it != g_Entities.end() ? it->second.get() : nullptr;
}

Entity* Entity::GetErrorEntity() { return Find(StrID(kErrorEntityName)); }

// The description is read into a fresh object first, so a failed load leaves the registered entity
// and the name list as they were. A null pFailed is replaced by a local flag because the result is
// needed here either way.
void Entity::LoadEntity(StrID name, const char* pPath, bool* pFailed)
{
  bool bFailed = false;
  if (!pFailed)
    pFailed = &bFailed;
  std::unique_ptr<Entity> pNew(new Entity());
  pNew->LoadFromXml(pPath, pFailed);
  if (*pFailed)
    return;
  auto it = g_Entities.find(name);
  if (!name.IsEmpty() && it != g_Entities.end() && it->second) {
    // The old entity stays alive in pOld until RepointParents has moved every parent slot to the
    // replacement; it is destroyed on return. The name is already listed, so g_EntityNames keeps
    // its order.
    std::unique_ptr<Entity> pOld = std::move(it->second);
    it->second = std::move(pNew);
    RepointParents(pOld.get(), it->second.get());
    return;
  }
  if (it == g_Entities.end())
    g_EntityNames.push_back(name);
  g_Entities[name] = std::move(pNew);
}

// Walks the map in hash order, not in order of registration, so a child can be visited before its
// parent.
void Entity::ResolveAll()
{
  for (auto& entry : g_Entities)
    if (entry.second)
      entry.second->ResolveInheritance();
}

void Entity::DeleteAll()
{
  g_Entities.clear();
  // clear() keeps the bucket array; rehash(0) lets the container shrink it.
  g_Entities.rehash(0);
  g_StateNames.clear();
  g_SpotTypeNames.clear();
  g_SpotTypes.clear();
  g_EntityNames.clear();
}

int32_t Entity::GetEntityCount() { return int32_t(g_EntityNames.size()); }

StrID Entity::GetEntityName(int32_t i)
{
  return i >= 0 && size_t(i) < g_EntityNames.size() ? g_EntityNames[size_t(i)] : StrID();
}

// Searches g_StateNames only, so a state that so far exists just in g_StateIndexMap gives -1 until
// RebuildStateNames has run.
int32_t Entity::GetStateIdx(StrID name)
{
  auto it = std::find(g_StateNames.begin(), g_StateNames.end(), name);
  return it != g_StateNames.end() ? int32_t(it - g_StateNames.begin()) : -1;
}

StrID Entity::GetStateName(int32_t nIndex)
{
  // An index out of range gives this visible text, while an unused slot inside the table gives an
  // empty name.
  static const StrID s_invalid("--invalid state--");
  return nIndex >= 0 && size_t(nIndex) < g_StateNames.size() ? g_StateNames[size_t(nIndex)] : s_invalid;
}

// The index must already lie inside g_StateNames; the table is not grown here.
void Entity::SetStateName(int32_t nIndex, StrID name) { g_StateNames[size_t(nIndex)] = name; }

int32_t Entity::GetIdleState() { return g_nIdleState; }

// Starts from the present length, so names of earlier loads survive, and grows to the highest
// index in the map. With "idle" 0, "walk" 1 and a third name at 5, an empty table gets six slots,
// and 2 to 4 stay empty.
void Entity::RebuildStateNames()
{
  size_t uLength = g_StateNames.size();
  for (const auto& entry : g_StateIndexMap)
    if (entry.second >= 0)
      uLength = std::max(uLength, size_t(entry.second) + 1);
  g_StateNames.resize(uLength);
  for (const auto& entry : g_StateIndexMap)
    if (entry.second >= 0)
      g_StateNames[size_t(entry.second)] = entry.first;
  // From here on PublishEntityTables falls back to g_StateNames, until RebuildStateIndexMap or a
  // new registration fills the map again.
  g_StateIndexMap.clear();
}

// Indexes are dense from 0, so the map's size is also the table length needed. GetSpotTypeName
// rejects spot types registered after this call until it runs again.
void Entity::RebuildSpotTypeNames()
{
  g_nSpotTypeCount = int32_t(g_SpotTypes.size());
  g_SpotTypeNames.resize(g_SpotTypes.size());
  for (const auto& entry : g_SpotTypes)
    if (entry.second >= 0 && size_t(entry.second) < g_SpotTypeNames.size())
      g_SpotTypeNames[size_t(entry.second)] = entry.first;
}

// With the map filled again, RegisterDefaultStates returns early and keeps g_nStateCount, and
// RegisterStateName finds known names at their old indexes. If a name occurs twice, its last index
// wins.
void Entity::RebuildStateIndexMap()
{
  g_StateIndexMap.clear();
  for (size_t i = 0; i < g_StateNames.size(); ++i)
    g_StateIndexMap[g_StateNames[i]] = int32_t(i);
}

int32_t Entity::GetMaxEntityRadius() { return g_nMaxEntityRadius; }
int32_t Entity::GetMaxEntityExtent() { return g_nMaxEntityExtent; }
Corvel::Box Entity::GetMaxEntityBox() { return g_MaxEntityBox; }

void RegisterDefaultStates()
{
  if (!g_StateIndexMap.empty())
    return;
  g_StateIndexMap[StrID("idle")] = 0;
  g_StateIndexMap[StrID("walk")] = 1;
  g_nStateCount = 2;
}

int32_t RegisterStateName(StrID name)
{
  auto it = g_StateIndexMap.find(name);
  if (it != g_StateIndexMap.end())
    return it->second;
  int32_t nIndex = g_nStateCount++;
  g_StateIndexMap.emplace(name, nIndex);
  // Only a newly added name gets here. One that matches "idle" or "walk" in any letter case takes
  // over the global index for that state.
  if (Corvel::CompareNoCase(name.c_str(), "idle") == 0)
    g_nIdleState = nIndex;
  else if (Corvel::CompareNoCase(name.c_str(), "walk") == 0)
    g_nWalkState = nIndex;
  return nIndex;
}

int32_t RegisterSpotType(StrID name)
{
  // The size is read before the insertion, so the first name gets 0 and the next 1. For a known
  // name emplace inserts nothing and yields the existing entry.
  return g_SpotTypes.emplace(name, int32_t(g_SpotTypes.size())).first->second;
}

int32_t GetSpotTypeId(StrID name)
{
  auto it = g_SpotTypes.find(name);
  return it != g_SpotTypes.end() ? it->second + kSpotTypeBase : -1;
}

StrID GetSpotTypeName(int32_t nId)
{
  // Subtracts in 64 bits because a very negative ID would overflow in 32. ID 0x100002 gives index
  // 2.
  int64_t nIndex = int64_t(nId) - kSpotTypeBase;
  bool bIn = nIndex >= 0 && nIndex < g_nSpotTypeCount && size_t(nIndex) < g_SpotTypeNames.size();
  return bIn ? g_SpotTypeNames[size_t(nIndex)] : StrID();
}

int32_t GetOriginSpotType() { return g_nOriginSpotType; }

void PublishIdTable(lua_State* L, const char* pTableName, const NameIndexMap& map, int32_t nBase)
{
  if (!L)
    L = g_pLuaState;
  if (!L || !PushGlobalTable(L, pTableName))
    return;
  // Spot names are stored capitalised ("Origin"), so the origin is found
  // whatever its case.
  bool bSpots = nBase == kSpotTypeBase && std::strcmp(pTableName, "EntitySpots") == 0;
  for (const auto& entry : map) {
    int32_t nValue = Corvel::WrapAdd(entry.second, nBase);
    lua_pushinteger(L, nValue);
    lua_setfield(L, -2, entry.first.c_str());
    // Without such an entry g_nOriginSpotType keeps its previous value.
    if (bSpots && Corvel::CompareNoCase(entry.first.c_str(), "origin") == 0)
      g_nOriginSpotType = nValue;
  }
  lua_pop(L, 1);
}

void PublishEntityTables(lua_State* L)
{
  if (!L)
    L = g_pLuaState;
  if (!L)
    return;
  NameIndexMap states = g_StateIndexMap;
  if (states.empty())
    for (size_t i = 0; i < g_StateNames.size(); ++i)
      if (!g_StateNames[i].IsEmpty())
        states[g_StateNames[i]] = int32_t(i);
  PublishIdTable(L, "EntityStates", states, 0);
  PublishIdTable(L, "EntitySpots", g_SpotTypes, kSpotTypeBase);
}

void InstallEntityLinks() { GetLuaLinks().pfnFindEntityByName = &FindEntityByText; }

} // namespace Pelgin
