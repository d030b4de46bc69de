// Terrain types by name, the type remap with its changed flags, transitions
// between types and the surface-terrain remaps.
#include "Pelgin/terrain/terTextures.h"

#include <algorithm>

#include "Corvel/core/crDebug.h"
#include "Pelgin/terrain/terTexturesInternal.h"

namespace Pelgin {

namespace {

// The record index type t uses: the identity until the first load.
int32_t RecordOf(const TerrainTextureState& state, int32_t nType)
{
  // Callers check the type with IsType first, because a negative one would index before the array.
  // A type at or above nTypes has no entry there and also stands for itself.
  if (state.remap && nType < state.nTypes)
    return state.remap[nType].load(std::memory_order_relaxed);
  return nType;
}

bool IsType(const TerrainTextureState& state, int32_t nType)
{
  return nType >= 0 && size_t(nType) < state.records.size();
}

} // namespace

const TerrainTextureDef* GetTerrainTexture(int32_t nType)
{
  const TerrainTextureState& state = GetTerrainTextureState();
  // Two lengths are checked because the record table can be resized apart from the remap, which
  // keeps nTypes entries until the next load.
  if (!state.remap || !IsType(state, nType) || nType >= state.nTypes)
    return nullptr;
  return GetTerrainTextureRecord(RecordOf(state, nType));
}

int32_t GetTerrainTypeIndex(const char* pName, const char* pEntity)
{
  const TerrainTextureState& state = GetTerrainTextureState();
  const char* pWanted = pName ? pName : "";
  // The walk goes over types, not records, so a remap changes the answer: with type 2 on record 5,
  // the name of record 5 gives 2. A null name counts as empty and matches the first nameless
  // record.
  for (int32_t i = 0; IsType(state, i); ++i) {
    const TerrainTextureDef* pRecord = GetTerrainTextureRecord(RecordOf(state, i));
    if (pRecord && pRecord->m_Name == pWanted)
      return i;
  }
  if (pEntity)
    CR_PRINT_ERROR(Corvel::g_chDebug, "Invalid terrain name \"%s\" in entity \"%s\"", pWanted, pEntity);
  return 0;
}

bool GetTransitionTerrain(int32_t a, int32_t b, uint32_t& uOut)
{
  const TerrainTextureState& state = GetTerrainTextureState();
  if (!IsType(state, a) || !IsType(state, b))
    return false;
  int32_t ra = RecordOf(state, a), rb = RecordOf(state, b);
  // Rows and columns are record indices, so remapped types share the pairs of the record they use.
  // With 64 records, a = 3 and b = 5 read entry 5 * 64 + 3 = 323. Before a load the list is empty
  // and the size test refuses the pair.
  size_t uIndex = size_t(rb) * state.records.size() + size_t(ra);
  if (ra == rb || uIndex >= state.transitions.size())
    return false;
  uOut = state.transitions[uIndex];
  return uOut != kNoTransition;
}

void ResetTerrainRemap()
{
  TerrainTextureState& state = GetTerrainTextureState();
  for (int32_t t = 0; state.remap && t < state.nTypes; ++t) {
    state.remap[t].store(t, std::memory_order_relaxed);
    // The flag is stored after the remap, with release order, so a thread that takes the flag in
    // TestAndClearTerrainChanged also sees the new record index.
    state.changed[t].store(1, std::memory_order_release);
  }
}

void SetTerrainRemap(int32_t nFrom, int32_t nTo)
{
  TerrainTextureState& state = GetTerrainTextureState();
  int32_t nCount = std::min(int32_t(state.records.size()), state.nTypes);
  if (!state.remap || nFrom < 0 || nFrom >= nCount || nTo < 0 || nTo >= nCount)
    return;
  // Remaps don't chain: 1 to 2 and then 2 to 3 leaves type 1 on record 2.
  state.remap[nFrom].store(nTo, std::memory_order_relaxed);
  state.changed[nFrom].store(1, std::memory_order_release);
}

bool TestAndClearTerrainChanged(int32_t nType)
{
  TerrainTextureState& state = GetTerrainTextureState();
  if (!state.changed || nType < 0 || nType >= state.nTypes)
    return false;
  // Reading and clearing are one atomic step, so a change that arrives in between isn't lost.
  return state.changed[nType].exchange(0, std::memory_order_acq_rel) != 0;
}

void SelectSurfacesTerrainRemap(const char* pName)
{
  TerrainTextureState& state = GetTerrainTextureState();
  auto it = state.surfaceRemaps.find(pName ? pName : "");
  // The pointer aims into a map node, which stays put when other names are added.
  state.pSelectedRemap = it == state.surfaceRemaps.end() ? nullptr : &it->second;
}

void SetSurfacesTerrainRemapTable(const char* pName, const TerrainTypeMap& table)
{
  TerrainTypeMap& stored = GetTerrainTransitionSet(pName ? pName : "");
  // Assigning in place keeps a selected remap's pointer valid and shows it the new pairs at once.
  if (&stored != &table)
    stored = table;
}

uint8_t RemapSurfaceTerrainType(uint8_t uType)
{
  const TerrainTypeMap* pRemap = GetTerrainTextureState().pSelectedRemap;
  if (!pRemap)
    return uType;
  // Keys are signed bytes: type 200 is looked up as -56, and a stored -56 comes back as 200.
  auto it = pRemap->find(int32_t(int8_t(uType)));
  return it == pRemap->end() ? uType : uint8_t(it->second);
}

} // namespace Pelgin
