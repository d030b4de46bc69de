// The process-wide entity registry and the vocabularies that keep entity data
// small and comparable: the global state table (state name -> global state
// index) and the spot-type table (spot name -> spot type index), their script
// copies "EntityStates" and "EntitySpots", the global extents and the shared
// spot transforms. Everything here lives on the script thread, under the
// global game lock, with no lock of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crStrID.h"
#include "Corvel/core/crVector.h"
#include "Pelgin/entity/entEntity.h"

struct lua_State;

namespace Pelgin {

using NameIndexMap = std::unordered_map<Corvel::StrID, int32_t>;

// Entities by name (owned) and the names in order of first registration.
extern std::unordered_map<Corvel::StrID, std::unique_ptr<Entity>> g_Entities;
extern std::vector<Corvel::StrID> g_EntityNames;

// Global states: the name of each index, and while description files are
// read the name -> index map that assigns them.
extern std::vector<Corvel::StrID> g_StateNames;
extern NameIndexMap g_StateIndexMap;
extern int32_t g_nStateCount; // next free global state index
extern int32_t g_nIdleState; // 0 at start
extern int32_t g_nWalkState; // 1 at start

// Spot types: name -> index (dense from 0) and index -> name.
extern NameIndexMap g_SpotTypes;
extern std::vector<Corvel::StrID> g_SpotTypeNames;
extern int32_t g_nSpotTypeCount;
extern int32_t g_nOriginSpotType; // spot type ID of "Origin", -1 until published

extern int32_t g_nMaxEntityRadius; // world units; only rises
extern Corvel::Box g_MaxEntityBox; // union of the resolved entities' boxes
extern int32_t g_nMaxEntityExtent; // farthest horizontal corner of g_MaxEntityBox; only rises

// The shared spot transforms: each distinct matrix (all 64 bytes) once.
class SpotMatrixTable
{
public:
  // Index of an equal matrix, else of the newly appended one.
  int32_t Add(const Corvel::Mat4F& matrix);
  // Null when the index is out of range.
  const Corvel::Mat4F* Get(int32_t nIndex) const;
  int32_t GetCount() const { return int32_t(m_Matrices.size()); }
  void Clear();

private:
  std::vector<Corvel::Mat4F> m_Matrices;
  std::unordered_multimap<uint32_t, int32_t> m_ByHash;
};
extern SpotMatrixTable g_SpotMatrices;

// Registers "idle" as 0 and "walk" as 1 (g_nStateCount 2) when no state
// name is registered yet; the first step of every load from description files.
void RegisterDefaultStates();
// The global index of a state name, registering a new name at g_nStateCount.
int32_t RegisterStateName(Corvel::StrID name);
// The spot type index of a spot name, registering a new name at the end.
int32_t RegisterSpotType(Corvel::StrID name);

// Spot type ID (index + 0x100000) of a name, or -1.
int32_t GetSpotTypeId(Corvel::StrID name);
// The name of a spot type ID, or the empty ID.
Corvel::StrID GetSpotTypeName(int32_t nId);
int32_t GetOriginSpotType();

// Sets tableName[name] = value + base in the script state's globals for every
// entry (creating the table); publishing "EntitySpots" also notes the type ID
// of the origin spot. Null L means the main state; nothing without one.
void PublishIdTable(lua_State* L, const char* pTableName, const NameIndexMap& map, int32_t nBase);
// Makes "EntityStates" and "EntitySpots" exist and hold the current tables:
// states from g_StateIndexMap while it is filled, else from g_StateNames.
void PublishEntityTables(lua_State* L);

// Fills the script host's entity-name lookup.
void InstallEntityLinks();

} // namespace Pelgin
