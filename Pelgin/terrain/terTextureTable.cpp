// Storage of the terrain texture table: the records, the u32 lists beside
// them and the named surface-terrain remaps.
#include <algorithm>

#include "Pelgin/terrain/terTexturesInternal.h"

namespace Pelgin {

namespace {

// Appending past the capacity grows it to the larger of the need and half
// as much again as it had.
template <class T> void ResizeList(std::vector<T>& list, int32_t n, const T& value)
{
  size_t uWanted = size_t(std::max(n, 0));
  if (uWanted > list.capacity())
    list.reserve(std::max(uWanted, list.capacity() + list.capacity() / 2));
  list.resize(uWanted, value);
}

TerrainTextureState* MakeStartState()
{
  auto* pState = new TerrainTextureState();
  pState->records.reserve(kTerrainTextureStartCount);
  pState->records.resize(kTerrainTextureStartCount);
  return pState;
}

} // namespace

TerrainTextureState& GetTerrainTextureState()
{
  static std::unique_ptr<TerrainTextureState> s_pState(MakeStartState());
  return *s_pState;
}

void ResizeTerrainTextures(int32_t n, const TerrainTextureDef& value)
{
  ResizeList(GetTerrainTextureState().records, n, value);
}

void ResizeU32List(std::vector<uint32_t>& list, int32_t n, uint32_t uValue)
{
  ResizeList(list, n, uValue);
}

std::string MakeEditorTexturePath(const char* pText)
{
  return std::string("UI/editor/") + (pText ? pText : "");
}

TerrainTypeMap& GetTerrainTransitionSet(const std::string& name)
{
  return GetTerrainTextureState().surfaceRemaps[name];
}

void ClearTerrainTextures()
{
  TerrainTextureState& state = GetTerrainTextureState();
  state = TerrainTextureState();
  state.records.reserve(kTerrainTextureStartCount);
  state.records.resize(kTerrainTextureStartCount);
}

int32_t GetTerrainTextureCount()
{
  return int32_t(GetTerrainTextureState().records.size());
}

const TerrainTextureDef* GetTerrainTextureRecord(int32_t nIndex)
{
  const std::vector<TerrainTextureDef>& records = GetTerrainTextureState().records;
  return nIndex >= 0 && size_t(nIndex) < records.size() ? &records[size_t(nIndex)] : nullptr;
}

} // namespace Pelgin
